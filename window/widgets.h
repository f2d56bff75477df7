// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The controls Qt has no ready widget for: the picture view, the colour
// swatch, and a label whose line breaks may be written LF CR.
#pragma once

#include "colour/colour_value.h"
#include "picture/picture.h"
#include "picture/zoom.h"

#include <QImage>
#include <QLabel>
#include <QWidget>

#include <functional>

namespace velmora {

// Draws a picture from the top-left corner at its zoom, clipped to the view;
// where the view is larger the window's background shows. The view's size is
// its natural size (its size at 100 %) at the zoom. Only the part on screen
// is made into an image: at 100 % 24- and 32-bit rows are drawn where they
// lie and other formats are converted for that part alone; at any other zoom
// that part is scaled (see drawScaled), on every core. Reports a click when
// the left button is pressed on the view and released inside it.
class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget *parent = nullptr);

    const Picture &picture() const { return picture_; }
    // Holds a copy that shares the pixels; repaints only when they changed.
    void setPicture(const Picture &picture);

    Zoom zoom() const { return zoom_; }
    QSize naturalSize() const { return naturalSize_; }
    // Each resizes the view to the natural size at the zoom.
    void setZoom(Zoom zoom);
    void setNaturalSize(QSize size);
    // The picture pixel shown at a point of the view.
    QPoint pictureCoordinates(QPoint viewPoint) const;

    // Makes the image of the part of the picture now on screen, unless it
    // is made already. Throws OutOfMemory when it cannot be had. Painting
    // makes whatever it exposes anyway; this lets an action learn of a
    // failure while it can still undo itself.
    void makeView();

    // Makes each converted image (32 bits, the given size); a null image
    // means no memory. Replaceable so tests can run out of memory at will.
    std::function<QImage(QSize)> newImage = [](QSize size) { return QImage(size, QImage::Format_RGB32); };

Q_SIGNALS:
    void clicked();
    // Painting could not make its image; sent once for each picture set.
    void viewFailed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // The part of the view the picture covers at the zoom.
    QRect pictureRect() const;
    // Makes view_ cover area (view coordinates) unless it does already.
    void makeViewOf(const QRect &area);
    // Lets go of the image, which no longer shows what the view would.
    void dropView();

    // What is drawn: the picture, or its upright copy where its orientation
    // turns it.
    const Picture &shownPicture() const { return picture_.orientation() == 1 ? picture_ : upright_; }

    Picture picture_;
    Picture upright_; // empty unless the picture's orientation turns it
    Zoom zoom_;
    QSize naturalSize_;
    QImage view_; // the pixels of viewArea_: rows wrapped in place, converted or scaled
    QRect viewArea_;
    bool failureReported_ = false;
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
