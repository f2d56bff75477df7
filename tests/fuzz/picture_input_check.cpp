// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "picture_input_check.h"

#include "base/errors.h"
#include "codecs/formats.h"
#include "picture/conversion_pass.h"

#include <functional>
#include <memory>

namespace velmora::test {

namespace {

// What must hold for a picture a reader gave.
bool checkPicture(Picture picture)
{
    // Only small pictures go further, as in the BMP check: a few header
    // bytes may describe a picture that reads quickly as zero pages.
    if (static_cast<std::uint64_t>(picture.width()) * picture.height() > (1u << 16))
        return true;
    if (picture.uprightWidth() * picture.uprightHeight() != picture.width() * picture.height())
        return false;
    // An empty picture may still claim billions of rows of no pixels
    // (a width of 0): nothing to visit, and no time spent not visiting it.
    if (picture.width() > 0 && picture.height() > 0)
        for (int y = 0; y < picture.uprightHeight(); ++y)
            for (int x = 0; x < picture.uprightWidth(); ++x)
                if (picture.uprightPixel(x, y) == kInvalidColour)
                    return false;
    const Picture before = picture;
    convertPixels(picture, ConversionFactors{});
    // A conversion never changes the size, and grey always comes out in colour.
    return picture.width() == before.width() && picture.height() == before.height() && !picture.isGrey();
}

// A reader that decodes the whole picture before its first row (a
// progressive JPEG) spends time and memory in proportion to the size its
// header claims, up to the largest picture the program opens: hundreds of
// megapixels from a few hundred bytes, many seconds under the sanitizers.
// Such pictures are only opened; smaller ones are read, which takes the
// reader through the same code.
constexpr std::uint64_t kMaxWholePixels = std::uint64_t{1} << 22;

bool checkOpened(const std::function<std::unique_ptr<PictureReader>()> &open)
{
    Picture picture;
    try {
        const std::unique_ptr<PictureReader> reader = open();
        if (!reader->readsRows()
            && static_cast<std::uint64_t>(reader->width()) * static_cast<std::uint64_t>(reader->height())
                > kMaxWholePixels)
            return true;
        picture = reader->readWhole();
    } catch (const Error &) {
        return true;
    }
    return checkPicture(std::move(picture));
}

} // namespace

bool checkPictureInput(std::span<const std::uint8_t> bytes)
{
    return checkOpened([&] { return openPictureReader(bytes); });
}

bool checkCodecInput(const Codec &codec, std::span<const std::uint8_t> bytes)
{
    return checkOpened([&] { return codec.openReader(std::make_unique<MemorySource>(bytes)); });
}

} // namespace velmora::test
