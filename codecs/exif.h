// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the codecs read of Exif data, which JPEG files carry in an APP1
// marker and PNG files in an eXIf chunk: the orientation.
#pragma once

#include <cstdint>
#include <span>

namespace velmora {

// The orientation (1-8, see Picture::orientation) that Exif data in TIFF
// form gives in its first directory; 1 where it gives none or is damaged.
int exifOrientation(std::span<const std::uint8_t> tiff);

} // namespace velmora
