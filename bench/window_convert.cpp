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
// Then the long work: a 12000 x 8000 PNG file loaded, converted and saved
// as PNG, and a 6000 x 4000 picture saved as lossless WebP, each from the
// click to the result shown, with the longest time the window went without
// painting meanwhile while a timer asked for a paint every 10 ms.
// Several runs of each; prints every time and the medians in milliseconds.
// With the argument "long", the long work alone.
#include "actions/slot_actions.h"
#include "codecs/bmp.h"
#include "codecs/formats.h"
#include "window/form1.h"

#include <QApplication>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

using namespace velmora;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 7;
constexpr int kLongWidth = 12000;
constexpr int kLongHeight = 8000;
constexpr int kLongRuns = 3;

// A gradient with noise, so the pixels are not all alike, at any depth: its
// bytes are the same whatever they mean. A palette picture gets a table of
// 256 different colours.
Picture photo(int bitsPerPixel, int width = kWidth, int height = kHeight)
{
    Picture picture(width, height, bitsPerPixel);
    if (bitsPerPixel == 8) {
        std::vector<ColourValue> table;
        for (int i = 0; i < 256; ++i)
            table.push_back(composeColour(i, (i * 7) & 0xFF, 255 - i));
        picture.setPalette(table);
    }
    std::mt19937 rng(7);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bitsPerPixel / 8;
    for (int y = 0; y < height; ++y) {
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

// Returns once the work a click started has ended and shows. A window that
// does its work within the click has nothing to wait for.
template <class Form> void waitForWorkOf(Form &form)
{
    if constexpr (requires { form.waitForWork(); })
        form.waitForWork();
}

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
        waitForWorkOf(form);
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
        waitForWorkOf(form);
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

// The longest time between two paints of the window while a timer asks for
// one every 10 ms.
class PaintGaps : public QObject {
public:
    explicit PaintGaps(QWidget *watched) : watched_(watched)
    {
        ticks_.setInterval(10);
        connect(&ticks_, &QTimer::timeout, watched_, [this] { watched_->update(); });
        watched_->installEventFilter(this);
    }
    void start()
    {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        ticks_.start();
    }
    double stop()
    {
        ticks_.stop();
        longest_ = std::max(longest_, clock_.nsecsElapsed() - last_);
        return longest_ / 1e6;
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && clock_.isValid()) {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        }
        return false;
    }

private:
    QWidget *watched_;
    QTimer ticks_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// One click's work, timed to the view painted after it, with the longest gap
// between paints meanwhile.
void timeWork(TForm1 &form, PaintCounter &counter, PaintGaps &gaps, QPushButton *button,
    std::vector<double> &times, std::vector<double> &longestGaps)
{
    QElapsedTimer clock;
    gaps.start();
    clock.start();
    button->click();
    waitForWorkOf(form);
    const int paintsBefore = counter.paints;
    form.Image1->update();
    while (counter.paints == paintsBefore && clock.elapsed() < 60000)
        QApplication::processEvents();
    times.push_back(clock.nsecsElapsed() / 1e6);
    longestGaps.push_back(gaps.stop());
    QApplication::processEvents();
}

bool measureLongWork(TForm1 &form, PaintCounter &counter, const QTemporaryDir &dir)
{
    const QString input = dir.filePath(QStringLiteral("large.png"));
    savePicture(photo(24, kLongWidth, kLongHeight), input.toStdString());
    QString answer;
    const auto chooser = [&answer](QWidget *, FileDialog::Mode, const QString &) { return answer; };
    form.OpenDialog1.setChooser(chooser);
    form.SaveDialog1.setChooser(chooser);
    PaintGaps gaps(form.Image1);

    std::vector<double> loads, loadGaps, conversions, conversionGaps, saves, saveGaps;
    for (int i = 0; i < kLongRuns; ++i) {
        answer = input;
        timeWork(form, counter, gaps, form.Button2, loads, loadGaps);
        timeWork(form, counter, gaps, form.Button3, conversions, conversionGaps);
        answer = dir.filePath(QStringLiteral("saved.png"));
        timeWork(form, counter, gaps, form.Button1, saves, saveGaps);
    }
    if (form.Image1->picture().width() != kLongWidth || !readPictureInfo(answer.toStdString()).width) {
        std::fprintf(stderr, "the large picture did not load or save\n");
        return false;
    }
    std::vector<double> webpSaves, webpGaps;
    const QString small = dir.filePath(QStringLiteral("photo.bmp"));
    writeBmpFile(photo(24), small.toStdString());
    answer = small;
    form.Button2->click();
    waitForWorkOf(form);
    answer = dir.filePath(QStringLiteral("saved.webp"));
    for (int i = 0; i < 2; ++i)
        timeWork(form, counter, gaps, form.Button1, webpSaves, webpGaps);

    const std::pair<const char *, const std::vector<double> *> figures[] = {
        {"12000 x 8000 PNG, load", &loads},
        {"12000 x 8000, 色変換", &conversions},
        {"12000 x 8000, save as PNG", &saves},
        {"6000 x 4000, save as lossless WebP", &webpSaves},
    };
    const std::vector<double> *gapsOf[] = {&loadGaps, &conversionGaps, &saveGaps, &webpGaps};
    for (std::size_t i = 0; i < std::size(figures); ++i) {
        const auto &[what, times] = figures[i];
        std::printf("%s, ms:", what);
        for (double t : *times)
            std::printf(" %.0f", t);
        std::printf("\n%s median: %.0f ms; longest without a paint: %.0f ms (target under 100 ms)\n", what,
            median(*times), *std::max_element(gapsOf[i]->begin(), gapsOf[i]->end()));
    }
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
    const bool longOnly = argc > 1 && std::strcmp(argv[1], "long") == 0;
    for (const auto &[bits, stored] : {std::pair{24, Stored::Bmp}, {8, Stored::Bmp}, {16, Stored::Bmp},
             {24, Stored::Tiff}, {24, Stored::ProfiledTiff}}) {
        if (!longOnly && !measure(form, counter, dir, bits, stored))
            return 1;
    }
    return measureLongWork(form, counter, dir) ? 0 : 1;
}
