// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "codecs/formats.h"

#include "base/errors.h"
#include "codecs/exif.h"

#include "base/progress.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace velmora {

namespace {

// Adding a format adds a line here and a file beside this one.
const std::array<const Codec *, 9> kCodecs
    = {&kBmpCodec, &kPngCodec, &kJpegCodec, &kWebpCodec, &kTiffCodec, &kHeicCodec, &kAvifCodec, &kGifCodec, &kJxlCodec};

// The formats as the user reads their names, in the order of kCodecs.
const std::array<const char *, kCodecs.size()> kFormatNames = {"BMP", "PNG", "JPEG", "WebP", "TIFF", "HEIC", "AVIF", "GIF", "JPEG XL"};

std::string lowerCase(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Enough bytes for every codec's signature.
constexpr std::size_t kSniffBytes = 16;

} // namespace

std::vector<std::string> readableFormats()
{
    return {kFormatNames.begin(), kFormatNames.end()};
}

const Codec &codecFor(FileFormat format)
{
    for (const Codec *codec : kCodecs)
        if (codec->format == format)
            return *codec;
    return kBmpCodec;
}

const Codec *codecNamed(const std::string &name)
{
    const std::string lower = lowerCase(name);
    for (const Codec *codec : kCodecs)
        if (lower == codec->name || (lower == "jpg" && codec->format == FileFormat::Jpeg)
            || (lower == "tif" && codec->format == FileFormat::Tiff)
            || (lower == "heif" && codec->format == FileFormat::Heic)
            || (lower == "jpeg xl" && codec->format == FileFormat::Jxl))
            return codec;
    return nullptr;
}

const Codec *codecForContent(std::span<const std::uint8_t> first)
{
    for (const Codec *codec : kCodecs)
        if (codec->sniff(first))
            return codec;
    return nullptr;
}

FileFormat formatOf(const Picture &picture)
{
    const Codec *codec = codecNamed(picture.metadata().format);
    return codec ? codec->format : FileFormat::Bmp;
}

std::optional<FileFormat> formatOfName(const std::string &path)
{
    const auto dot = path.rfind('.');
    const auto slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    const Codec *codec = codecNamed(path.substr(dot + 1));
    return codec ? std::optional(codec->format) : std::nullopt;
}

FileFormat saveFormat(const std::string &path, const Picture &picture)
{
    return formatOfName(path).value_or(formatOf(picture));
}

namespace {

std::unique_ptr<PictureReader> openReader(std::unique_ptr<ByteSource> source)
{
    std::array<std::uint8_t, kSniffBytes> first{};
    const std::size_t got = source->readAt(0, first.data(), first.size());
    const Codec *codec = codecForContent(std::span(first.data(), got));
    // Fewer than two bytes may yet be the start of a BMP file: the BMP
    // reader calls such a file cut short, as it always has.
    if (!codec && got >= 2)
        throw UnknownFormat(readableFormats());
    return (codec ? *codec : kBmpCodec).openReader(std::move(source));
}

} // namespace

std::unique_ptr<PictureReader> openPictureReader(const std::string &path)
{
    return openReader(std::make_unique<FileBytes>(path));
}

Picture readPictureFile(const std::string &path, Warnings *warnings)
{
    const std::unique_ptr<PictureReader> reader = openPictureReader(path);
    // The readers report their rows as they decode them.
    expectWork(reader->height());
    Picture picture = reader->readWhole();
    if (warnings)
        warnings->add(reader->warnings());
    return picture;
}

std::unique_ptr<PictureReader> openPictureReader(std::span<const std::uint8_t> bytes)
{
    return openReader(std::make_unique<MemorySource>(bytes));
}

Picture decodePicture(std::span<const std::uint8_t> bytes)
{
    return openPictureReader(bytes)->readWhole();
}

void writePictureFile(const Picture &picture, const std::string &path, std::optional<FileFormat> format,
    const SaveOptions &options, Warnings *warnings)
{
    const Codec &codec = codecFor(format.value_or(saveFormat(path, picture)));
    // The layout depends on the picture's own layout alone, never on its
    // pixels: a picture the format holds as it is goes to the writer whole;
    // one it must relay goes a band at a time, so that a save never holds a
    // second whole picture beside the first.
    const Picture relaidLayout = codec.storable(picture.sameFormat(picture.width(), 0));
    const bool asItIs = relaidLayout.layout() == picture.layout()
        && relaidLayout.bitsPerPixel() == picture.bitsPerPixel()
        && relaidLayout.bitsPerChannel() == picture.bitsPerChannel();
    Picture stored = asItIs ? codec.storable(picture) : relaidLayout;
    if (options.strip != StripMetadata::Nothing)
        stored.setMetadata(strippedMetadata(stored.metadata(), options.strip, stored.orientation()));
    const std::unique_ptr<PictureWriter> writer = codec.openWriter(path, stored, picture.height(), options);
    // The writers report their rows as they take them.
    expectWork(picture.height());
    if (asItIs) {
        writer->write(0, stored);
    } else {
        constexpr std::size_t kBandBytes = std::size_t{4} << 20;
        const int height = picture.height();
        const int rowsPerBand = static_cast<int>(
            std::clamp<std::size_t>(kBandBytes / std::max<std::size_t>(picture.stride(), 1), 1, std::max(height, 1)));
        const int bands = (height + rowsPerBand - 1) / rowsPerBand;
        // A writer that takes its bands in the file's order from the bottom
        // (a BMP file's) gets the last band first.
        const bool bottomFirst = writer->inOrder() && !writer->topDown();
        for (int n = 0; n < bands; ++n) {
            const int first = (bottomFirst ? bands - 1 - n : n) * rowsPerBand;
            const int rows = std::min(rowsPerBand, height - first);
            Picture band = picture.sameFormat(picture.width(), rows);
            for (int y = 0; y < rows; ++y)
                std::copy_n(picture.row(first + y), picture.stride(), band.mutableRow(y));
            writer->write(first, codec.storable(band));
        }
    }
    writer->commit();
    if (warnings)
        warnings->add(writer->warnings());
}

} // namespace velmora
