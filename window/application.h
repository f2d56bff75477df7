// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up: the application object, its translations and the main window.
#pragma once

#include <QApplication>
#include <QStringList>

#include <functional>

namespace velmora {

class TForm1;

// How long a save onto a FIFO waits for a program to read it.
inline constexpr int kFifoReaderWaitMs = 2000;

// The application object. Handlers report their own failures; this catches
// whatever might still escape an event so that it never crosses Qt's code.
class Application : public QApplication {
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Creates Form1, shows it and runs the event loop until it closes. A file
// named on the command line is loaded once the window shows. whenShown, if
// given, runs once the window is first on screen (the start-up benchmark
// stops its clock there).
int runVelmora(int &argc, char **argv, const std::function<void(TForm1 &)> &whenShown = {});

// Loads the file named by the first argument after the program's own name
// (Qt's options already taken out), as a drop of it would; a relative name is
// taken from the current folder. No argument, nothing happens.
void openCommandLinePicture(TForm1 &form, const QStringList &arguments);

} // namespace velmora
