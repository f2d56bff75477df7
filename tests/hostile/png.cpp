// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "hostile/hostile_files.h"

namespace velmora::test {

std::vector<HostileFile> pngHostileFiles()
{
    return {};
}

} // namespace velmora::test
