// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window/widgets.h"

#include "base/errors.h"
#include "base/parallel.h"
#include "codecs/colour_profile.h"

#include <QColorSpace>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <cmath>
#include <optional>

namespace velmora {

namespace {

QColor colourOf(ColourValue value)
{
    return QColor(redOf(value), greenOf(value), blueOf(value));
}

// A coordinate on the window's device pixels within this of a whole pixel
// counts as on it: a pointer on a device pixel comes as that pixel's corner
// divided by the scale, which multiplied back may fall a hair short of it.
constexpr double kOnPixel = 1e-6;

// The first whole device pixel at or after a coordinate on the window's
// device pixels: where a widget whose corner lies there starts drawing.
int firstWholePixel(double onDevice)
{
    return static_cast<int>(std::ceil(onDevice - kOnPixel));
}

// The device pixel that holds a coordinate on the window's device pixels.
int pixelAt(double onDevice)
{
    return static_cast<int>(std::floor(onDevice + kOnPixel));
}

// Where a painter's origin, the widget's top-left corner, lies on the
// window's device pixels: at a fraction of one where the screen's scale is
// not whole (a corner at 193 lies at 289.5 on a screen at 150 %).
QPointF cornerOf(const QPainter &painter)
{
    const QTransform toDevice = painter.deviceTransform();
    return QPointF(toDevice.dx(), toDevice.dy());
}

// The whole device pixels inside a widget whose corner lies at corner,
// counted from the first whole one.
QSize wholePixelsInside(QPointF corner, QSize size, qreal scale)
{
    return QSize(pixelAt(corner.x() + size.width() * scale) - firstWholePixel(corner.x()),
        pixelAt(corner.y() + size.height() * scale) - firstWholePixel(corner.y()));
}

// Makes the painter count in device pixels from the first whole one at or
// after corner: whatever it then draws on whole coordinates covers whole
// device pixels, and Qt copies images pixel for pixel.
void paintOnDevicePixels(QPainter &painter, QPointF corner)
{
    const qreal scale = painter.deviceTransform().m11();
    const QPointF offset(firstWholePixel(corner.x()) - corner.x(), firstWholePixel(corner.y()) - corner.y());
    painter.setWorldTransform(QTransform(1 / scale, 0, 0, 1 / scale, offset.x() / scale, offset.y() / scale));
}

// The conversion from the colour profile a picture carries to sRGB, which
// the screen is taken to show; none where it carries no profile, an sRGB
// one, or one Qt cannot read (grey or CMYK, say): those show their stored
// values as they are.
std::optional<QColorTransform> towardsSrgb(const Metadata &metadata)
{
    const std::vector<std::uint8_t> profile = colourProfileOf(metadata);
    if (profile.empty())
        return std::nullopt;
    const QColorSpace space = QColorSpace::fromIccProfile(
        QByteArray(reinterpret_cast<const char *>(profile.data()), static_cast<qsizetype>(profile.size())));
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return std::nullopt;
    return space.transformationToColorSpace(QColorSpace(QColorSpace::SRgb));
}

// Qt's name for the picture's rows when Qt can draw them as they lie.
std::optional<QImage::Format> directFormat(const Picture &picture)
{
    if (picture.orientation() != 1)
        return std::nullopt;
    switch (picture.layout()) {
    case PixelLayout::Bgr24:
        return QImage::Format_BGR888;
    case PixelLayout::Bgrx32:
        // Blue, green, red, unused in memory is exactly Qt's 0xffRRGGBB on a
        // little-endian machine; the unused byte is never shown.
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            return QImage::Format_RGB32;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// The picture stood upright as its orientation says, as 32-bit pixels, for
// drawing: zooming and the view's own conversions work on stored rows.
Picture standUpright(const Picture &picture)
{
    Picture upright(picture.uprightWidth(), picture.uprightHeight(), 32);
    std::uint8_t *const bits = upright.mutableBits();
    const long long pixels = static_cast<long long>(upright.width()) * upright.height();
    parallelFor(upright.height(), pixels, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            std::uint8_t *row = bits + static_cast<std::size_t>(y) * upright.stride();
            for (int x = 0; x < upright.width(); ++x)
                upright.setPixelInRow(row, x, picture.uprightPixel(x, y));
        }
    });
    return upright;
}

} // namespace

bool PictureView::isPreparedFor(const Prepared &prepared, const Picture &picture)
{
    return prepared.picture.sharesPixelsWith(picture) && prepared.picture.width() == picture.width()
        && prepared.picture.height() == picture.height() && prepared.picture.palette() == picture.palette()
        && prepared.picture.orientation() == picture.orientation();
}

PictureView::Preparer PictureView::preparer(std::function<Zoom(const Picture &)> zoomFor, QRect area) const
{
    return [zoomFor = std::move(zoomFor), area, newImage = newImage](const Picture &picture) {
        Prepared prepared{picture, Picture(), zoomFor(picture), QRect(), QImage()};
        if (picture.orientation() != 1)
            prepared.upright = standUpright(picture);
        const Picture &shown = picture.orientation() == 1 ? picture : prepared.upright;
        const std::optional<QColorTransform> toSrgb = towardsSrgb(picture.metadata());
        const Zoom zoom = prepared.zoom;
        // Drawn from the rows themselves at no cost: nothing to make ahead.
        if (zoom.isNatural() && directFormat(shown) && !toSrgb)
            return prepared;
        const QRect whole(0, 0, scaledLength(shown.width(), zoom), scaledLength(shown.height(), zoom));
        prepared.area = area.isEmpty() ? whole : area & whole;
        if (prepared.area.isEmpty())
            return prepared;
        prepared.image = newImage(prepared.area.size());
        if (prepared.image.isNull())
            return prepared;
        drawScaled(shown, zoom, prepared.area.x(), prepared.area.y(), prepared.area.width(),
            prepared.area.height(), prepared.image.bits(), prepared.image.bytesPerLine());
        if (toSrgb)
            prepared.image.applyColorTransform(*toSrgb);
        return prepared;
    };
}

QRect PictureView::areaInSight() const
{
    return deviceArea(visibleRegion().boundingRect(), cornerOnDevice()) & pictureRect();
}

void PictureView::offer(Prepared prepared)
{
    prepared_ = std::move(prepared);
}

PictureView::PictureView(QWidget *parent) : QWidget(parent)
{
    // The window's background, drawn by the view itself where the picture
    // does not reach, so nothing behind the view ever shows through it.
    setAutoFillBackground(true);
}

void PictureView::setPicture(const Picture &picture)
{
    const bool same = picture.sharesPixelsWith(picture_) && picture.width() == picture_.width()
        && picture.height() == picture_.height() && picture.palette() == picture_.palette()
        && picture.orientation() == picture_.orientation() && picture.metadata() == picture_.metadata();
    if (same) {
        picture_ = picture;
        return;
    }
    // The image may read the old picture's rows: let go of it first.
    dropView();
    failureReported_ = false;
    picture_ = picture;
    if (prepared_ && !isPreparedFor(*prepared_, picture))
        prepared_.reset();
    upright_ = picture.orientation() == 1 ? Picture()
        : prepared_                        ? prepared_->upright
                                           : standUpright(picture);
    toSrgb_ = towardsSrgb(picture.metadata());
    update();
}

void PictureView::dropView()
{
    view_ = QImage();
    viewArea_ = QRect();
}

void PictureView::setZoom(Zoom zoom)
{
    if (zoom != zoom_) {
        zoom_ = zoom;
        dropView();
        update();
    }
    fitSize();
}

void PictureView::fitSize()
{
    const qreal scale = devicePixelRatioF();
    sizedForScale_ = scale;
    const int spare = spareDevicePixels();
    const auto inWindowUnits = [scale, spare](int devicePixels) {
        return static_cast<int>(std::ceil((devicePixels + spare) / scale - kOnPixel));
    };
    resize(inWindowUnits(scaledLength(naturalSize_.width(), zoom_)),
        inWindowUnits(scaledLength(naturalSize_.height(), zoom_)));
}

void PictureView::setNaturalSize(QSize size)
{
    naturalSize_ = size;
    setZoom(zoom_);
}

int PictureView::spareDevicePixels() const
{
    const qreal scale = devicePixelRatioF();
    return scale == std::floor(scale) ? 0 : 1;
}

int PictureView::devicePixelsWithin(int length) const
{
    return std::max(
        static_cast<int>(std::floor(length * devicePixelRatioF() + kOnPixel)) - spareDevicePixels(), 0);
}

QPointF PictureView::cornerOnDevice() const
{
    return mapTo(window(), QPointF(0, 0)) * devicePixelRatioF();
}

QPoint PictureView::pictureCoordinates(QPointF viewPoint) const
{
    const qreal scale = devicePixelRatioF();
    const QPointF corner = cornerOnDevice();
    const QPoint onDevice(pixelAt(corner.x() + viewPoint.x() * scale) - firstWholePixel(corner.x()),
        pixelAt(corner.y() + viewPoint.y() * scale) - firstWholePixel(corner.y()));
    return QPoint(pictureCoordinate(onDevice.x(), zoom_), pictureCoordinate(onDevice.y(), zoom_));
}

QRect PictureView::pictureRect() const
{
    const Picture &shown = shownPicture();
    return QRect(0, 0, scaledLength(shown.width(), zoom_), scaledLength(shown.height(), zoom_));
}

QRect PictureView::deviceArea(const QRect &viewArea, QPointF corner) const
{
    // Every device pixel any part of the area covers.
    const qreal scale = devicePixelRatioF();
    const QPoint first(firstWholePixel(corner.x()), firstWholePixel(corner.y()));
    return QRect(
        QPoint(pixelAt(corner.x() + viewArea.left() * scale), pixelAt(corner.y() + viewArea.top() * scale)),
        QPoint(firstWholePixel(corner.x() + (viewArea.right() + 1) * scale) - 1,
            firstWholePixel(corner.y() + (viewArea.bottom() + 1) * scale) - 1))
        .translated(-first);
}

void PictureView::makeView()
{
    if (isVisible())
        makeViewOf(deviceArea(visibleRegion().boundingRect(), cornerOnDevice()));
}

void PictureView::makeViewOf(const QRect &wanted)
{
    QRect area = wanted & pictureRect();
    if (area.isEmpty() || viewArea_.contains(area))
        return;
    if (prepared_ && isPreparedFor(*prepared_, picture_) && prepared_->zoom == zoom_ && !prepared_->image.isNull()
        && prepared_->area.contains(area)) {
        view_ = std::move(prepared_->image);
        viewArea_ = prepared_->area;
        prepared_.reset();
        return;
    }
    QImage made;
    const Picture &shown = shownPicture();
    const std::optional<QImage::Format> format = directFormat(shown);
    if (zoom_.isNatural() && format && !toSrgb_) {
        // The whole picture at no cost: the image reads the picture's rows.
        area = pictureRect();
        made = QImage(
            shown.bits(), shown.width(), shown.height(), static_cast<qsizetype>(shown.stride()), *format);
    } else {
        made = newImage(area.size());
        if (!made.isNull()) {
            drawScaled(shown, zoom_, area.x(), area.y(), area.width(), area.height(), made.bits(),
                made.bytesPerLine());
            // Converted after scaling: the screen's pixels alone, never
            // more than it shows.
            if (toSrgb_)
                made.applyColorTransform(*toSrgb_);
        }
    }
    if (made.isNull())
        throw OutOfMemory();
    view_ = std::move(made);
    viewArea_ = area;
}

bool PictureView::event(QEvent *event)
{
    // Qt tells every widget of a window that moved to another screen so;
    // the screen's scale may differ there.
    if (event->type() == QEvent::ScreenChangeInternal)
        followScale();
    return QWidget::event(event);
}

void PictureView::followScale()
{
    if (devicePixelRatioF() == sizedForScale_)
        return;
    fitSize();
    Q_EMIT scaleChanged();
}

void PictureView::paintEvent(QPaintEvent *event)
{
    // A screen whose own scale setting changed sends no word of it to the
    // widgets, but repaints them.
    if (devicePixelRatioF() != sizedForScale_)
        QMetaObject::invokeMethod(this, &PictureView::followScale, Qt::QueuedConnection);
    QPainter painter(this);
    const QPointF corner = cornerOf(painter);
    const QRect needed = deviceArea(event->rect(), corner) & pictureRect();
    if (needed.isEmpty())
        return;
    try {
        makeViewOf(needed);
    } catch (const std::exception &) {
        // The background shows there instead; the window tells why, once.
        if (!failureReported_) {
            failureReported_ = true;
            Q_EMIT viewFailed();
        }
        return;
    }
    paintOnDevicePixels(painter, corner);
    painter.drawImage(needed.topLeft(), view_, needed.translated(-viewArea_.topLeft()));
}

void PictureView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        leftPressed_ = true;
}

