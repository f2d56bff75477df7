// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The controls Qt has no ready widget for: the picture view, the colour
// swatch, and a label whose line breaks may be written LF CR.
#pragma once

#include "colour/colour_value.h"
#include "picture/picture.h"
#include "picture/zoom.h"

#include <QColorTransform>
#include <QImage>
#include <QLabel>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmora {

// Draws a picture from the top-left corner at its zoom, clipped to the view;
// where the view is larger the window's background shows. The zoom counts
// screen (device) pixels per picture pixel, so 100 % is the picture pixel
// for pixel on a scaled screen too, and the picture is drawn from the first
// whole device pixel of the view: picture pixels begin and end on device
// pixels wherever the view lies. The view's size is its natural size (its
// size in device pixels at 100 %) at the zoom, in the window's units,
// rounded up. Only the part on screen is made into an image: at 100 % 24-
// and 32-bit rows are drawn where they lie and other formats are converted
// for that part alone; at any other zoom that part is scaled (see
// drawScaled), on every core. A picture that carries a colour profile other
// than sRGB is drawn converted from it to sRGB, as viewers draw it; only the
// image on screen is converted, never the stored pixels that are picked,
// converted and saved. Reports a click when the left button is pressed on
// the view and released inside it.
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
    // The most device pixels of picture a view that long (in the window's
    // units) shows, wherever it lies.
    int devicePixelsWithin(int length) const;
    // The picture pixel shown at a point of the view: the one drawn on the
    // device pixel under that point.
    QPoint pictureCoordinates(QPointF viewPoint) const;
    // Where the last click was released, in view coordinates, as precisely
    // as the window system tells it.
    QPointF clickPosition() const { return clickPosition_; }

    // Makes the image of the part of the picture now on screen, unless it
    // is made already. Throws OutOfMemory when it cannot be had. Painting
    // makes whatever it exposes anyway; this lets an action learn of a
    // failure while it can still undo itself.
    void makeView();

    // Makes each converted image (32 bits, the given size); a null image
    // means no memory. Replaceable so tests can run out of memory at will.
    std::function<QImage(QSize)> newImage = [](QSize size) { return QImage(size, QImage::Format_RGB32); };

    // What the view draws of a picture, made ahead by the work that brings
    // the picture, off the window's thread, so that the window's thread
    // never scales a whole large picture itself: the upright copy, and the
    // image of area (device pixels, as pictureRect) at zoom. The image is
    // null where the view draws at no cost or memory ran short; the view
    // then makes what it needs as ever.
    struct Prepared {
        Picture picture;
        Picture upright;
        Zoom zoom;
        QRect area;
        QImage image;
    };
    // Makes a Prepared on any thread: zoomFor gives the zoom the picture
    // will show at, area the device pixels that will be in sight (empty:
    // the whole picture).
    using Preparer = std::function<Prepared(const Picture &)>;
    Preparer preparer(std::function<Zoom(const Picture &)> zoomFor, QRect area) const;
    // The device pixels of the picture now in sight.
    QRect areaInSight() const;
    // Holds prepared for the next picture set; used where it still matches
    // that picture and the zoom, dropped with the next other picture.
    void offer(Prepared prepared);

Q_SIGNALS:
    void clicked();
    // Painting could not make its image; sent once for each picture set.
    void viewFailed();
    // The screen's scale changed (the window moved to another screen, or
    // the screen's setting changed): the view has taken its new size.
    void scaleChanged();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // The device pixels the picture covers at the zoom, counted from the
    // picture's top-left one.
    QRect pictureRect() const;
    // The device pixels, counted as pictureRect's are, that show a part of
    // the view; corner is where the view's top-left corner lies on the
    // window's device pixels.
    QRect deviceArea(const QRect &viewArea, QPointF corner) const;
    // Where the view's top-left corner lies on the window's device pixels.
    QPointF cornerOnDevice() const;
    // Takes the size the zoom gives at the screen's present scale.
    void fitSize();
    // The same where that scale changed since, and says so.
    void followScale();
    // Where the scale is not whole the view's corner may lie part of a
    // device pixel before the picture's first one: 1, room for one more.
    int spareDevicePixels() const;
    // Makes view_ cover area (device pixels, as pictureRect) unless it
    // does already.
    void makeViewOf(const QRect &area);
    // Lets go of the image, which no longer shows what the view would.
    void dropView();
    static bool isPreparedFor(const Prepared &prepared, const Picture &picture);

    // What is drawn: the picture, or its upright copy where its orientation
    // turns it.
    const Picture &shownPicture() const { return picture_.orientation() == 1 ? picture_ : upright_; }

    Picture picture_;
    Picture upright_; // empty unless the picture's orientation turns it
    std::optional<QColorTransform> toSrgb_; // from the picture's colour profile, where it has one
    Zoom zoom_;
    QSize naturalSize_;
    QImage view_; // the pixels of viewArea_: rows wrapped in place, converted or scaled
    QRect viewArea_;
    bool failureReported_ = false;
    bool leftPressed_ = false;
    QPointF clickPosition_;
    std::optional<Prepared> prepared_;
    qreal sizedForScale_ = 1; // the screen's scale the view's size was taken at
};

// A rectangle filled with a colour value inside a black outline one pixel
// of the design wide, both drawn on whole device pixels: the outline is
// closed and crisp and the fill lies exactly inside it at any scale.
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
