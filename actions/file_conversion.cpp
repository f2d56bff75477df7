// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "actions/file_conversion.h"

#include "actions/complement.h"
#include "actions/conversion_action.h"
#include "actions/slot_actions.h"
#include "base/parallel.h"
#include "codecs/exif.h"
#include "codecs/formats.h"
#include "picture/conversion_pass.h"

#include <algorithm>
#include <memory>

namespace velmora {

namespace {

// One file, as the window does it: load, the conversions, then save. The
// picture comes from the reader that has already opened the input, which
// may be a stream that cannot be read a second time.
ConversionOutcome convertWhole(const ConversionChoice &choice, long long times, PictureReader &reader,
    const std::string &out, FileFormat target, const SaveOptions &options, FileWarnings *warnings)
{
    ConversionOutcome outcome;
    Picture converted = convertedPicture(reader.readWhole(), choice, times, &outcome);
    if (warnings)
        warnings->read.add(reader.warnings());
    writePictureFile(converted, out, target, options, warnings ? &warnings->written : nullptr);
    return outcome;
}

// About this much of the picture at a time: small enough to stay in the
// processor's caches between reading, converting and writing.
constexpr std::size_t kBandBytes = std::size_t{4} << 20;

} // namespace

ConversionOutcome convertFile(
    const ConversionChoice &choice, long long times, const std::string &in, const std::string &out)
{
    return convertFile(choice, times, in, out, SaveChoice{});
}

ConversionOutcome convertFile(const ConversionChoice &choice, long long times, const std::string &in,
    const std::string &out, const SaveChoice &save, FileWarnings *warnings)
{
    const std::unique_ptr<PictureReader> opened = openPictureReader(in);
    PictureReader &reader = *opened;
    const Codec *named = save.format.empty() ? nullptr : codecNamed(save.format);
    const FileFormat target = named ? named->format : formatOfName(out).value_or(reader.format());
    const Codec &codec = codecFor(target);
    const ConversionFactors factors = conversionFactors(choice);
    ConversionOutcome outcome;
    outcome.transparent = complementOf(choice.opposite);
    // Each pixel's result depends on that pixel alone, so converting the
    // picture a band at a time gives the very pixels the window would, with
    // neither a whole picture in memory nor a pass through it cold. That
    // holds for failures too while no pixel can fault midway: a fault is then
    // met at the first pixel, before the output is created. Run-length files
    // and entries outside 0-255 take the window's own path.
    if (!reader.readsRows() || (times > 0 && !factors.inRange()))
        return convertWhole(choice, times, reader, out, target, save.options, warnings);

    const int height = reader.height();
    const int width = reader.width();
    Picture format = reader.band(0);
    // A palette picture whose table converts keeps its rows as the file has
    // them: the converted table goes to the writer and into each band.
    const bool tableOnly = times > 0 && format.layout() == PixelLayout::Indexed
        && paletteRuleOf(format) == PaletteRule::ConvertTable;
    if (tableOnly)
        for (long long i = 0; i < times; ++i)
            convertTable(format, factors);
    // A grey picture converts into colour, a keyed one into alpha; a format
    // that cannot hold the result's layout takes its own nearest.
    const bool intoColour = times > 0 && convertedLayout(format).layout() != format.layout();
    Picture stored = codec.storable(intoColour ? convertedLayout(format) : format);
    // A band is whole rows, as many as fit in kBandBytes; a row longer than
    // that is taken in pieces of whole bytes (a multiple of 8 pixels) where
    // both files allow, so the memory stays small for a picture of any shape.
    const std::size_t rowBytes = format.stride();
    const bool inPieces = rowBytes > kBandBytes && reader.readsPieces() && target == FileFormat::Bmp;
    const int pieceWidth = inPieces
        ? static_cast<int>(kBandBytes * 8 / static_cast<std::size_t>(format.bitsPerPixel()) / 8 * 8)
        : width;
    const int piecesPerRow = inPieces ? (width + pieceWidth - 1) / pieceWidth : 1;
    const int rowsPerBand = inPieces
        ? 1
        : static_cast<int>(
            std::clamp<std::size_t>(kBandBytes / std::max<std::size_t>(rowBytes, 1), 1, std::max(height, 1)));
    const int bandRows = rowBytes == 0 ? 0 : (height + rowsPerBand - 1) / rowsPerBand;
    if (times > 0) {
        // Within range the only fault is one that every pixel meets: met
        // here, before the output exists, as the window meets it at the
        // first pixel (or, for an empty picture, at the converted opposite
        // colour, which is worked out here too).
        raiseFault(factors.everyColourFault());
        outcome = outcomeOf(choice, factors);
        // The rows never make one picture here: the thumbnail is converted
        // on its own, as many times.
        if (std::optional<Metadata> converted = withConvertedThumbnail(stored.metadata(), factors, times,
                static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height)))
            stored.setMetadata(std::move(*converted));
    }
    if (save.options.strip != StripMetadata::Nothing)
        stored.setMetadata(strippedMetadata(stored.metadata(), save.options.strip, stored.orientation()));
    const std::unique_ptr<PictureWriter> openedWriter = codec.openWriter(out, stored, height, save.options);
    PictureWriter &writer = *openedWriter;
    const auto tell = [&] {
        if (warnings) {
            warnings->read.add(reader.warnings());
            warnings->written.add(writer.warnings());
        }
    };
    const auto store = [&](const Picture &band) {
        return target == FileFormat::Bmp && !intoColour && band.layout() == stored.layout()
                && band.bitsPerPixel() == stored.bitsPerPixel()
            ? band
            : codec.storable(band);
    };
    // A stream that holds its rows in one order cannot feed a file written
    // in place that takes them in the other: that one picture is held whole.
    if (reader.streamed() && writer.inOrder() && reader.topDown() != writer.topDown()) {
        Picture picture = reader.readWhole();
        for (long long i = 0; i < times; ++i)
            convertPixels(picture, factors, paletteRuleOf(picture));
        writer.write(0, store(picture));
        writer.commit();
        tell();
        return outcome;
    }
    // Each core takes a run of bands and reads, converts and writes them in
    // turn, in the order the input file holds its rows. A stream, or a file
    // written in place (a pipe, say), takes them one at a time in its own
    // order instead.
    const bool topFirst = reader.streamed() ? reader.topDown()
        : writer.inOrder()                  ? writer.topDown()
                                            : reader.topDown();
    const bool oneAtATime = reader.streamed() || writer.inOrder();
    const long long cost = oneAtATime ? 0 : static_cast<long long>(rowBytes) * height;
    parallelFor(bandRows * piecesPerRow, cost, [&](int begin, int end) {
        Picture fullBand = reader.band(rowsPerBand, pieceWidth);
        Picture shortBand; // the one band that may be shorter or narrower
        for (int n = begin; n < end; ++n) {
            const int bandRow = n / piecesPerRow;
            const int x = n % piecesPerRow * pieceWidth;
            const int first = (topFirst ? bandRow : bandRows - 1 - bandRow) * rowsPerBand;
            const int rows = std::min(rowsPerBand, height - first);
            const int columns = std::min(pieceWidth, width - x);
            const bool full = rows == rowsPerBand && columns == pieceWidth;
            if (!full && (shortBand.height() != rows || shortBand.width() != columns))
                shortBand = reader.band(rows, columns);
            Picture &band = full ? fullBand : shortBand;
            reader.read(first, band, x);
            // A grey or keyed band turns into a new one, leaving the band to
            // take the next rows in the file's own layout.
            Picture converted = intoColour ? band : Picture();
            Picture &result = intoColour ? converted : band;
            if (tableOnly)
                result.setPalette(format.palette());
            else
                for (long long i = 0; i < times; ++i)
                    convertPixels(result, factors);
            writer.write(first, store(result), x);
        }
    });
    writer.commit();
    tell();
    return outcome;
}

} // namespace velmora
