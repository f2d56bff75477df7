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

// Writes the pixels of area (picture coordinates) into image, a 32-bit image
// of the area's size, on every core.
void convertArea(const Picture &picture, const QRect &area, QImage &image)
{
    // Taken once: scanLine() on a shared QImage is not safe from several threads.
    std::uint8_t *const out = image.bits();
    const qsizetype outStride = image.bytesPerLine();
    const long long pixels = static_cast<long long>(area.width()) * area.height();
    parallelFor(area.height(), pixels, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            auto *shown = reinterpret_cast<QRgb *>(out + i * outStride);
            if (picture.orientation() != 1) { // area is in the upright view
                for (int x = 0; x < area.width(); ++x) {
                    const ColourValue c = picture.uprightPixel(area.x() + x, area.y() + i);
                    shown[x] = qRgb(redOf(c), greenOf(c), blueOf(c));
                }
                continue;
            }
            const std::uint8_t *row = picture.row(area.y() + i);
            for (int x = 0; x < area.width(); ++x) {
                const ColourValue c = picture.pixelInRow(row, area.x() + x);
                shown[x] = qRgb(redOf(c), greenOf(c), blueOf(c));
            }
        }
    });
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
    view_ = QImage();
    viewArea_ = QRect();
    failureReported_ = false;
    picture_ = picture;
    update();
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
    if (const std::optional<QImage::Format> format = directFormat(picture_)) {
        // The whole picture at no cost: the image reads the picture's rows.
        area = pictureRect();
        made = QImage(picture_.bits(), picture_.width(), picture_.height(),
            static_cast<qsizetype>(picture_.stride()), *format);
    } else {
        made = newImage(area.size());
        if (!made.isNull())
            convertArea(picture_, area, made);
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
