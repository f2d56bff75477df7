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

// Runs the tool on its arguments (without the program's name). Results go to
// out, messages to err; progress lines are drawn on err when it is a
// terminal. Returns the process exit status.
int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, bool errIsTerminal);

} // namespace velmora::cli
