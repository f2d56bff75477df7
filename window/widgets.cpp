// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window/widgets.h"

#include "base/errors.h"
#include "base/parallel.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <optional>

namespace velmora {

namespace {

QColor colourOf(ColourValue value)
{
    return QColor(redOf(value), greenOf(value), blueOf(value));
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
        && picture.orientation() == picture_.orientation();
    if (same) {
        picture_ = picture;
        return;
    }
    // The image may read the old picture's rows: let go of it first.
    dropView();
    failureReported_ = false;
    picture_ = picture;
    upright_ = picture.orientation() == 1 ? Picture() : standUpright(picture);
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
    resize(scaledLength(naturalSize_.width(), zoom_), scaledLength(naturalSize_.height(), zoom_));
}

void PictureView::setNaturalSize(QSize size)
{
    naturalSize_ = size;
    setZoom(zoom_);
}

QPoint PictureView::pictureCoordinates(QPoint viewPoint) const
{
    return QPoint(pictureCoordinate(viewPoint.x(), zoom_), pictureCoordinate(viewPoint.y(), zoom_));
}

QRect PictureView::pictureRect() const
{
    const Picture &shown = shownPicture();
    return QRect(0, 0, scaledLength(shown.width(), zoom_), scaledLength(shown.height(), zoom_));
}

void PictureView::makeView()
{
    if (isVisible())
        makeViewOf(visibleRegion().boundingRect());
}

void PictureView::makeViewOf(const QRect &wanted)
{
    QRect area = wanted & pictureRect();
    if (area.isEmpty() || viewArea_.contains(area))
        return;
    QImage made;
    const Picture &shown = shownPicture();
    const std::optional<QImage::Format> format = directFormat(shown);
    if (zoom_.isNatural() && format) {
        // The whole picture at no cost: the image reads the picture's rows.
        area = pictureRect();
        made = QImage(
            shown.bits(), shown.width(), shown.height(), static_cast<qsizetype>(shown.stride()), *format);
    } else {
        made = newImage(area.size());
        if (!made.isNull())
            drawScaled(shown, zoom_, area.x(), area.y(), area.width(), area.height(), made.bits(),
                made.bytesPerLine());
    }
    if (made.isNull())
        throw OutOfMemory();
    view_ = std::move(made);
    viewArea_ = area;
}

void PictureView::paintEvent(QPaintEvent *event)
{
    const QRect needed = event->rect() & pictureRect();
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
    QPainter painter(this);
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
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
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
    painter.fillRect(rect(), colourOf(fill_));
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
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
