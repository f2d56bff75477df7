// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// "色変換" on a 6000 x 4000 (24-megapixel) 24-bit picture in the shown
// window: the time from the button's click until the picture view has
// repainted the result, for several clicks in a row. Prints each time and the
// median in milliseconds.
#include "picture/bmp.h"
#include "window/form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace velmora;

namespace {

// A gradient with noise, so the pixels are not all alike.
Picture photo(int width, int height)
{
    Picture picture(width, height, 24);
    std::mt19937 rng(7);
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = picture.mutableRow(y);
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 3; ++i)
            row[i] = static_cast<std::uint8_t>((i / 16 + y / 16 + rng() % 32) & 0xFF);
    }
    return picture;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = 7;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.bmp"));
    writeBmpFile(photo(6000, 4000), path.toStdString());

    TForm1 form;
    form.errorPresenter = [](QWidget *, const QString &, const QString &text) {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        std::exit(1);
    };
    form.OpenDialog1.setChooser([&path](QWidget *, FileDialog::Mode, const QString &) { return path; });
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    form.Button2->click();
    QApplication::processEvents();
    if (form.Image1->size() != QSize(6000, 4000)) {
        std::fprintf(stderr, "the picture did not load\n");
        return 1;
    }

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        form.Button3->click(); // converts, then repaints the view before returning
        times.push_back(clock.nsecsElapsed() / 1e6);
        std::printf("click %d: %.1f ms\n", i + 1, times.back());
        QApplication::processEvents();
    }
    if (form.Image1->picture().sharesPixelsWith(form.Image2->picture())) {
        std::fprintf(stderr, "the picture was not converted\n");
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("median: %.1f ms (target under 300 ms)\n", times[times.size() / 2]);
    return 0;
}
