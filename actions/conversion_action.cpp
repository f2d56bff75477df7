// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "actions/conversion_action.h"

#include "actions/complement.h"
#include "base/errors.h"
#include "codecs/exif.h"
#include "codecs/formats.h"
#include "colour/integer_text.h"
#include "picture/conversion_pass.h"

#include <algorithm>
#include <memory>

namespace velmora {

namespace {

// Thumbnails of more pixels in all are no thumbnails, and would cost more
// than a small picture's own conversion, times over.
constexpr std::uint64_t kMaxThumbnailPixels = std::uint64_t{1} << 20;
constexpr int kThumbnailQuality = 90;

} // namespace

ConversionFactors conversionFactors(const ConversionChoice &choice)
{
    const Rgb transparent = complementOf(choice.opposite);
    ConversionFactors f;
    f.t = transparencyFraction(choice.transparency);
    f.TR = transparent.red / 255.0;
    f.TG = transparent.green / 255.0;
    f.TB = transparent.blue / 255.0;
    return f;
}

ConversionOutcome outcomeOf(const ConversionChoice &choice, const ConversionFactors &f)
{
    const ConvertedChannels opposite
        = convertChannels(f, choice.opposite.red, choice.opposite.green, choice.opposite.blue);
    return {complementOf(choice.opposite), {opposite.r, opposite.g, opposite.b}};
}

void showConvertedOpposite(Settings &settings, const Rgb &converted)
{
    settings.convertedOppositeRed = showInteger(converted.red);
    settings.convertedOppositeGreen = showInteger(converted.green);
    settings.convertedOppositeBlue = showInteger(converted.blue);
    settings.convertedOppositeSwatch = composeColour(converted.red, converted.green, converted.blue);
}

PaletteRule paletteRuleOf(FileFormat format)
{
    return codecFor(format).convertsPaletteTable ? PaletteRule::ConvertTable : PaletteRule::NearestEntry;
}

PaletteRule paletteRuleOf(const Picture &picture)
{
    return paletteRuleOf(formatOf(picture));
}

namespace {

std::uint64_t pixelCount(const Picture &picture)
{
    return static_cast<std::uint64_t>(picture.width()) * static_cast<std::uint64_t>(picture.height());
}

// The conversion itself, with or without the thumbnail.
ConversionOutcome convertWorkingPicture(const ConversionChoice &choice, PictureSlots &slots, bool thumbnail)
{
    const ConversionFactors f = conversionFactors(choice);

    slots.working = slots.source;
    const PaletteRule rule = paletteRuleOf(slots.working);

    if (f.inRange()) {
        // No pixel can fault midway, and the source is replaced by the
        // result below anyway: let go of the source's hold on the pixels, so
        // that a picture nothing else shares (the batch tool's, when it takes
        // this path) is converted in place instead of into 70 MB of new memory. A fault at the first
        // pixel writes nothing, so the source gets back the same content.
        slots.source = Picture();
        try {
            convertPixels(slots.working, f, rule);
        } catch (...) {
            slots.source = slots.working;
            throw;
        }
    } else {
        convertPixels(slots.working, f, rule);
    }

    slots.source = slots.working;
    if (thumbnail) {
        if (std::optional<Metadata> converted
            = withConvertedThumbnail(slots.working.metadata(), f, 1, pixelCount(slots.working))) {
            slots.working.setMetadata(std::move(*converted));
            slots.source = slots.working;
        }
    }
    return outcomeOf(choice, f);
}

} // namespace

void colourConversion(Settings &settings, PictureSlots &slots)
{
    ConversionChoice choice;
    choice.opposite = complementCalculation(settings);
    choice.transparency = parseInteger(settings.transparency);
    showConvertedOpposite(settings, convertSlots(choice, slots).convertedOpposite);
}

ConversionOutcome convertSlots(const ConversionChoice &choice, PictureSlots &slots)
{
    return convertWorkingPicture(choice, slots, true);
}

Picture convertedPicture(Picture picture, const ConversionChoice &choice, long long times, ConversionOutcome *outcome)
{
    PictureSlots slots;
    slots.source = std::move(picture);
    ConversionOutcome shown;
    shown.transparent = complementOf(choice.opposite);
    // The thumbnail is converted once for all the conversions, as the band
    // path converts it.
    for (long long i = 0; i < times; ++i)
        shown = convertWorkingPicture(choice, slots, false);
    if (times > 0)
        if (std::optional<Metadata> converted = withConvertedThumbnail(
                slots.working.metadata(), conversionFactors(choice), times, pixelCount(slots.working)))
            slots.working.setMetadata(std::move(*converted));
    if (outcome)
        *outcome = shown;
    return times > 0 ? std::move(slots.working) : std::move(slots.source);
}

std::optional<Metadata> withConvertedThumbnail(
    const Metadata &metadata, const ConversionFactors &f, long long times, std::uint64_t pixels)
{
    // What is left of the pixels all thumbnails may have: a file of many
    // Exif blocks has its thumbnails remade up to that, and the rest removed.
    std::uint64_t left = std::min(kMaxThumbnailPixels, pixels);
    return withThumbnailsRemade(
        metadata, [&](std::span<const std::uint8_t> old) -> std::vector<std::uint8_t> {
            if (!kJpegCodec.sniff(old.first(std::min<std::size_t>(old.size(), 16))))
                return {};
            try {
                const std::unique_ptr<PictureReader> reader
                    = kJpegCodec.openReader(std::make_unique<MemorySource>(old));
                const std::uint64_t size = static_cast<std::uint64_t>(reader->width())
                    * static_cast<std::uint64_t>(reader->height());
                if (size == 0 || size > left)
                    return {};
                left -= size;
                Picture thumbnail = reader->readWhole();
                if (!reader->warnings().empty())
                    return {};
                for (long long i = 0; i < times; ++i)
                    convertPixels(thumbnail, f);
                return encodeSmallJpeg(thumbnail, kThumbnailQuality);
            } catch (const InvalidPicture &) {
            } catch (const PictureTooLarge &) {
            } catch (const ArithmeticFault &) {
            }
            return {};
        });
}

} // namespace velmora
