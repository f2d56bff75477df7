// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up: the application object, its translations and the main window.
#pragma once

#include <QApplication>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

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

// What the command line asks for. --help and --version win over anything
// else before "--"; any other argument beginning with "-" is a usage error,
// and so is a second file name. After "--" every argument is a file name.
struct CommandLine {
    enum class Request { Window, Help, Version, UsageError };
    Request request = Request::Window;
    QString file; // Window: the file to load; empty for none
    qsizetype fileAt = -1; // where file stands among the arguments
    QString error; // UsageError: what is wrong, for standard error
};
// arguments: the program's own name first, Qt's options already taken out.
CommandLine parseCommandLine(const QStringList &arguments);

// Answers --help and --version, and reports a usage error with status 2, all
// before any window shows; otherwise creates Form1, shows it and runs the
// event loop until it closes. A file named on the command line is loaded
// once the window shows. whenShown, if given, runs once the window is first
// on screen (the start-up benchmark stops its clock there).
int runVelmora(int &argc, char **argv, const std::function<void(TForm1 &)> &whenShown = {});

// Loads the file the command line names (see parseCommandLine), as a drop
// of it would; a relative name is taken from the current folder. No file, or
// a command line that asks for something else, and nothing happens.
// bytes, where given, are the same arguments as the system gave them: a
// file's name is taken from there, since a name that is not UTF-8 has no
// QString that gives its bytes back.
void openCommandLinePicture(
    TForm1 &form, const QStringList &arguments, const std::vector<std::string> &bytes = {});

} // namespace velmora
