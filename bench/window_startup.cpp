// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up time of the window program: from the moment the caller took
// (argv[1], nanoseconds of the system clock, taken just before starting this
// process) to the window's first exposure painted on screen. Prints the
// milliseconds and exits. bench/window.sh runs it several times.
#include "window/application.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_window_startup START_NANOSECONDS\n");
        return 2;
    }
    const long long started = std::atoll(argv[1]);
    // The program would take the clock reading for a file to load.
    int programArgc = 1;
    return velmora::runVelmora(programArgc, argv, [started](velmora::TForm1 &) {
        const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        std::printf("%.1f\n", (now - started) / 1e6);
        QApplication::quit();
    });
}
