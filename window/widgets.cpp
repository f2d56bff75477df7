// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window/widgets.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

namespace velmora {

namespace {

QColor colourOf(ColourValue value)
{
    return QColor(redOf(value), greenOf(value), blueOf(value));
}

} // namespace

QImage imageOf(const Picture &picture)
{
    if (picture.isEmpty())
        return {};
    const auto stride = static_cast<qsizetype>(picture.stride());
    switch (picture.layout()) {
    case PixelLayout::Bgr24:
        return QImage(picture.bits(), picture.width(), picture.height(), stride, QImage::Format_BGR888);
    case PixelLayout::Bgrx32:
        // Blue, green, red, unused in memory is exactly Qt's 0xffRRGGBB on a
        // little-endian machine; the unused byte is never shown.
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            return QImage(picture.bits(), picture.width(), picture.height(), stride, QImage::Format_RGB32);
        break;
    default:
        break;
    }
    QImage image(picture.width(), picture.height(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t *row = picture.row(y);
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const ColourValue c = picture.pixelInRow(row, x);
            out[x] = qRgb(redOf(c), greenOf(c), blueOf(c));
        }
    }
    return image;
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
        && picture.height() == picture_.height() && picture.palette() == picture_.palette();
    picture_ = picture;
    if (same)
        return;
    // Converted at the next paint, so a view that is never shown never converts.
    image_ = QImage();
    imageStale_ = true;
    update();
}

const QImage &PictureView::image()
{
    if (imageStale_) {
        image_ = imageOf(picture_);
        imageStale_ = false;
    }
    return image_;
}

void PictureView::paintEvent(QPaintEvent *event)
{
    const QImage &shown = image();
    const QRect exposed = event->rect() & shown.rect();
    if (exposed.isEmpty())
        return;
    QPainter painter(this);
    painter.drawImage(exposed.topLeft(), shown, exposed);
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
