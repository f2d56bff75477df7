// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Prints the user's languages as Qt reads them from this process's
// environment, comma-separated: Qt reads the environment once per process,
// so the language tests start this once for each environment they compare.
#include <QLocale>

#include <cstdio>

int main()
{
    std::printf("%s\n", QLocale::system().uiLanguages().join(QLatin1Char(',')).toUtf8().constData());
    return 0;
}
