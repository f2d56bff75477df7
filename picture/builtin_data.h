// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The bytes of the BMP file the program carries as its built-in picture.
#pragma once

#include <cstdint>
#include <span>

namespace velmora {

std::span<const std::uint8_t> builtInPictureFile();

} // namespace velmora
