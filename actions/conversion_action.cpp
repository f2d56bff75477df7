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

ConversionFactors conversionFactors(const Settings &settings)
{
    ConversionFactors f;
    f.t = transparencyFraction(parseInteger(settings.transparency));
    f.TR = parseInteger(settings.transparentRed) / 255.0;
    f.TG = parseInteger(settings.transparentGreen) / 255.0;
    f.TB = parseInteger(settings.transparentBlue) / 255.0;
    return f;
}

void showConvertedOpposite(Settings &settings, const ConversionFactors &f)
{
    const ConvertedChannels opposite = convertChannels(f, parseInteger(settings.oppositeRed),
        parseInteger(settings.oppositeGreen), parseInteger(settings.oppositeBlue));
    settings.convertedOppositeRed = showInteger(opposite.r);
    settings.convertedOppositeGreen = showInteger(opposite.g);
    settings.convertedOppositeBlue = showInteger(opposite.b);
    settings.convertedOppositeSwatch = composeColour(opposite.r, opposite.g, opposite.b);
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

// The conversion itself, with or without the thumbnail.
void convertWorkingPicture(Settings &settings, PictureSlots &slots, bool thumbnail)
{
    // The transparent colour's fractions are parsed from texts the
    // complement calculation has just written, so they cannot fail, and
    // reading them before the working picture is replaced changes nothing.
    const ConversionFactors f = conversionFactors(settings);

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
        const std::uint64_t pixels = static_cast<std::uint64_t>(slots.working.width())
            * static_cast<std::uint64_t>(slots.working.height());
        if (std::optional<Metadata> converted
            = withConvertedThumbnail(slots.working.metadata(), f, 1, pixels)) {
            slots.working.setMetadata(std::move(*converted));
            slots.source = slots.working;
        }
    }
    showConvertedOpposite(settings, f);
}

} // namespace

void colourConversion(Settings &settings, PictureSlots &slots)
{
    complementCalculation(settings);
    convertAfterComplement(settings, slots);
}

void convertAfterComplement(Settings &settings, PictureSlots &slots)
{
    convertWorkingPicture(settings, slots, true);
}

void colourConversionOfPixels(Settings &settings, PictureSlots &slots)
{
    complementCalculation(settings);
    convertWorkingPicture(settings, slots, false);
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
