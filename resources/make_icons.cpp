// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Draws Velmora's application icon at every size the desktop asks for:
// a small landscape whose lower-right half is recoloured the way the program
// recolours, grey plus a shade of red; and the same as a scalable SVG, whose
// recoloured half takes the converted colours of the scene's few colours
// (the conversion is affine in each channel, so a gradient between two
// converted colours is the converted gradient). Run by the make-icons
// target; the files it writes are kept in resources/icons/.
#include "colour/colour_value.h"
#include "colour/conversion.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <QFile>

#include <cstdio>

namespace {

QImage landscape(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;

    QPainterPath tile;
    tile.addRoundedRect(QRectF(0.03 * s, 0.03 * s, 0.94 * s, 0.94 * s), 0.18 * s, 0.18 * s);
    p.setClipPath(tile);

    QLinearGradient sky(0, 0, 0, s);
    sky.setColorAt(0, QColor(70, 150, 235));
    sky.setColorAt(1, QColor(190, 225, 250));
    p.fillRect(image.rect(), sky);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 205, 60));
    p.drawEllipse(QPointF(0.68 * s, 0.30 * s), 0.14 * s, 0.14 * s);

    QPainterPath hill;
    hill.moveTo(0, 0.72 * s);
    hill.cubicTo(0.30 * s, 0.48 * s, 0.55 * s, 0.55 * s, s, 0.66 * s);
    hill.lineTo(s, s);
    hill.lineTo(0, s);
    p.setBrush(QColor(60, 170, 80));
    p.drawPath(hill);
    return image;
}

// The lower-right triangle goes through the program's own conversion, with a
// red transparent colour at 50 % transparency.
void recolourLowerRight(QImage &image)
{
    velmora::ConversionFactors f; // TR = 1, TG = TB = 0, t = 0.5
    const int n = image.width();
    for (int y = 0; y < n; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = n - 1 - y; x < n; ++x) {
            const int alpha = qAlpha(row[x]);
            if (alpha == 0)
                continue;
            const QRgb c = qUnpremultiply(row[x]);
            const velmora::ConvertedChannels out = velmora::convertChannels(f, qRed(c), qGreen(c), qBlue(c));
            row[x] = qPremultiply(qRgba(velmora::limitChannel(out.r), velmora::limitChannel(out.g),
                velmora::limitChannel(out.b), alpha));
        }
    }
}

void outline(QImage &image)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = image.width();
    p.setPen(QPen(QColor(40, 40, 40), std::max(1.0, s / 32)));
    p.drawRoundedRect(QRectF(0.03 * s, 0.03 * s, 0.94 * s, 0.94 * s), 0.18 * s, 0.18 * s);
}

// The colour as the lower-right half shows it.
QColor recoloured(QColor colour)
{
    const velmora::ConvertedChannels out
        = velmora::convertChannels(velmora::ConversionFactors{}, colour.red(), colour.green(), colour.blue());
    return QColor(velmora::limitChannel(out.r), velmora::limitChannel(out.g), velmora::limitChannel(out.b));
}

// The landscape at 256 units, its colours passed through paint.
QString scene(const QString &sky, QColor (*paint)(QColor))
{
    return QStringLiteral("<rect width=\"256\" height=\"256\" fill=\"url(#%1)\"/>"
                          "<circle cx=\"174.08\" cy=\"76.8\" r=\"35.84\" fill=\"%2\"/>"
                          "<path d=\"M0 184.32C76.8 122.88 140.8 140.8 256 168.96V256H0Z\" fill=\"%3\"/>")
        .arg(sky, paint(QColor(255, 205, 60)).name(), paint(QColor(60, 170, 80)).name());
}

QColor unchanged(QColor colour)
{
    return colour;
}

QString skyGradient(const QString &id, QColor (*paint)(QColor))
{
    return QStringLiteral("<linearGradient id=\"%1\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
                          "<stop offset=\"0\" stop-color=\"%2\"/><stop offset=\"1\" stop-color=\"%3\"/>"
                          "</linearGradient>")
        .arg(id, paint(QColor(70, 150, 235)).name(), paint(QColor(190, 225, 250)).name());
}

QString scalableIcon()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!-- SPDX-FileCopyrightText: 2026 The Velmora developers -->\n"
                          "<!-- SPDX-License-Identifier: GPL-3.0-or-later -->\n"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                          "viewBox=\"0 0 256 256\">\n<defs>%1%2"
                          "<clipPath id=\"tile\"><rect x=\"7.68\" y=\"7.68\" width=\"240.64\" "
                          "height=\"240.64\" rx=\"46.08\"/></clipPath>"
                          "<clipPath id=\"lowerRight\"><path d=\"M256 0V256H0Z\"/></clipPath></defs>\n"
                          "<g clip-path=\"url(#tile)\">%3<g clip-path=\"url(#lowerRight)\">%4</g></g>\n"
                          "<rect x=\"7.68\" y=\"7.68\" width=\"240.64\" height=\"240.64\" rx=\"46.08\" "
                          "fill=\"none\" stroke=\"#282828\" stroke-width=\"8\"/>\n</svg>\n")
        .arg(skyGradient(QStringLiteral("sky"), unchanged),
            skyGradient(QStringLiteral("skyRecoloured"), recoloured), scene(QStringLiteral("sky"), unchanged),
            scene(QStringLiteral("skyRecoloured"), recoloured));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER\n");
        return 2;
    }
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage icon = landscape(size);
        recolourLowerRight(icon);
        outline(icon);
        const QString path
            = QStringLiteral("%1/velmora-%2.png").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!icon.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    QFile svg(QStringLiteral("%1/velmora.svg").arg(QString::fromLocal8Bit(argv[1])));
    if (!svg.open(QIODevice::WriteOnly) || svg.write(scalableIcon().toUtf8()) < 0 || !svg.flush()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    return 0;
}
