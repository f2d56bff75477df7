// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The controls Qt has no ready widget for: the picture view, the colour
// swatch, and a label whose line breaks may be written LF CR.
#pragma once

#include "colour/colour_value.h"
#include "picture/picture.h"

#include <QImage>
#include <QLabel>
#include <QWidget>

namespace velmora {

// Draws a picture at its natural size from the top-left corner, clipped to
// the view; where the view is larger the window's background shows. Reports a click
// when the left button is pressed on the view and released inside it.
class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget *parent = nullptr);

    const Picture &picture() const { return picture_; }
    // Holds a copy that shares the pixels; repaints only when they changed.
    void setPicture(const Picture &picture);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    const QImage &image();

    Picture picture_;
    QImage image_; // views the picture's rows, or a converted copy of them
    bool imageStale_ = true;
    bool leftPressed_ = false;
};

// A rectangle filled with a colour value inside a 1-pixel black outline.
class Swatch : public QWidget {
    Q_OBJECT
public:
    explicit Swatch(QWidget *parent = nullptr);

    ColourValue fill() const { return fill_; }
    void setFill(ColourValue fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ColourValue fill_ = kWhite;
};

// The picture as a QImage. 24-bit and plain 32-bit rows are wrapped without a
// copy (the image is valid while picture's pixels live and are not written);
// every other format is converted to 32 bits.
QImage imageOf(const Picture &picture);

// A plain-text label whose lines may end in LF, CR, CR LF or LF CR: each of
// these shows as one line break and never as a glyph, while text() stays
// exactly what was set.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString shownText() const;
};

} // namespace velmora
