// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "language/catalogues.h"

#include <cstdlib>

namespace velmora {

std::vector<std::string> userLanguages()
{
    return languagesOfEnvironment(
        std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

} // namespace velmora
