// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The ICC colour profile a picture's metadata holds, from whichever format
// it was read: what the window draws a picture through, so that its colours
// show as the camera or phone that made it meant them.
#pragma once

#include "picture/picture.h"

#include <cstdint>
#include <vector>

namespace velmora {

// The profile's bytes: a PNG's iCCP chunk inflated, a JPEG's APP2 pieces
// joined in their numbered order (none where one is missing), a WebP's ICCP
// chunk or a TIFF's profile tag as they are. Empty where the metadata holds
// none or it is damaged.
std::vector<std::uint8_t> colourProfileOf(const Metadata &metadata);

} // namespace velmora
