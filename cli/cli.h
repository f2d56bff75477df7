// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// velmora-cli: the window's conversion without the window, for one file or
// many.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velmora::cli {

enum ExitStatus { kSuccess = 0, kFileFailed = 1, kUsageError = 2 };

// What the tool's standard streams are.
struct Terminals {
    bool input = false; // a picture is not waited for on a terminal
    bool output = false; // nor written to one
    bool error = false; // progress lines are drawn on it
    bool errorTakesEscapes = false; // and clear themselves with escape sequences
};

// Runs the tool on its arguments (without the program's name). Results go to
// out, messages to err. Returns the process exit status.
int run(
    const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const Terminals &terminals);
// The same with standard input and output no terminal, and standard error
// one that takes escape sequences when errIsTerminal.
int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, bool errIsTerminal);

} // namespace velmora::cli
