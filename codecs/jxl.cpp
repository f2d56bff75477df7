// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Placeholder row of the format table until the codec lands.
#include "codecs/codec.h"

#include "base/errors.h"
#include "codecs/formats.h"

namespace velmora {

namespace {

bool sniffNothing(std::span<const std::uint8_t>)
{
    return false;
}

std::unique_ptr<PictureReader> openNothing(std::unique_ptr<ByteSource>)
{
    throw UnknownFormat(readableFormats());
}

std::unique_ptr<PictureWriter> writeNothing(const std::string &path, const Picture &, int, const SaveOptions &)
{
    throw FileCreateError(path, "not written yet");
}

Picture storableAsItIs(const Picture &picture)
{
    return picture;
}

} // namespace

const Codec kJxlCodec{FileFormat::Jxl, "jxl", sniffNothing, openNothing, writeNothing, storableAsItIs, false};

} // namespace velmora
