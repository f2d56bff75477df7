// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A palette picture's colours spelt out, for the formats that hold colour
// but no palette (WebP, HEIC, AVIF).
#pragma once

#include "picture/picture.h"

namespace velmora {

// The colours of a palette picture: red, green and blue at 8 bits, and
// alpha beside them where the picture came from a PNG file whose tRNS
// chunk gives its entries alphas (entries beyond the chunk opaque).
Picture paletteInColour(const Picture &picture);

} // namespace velmora
