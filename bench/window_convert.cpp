// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's work on a 6000 x 4000 (24-megapixel) picture at 24 bits, at
// 8 bits with a colour table and at 16 bits (BMP files), and at 24 bits in
// TIFF files without and with an Adobe RGB profile, whose view is converted
// to sRGB, in the shown window:
//   load: from the file dialog's answer to the picture view painted;
//   色変換: from the button's click to the view repainted with the result;
//   zoom step: from a zoom key to the view repainted at the new zoom, for
//   each step of a tour from fit up to 200 % and back.
// Several runs of each; prints every time and the medians in milliseconds.
#include "codecs/bmp.h"
#include "codecs/formats.h"
#include "window/form1.h"

#include <QApplication>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

using namespace velmora;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 7;

// A gradient with noise, so the pixels are not all alike, at any depth: its
// bytes are the same whatever they mean. A palette picture gets a table of
// 256 different colours.
Picture photo(int bitsPerPixel)
{
    Picture picture(kWidth, kHeight, bitsPerPixel);
    if (bitsPerPixel == 8) {
        std::vector<ColourValue> table;
        for (int i = 0; i < 256; ++i)
            table.push_back(composeColour(i, (i * 7) & 0xFF, 255 - i));
        picture.setPalette(table);
    }
    std::mt19937 rng(7);
    const std::size_t rowBytes = static_cast<std::size_t>(kWidth) * bitsPerPixel / 8;
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t *row = picture.mutableRow(y);
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>((i / 16 + y / 16 + rng() % 32) & 0xFF);
    }
    return picture;
}

// Counts the view's paints, so a run can wait for the one that shows it.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void print(const char *what, const QString &picture, const std::vector<double> &times, int target = 300)
{
    std::printf("%s, %s, ms:", qPrintable(picture), what);
    for (double t : times)
        std::printf(" %.1f", t);
    std::printf("\n%s, %s median: %.1f ms, slowest %.1f ms (target under %d ms)\n", qPrintable(picture), what,
        median(times), *std::max_element(times.begin(), times.end()), target);
}

// Fit, in step by step to 200 %, out again, 100 % and fit: every kind of
// step, with the heaviest (a whole 24-megapixel picture averaged) twice.
std::vector<double> zoomTour(TForm1 &form)
{
    using K = TForm1::ZoomKey;
    const K tour[] = {K::Fit, K::In, K::In, K::In, K::In, K::In, K::In, K::Out, K::Out, K::Out, K::Out,
        K::Out, K::Natural, K::Fit};
    std::vector<double> times;
    for (const K key : tour) {
        QElapsedTimer clock;
        clock.start();
        // As a key press does: the step, then the view repainted at once.
        form.run([&form, key] { form.zoomByKey(key); });
        form.Image1->repaint();
        times.push_back(clock.nsecsElapsed() / 1e6);
        QApplication::processEvents();
    }
    return times;
}

// How a picture of the tour is stored.
enum class Stored { Bmp, Tiff, ProfiledTiff };

bool measure(TForm1 &form, PaintCounter &counter, const QTemporaryDir &dir, int bits, Stored stored)
{
    Picture picture = photo(bits);
    QString path = dir.filePath(QStringLiteral("photo.bmp"));
    QString name = QStringLiteral("%1 bits").arg(bits);
    if (stored == Stored::Bmp) {
        writeBmpFile(picture, path.toStdString());
    } else {
        name += QStringLiteral(", TIFF");
        if (stored == Stored::ProfiledTiff) {
            const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
            picture.setMetadata(Metadata{"tiff", {MetadataBlob{"ICCProfile", {icc.begin(), icc.end()}}}});
            name += QStringLiteral(", Adobe RGB");
        }
        path = dir.filePath(QStringLiteral("photo.tif"));
        writePictureFile(picture, path.toStdString());
    }
    form.OpenDialog1.setChooser([&path](QWidget *, FileDialog::Mode, const QString &) { return path; });

    std::vector<double> loads;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer clock;
        const int paintsBefore = counter.paints;
        clock.start();
        form.Button2->click(); // the dialog answers at once
        while (counter.paints == paintsBefore && clock.elapsed() < 10000)
            QApplication::processEvents();
        loads.push_back(clock.nsecsElapsed() / 1e6);
    }
    if (form.Image1->size() != QSize(kWidth, kHeight) || form.Image1->picture().bitsPerPixel() != bits) {
        std::fprintf(stderr, "the %d-bit picture did not load\n", bits);
        return false;
    }

    std::vector<double> conversions;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer clock;
        clock.start();
        form.Button3->click(); // converts, then repaints the view before returning
        conversions.push_back(clock.nsecsElapsed() / 1e6);
        QApplication::processEvents();
    }
    if (form.Image1->picture().sharesPixelsWith(form.Image2->picture())) {
        std::fprintf(stderr, "the %d-bit picture was not converted\n", bits);
        return false;
    }
    const std::vector<double> zooms = zoomTour(form);
    form.run([&form] { form.zoomByKey(TForm1::ZoomKey::Natural); });
    print("load", name, loads);
    print("色変換", name, conversions);
    print("zoom step", name, zooms, 50);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);

    TForm1 form;
    form.errorPresenter = [](QWidget *, const QString &, const QString &text) {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        std::exit(1);
    };
    PaintCounter counter;
    form.Image1->installEventFilter(&counter);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;

    QTemporaryDir dir;
    for (const auto &[bits, stored] : {std::pair{24, Stored::Bmp}, {8, Stored::Bmp}, {16, Stored::Bmp},
             {24, Stored::Tiff}, {24, Stored::ProfiledTiff}}) {
        if (!measure(form, counter, dir, bits, stored))
            return 1;
    }
    return 0;
}