void PictureView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !leftPressed_)
        return;
    leftPressed_ = false;
    if (rect().contains(event->position().toPoint())) {
        clickPosition_ = event->position();
        Q_EMIT clicked();
    }
}

void PictureView::mouseDoubleClickEvent(QMouseEvent *)
{
    // The second press of a double-click is not a new click: the first one
    // has already been reported.
}

Swatch::Swatch(QWidget *parent) : QWidget(parent)
{
}

void Swatch::setFill(ColourValue fill)
{
    if (fill == fill_)
        return;
    fill_ = fill;
    update();
}

void Swatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPointF corner = cornerOf(painter);
    const qreal scale = painter.deviceTransform().m11();
    // The device pixels a neighbour shares with the swatch, where its
    // corner lies at a fraction of one, are left to the neighbour.
    const QRect box(QPoint(0, 0), wholePixelsInside(corner, size(), scale));
    const int line = std::max(1, static_cast<int>(std::lround(scale)));
    paintOnDevicePixels(painter, corner);
    painter.fillRect(box, Qt::black);
    painter.fillRect(box.adjusted(line, line, -line, -line), colourOf(fill_));
}

Label::Label(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

QString Label::shownText() const
{
    QString shown = text();
    // The two-character breaks first, so that each pair makes one break.
    shown.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QSize Label::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return fontMetrics().size(0, shownText()).grownBy(margins);
}

QSize Label::minimumSizeHint() const
{
    return sizeHint();
}

void Label::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
        palette(), isEnabled(), shownText(), foregroundRole());
}

} // namespace velmora
