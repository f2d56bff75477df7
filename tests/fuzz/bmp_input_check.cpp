// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bmp_input_check.h"

#include "base/errors.h"
#include "codecs/bmp.h"
#include "picture/conversion_pass.h"

namespace velmora::test {

bool checkBmpInput(std::span<const std::uint8_t> bytes)
{
    Picture picture;
    try {
        picture = decodeBmp(bytes);
    } catch (const Error &) {
        return true;
    }
    // Only small pictures go further: a few header bytes may describe a
    // picture of hundreds of megabytes that reads quickly as untouched zero
    // pages but would take seconds to write out.
    if (static_cast<std::uint64_t>(picture.width()) * picture.height() > (1u << 16))
        return true;
    if (!decodeBmp(encodeBmp(picture)).samePixels(picture))
        return false;
    convertPixels(picture, ConversionFactors{}); // reads every pixel through the tables
    return true;
}

} // namespace velmora::test
