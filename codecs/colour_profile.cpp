// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "codecs/colour_profile.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace velmora {

namespace {

// Inflating stops here: a small damaged chunk never makes a huge profile.
constexpr std::size_t kMostProfileBytes = std::size_t{1} << 24;

// What JPEG's APP2 markers put before each piece: the name with its NUL,
// then the piece's number and the count of pieces.
constexpr char kIccPrefix[] = "ICC_PROFILE";

// An iCCP chunk's profile: a name ended by NUL, the method (0, deflate),
// then the profile deflated.
std::vector<std::uint8_t> inflatedProfile(const std::vector<std::uint8_t> &chunk)
{
    const auto name = std::find(chunk.begin(), chunk.end(), std::uint8_t{0});
    if (name == chunk.end() || chunk.end() - name < 2 || name[1] != 0)
        return {};
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = const_cast<Bytef *>(&*name + 2);
    z.avail_in = static_cast<uInt>(chunk.end() - name - 2);
    std::vector<std::uint8_t> profile;
    std::array<std::uint8_t, 1 << 14> piece{};
    int status = Z_OK;
    while (status == Z_OK && profile.size() <= kMostProfileBytes) {
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
        status = inflate(&z, Z_NO_FLUSH);
        profile.insert(profile.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
    }
    inflateEnd(&z);
    return status == Z_STREAM_END ? profile : std::vector<std::uint8_t>{};
}

// A JPEG's pieces numbered 1 to their count, none missing, joined.
std::vector<std::uint8_t> joinedPieces(const Metadata &metadata)
{
    std::map<int, const MetadataBlob *> pieces;
    for (const MetadataBlob &blob : metadata.blobs)
        if (blob.name == "APP2" && blob.bytes.size() > sizeof kIccPrefix + 2
            && std::memcmp(blob.bytes.data(), kIccPrefix, sizeof kIccPrefix) == 0)
            pieces.emplace(blob.bytes[sizeof kIccPrefix], &blob);
    if (pieces.empty() || pieces.begin()->first != 1
        || pieces.rbegin()->first != static_cast<int>(pieces.size()))
        return {};
    std::vector<std::uint8_t> profile;
    for (const auto &[number, blob] : pieces)
        profile.insert(profile.end(), blob->bytes.begin() + sizeof kIccPrefix + 2, blob->bytes.end());
    return profile;
}

} // namespace

std::vector<std::uint8_t> colourProfileOf(const Metadata &metadata)
{
    for (const MetadataBlob &blob : metadata.blobs) {
        // TIFF's tag, and the formats read through a library, keep it
        // under one name.
        const bool sharedName = metadata.format != "png" && metadata.format != "jpeg" && metadata.format != "webp";
        if ((sharedName && blob.name == "ICCProfile")
            || (metadata.format == "webp" && blob.name == "ICCP"))
            return blob.bytes;
        if (blob.name == "iCCP")
            return inflatedProfile(blob.bytes);
    }
    return joinedPieces(metadata);
}

} // namespace velmora
