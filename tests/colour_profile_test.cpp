// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The colour profile a picture's metadata holds, as each format keeps it:
// found where it is whole, nothing where it is damaged or incomplete.
#include "codecs/colour_profile.h"
#include "deflated.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace velmora;
using velmora::test::deflated;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

const std::vector<std::uint8_t> kProfile = bytesOf("a profile's header, tags and curves");

// A PNG's iCCP chunk: a name, its NUL, the method 0, then data as given.
MetadataBlob iccpChunk(const std::vector<std::uint8_t> &data)
{
    std::vector<std::uint8_t> bytes = bytesOf(std::string_view("ICC profile\0\0", 13));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {"iCCP", bytes};
}

// One of a JPEG's APP2 markers: piece number of count.
MetadataBlob app2Piece(int number, int count, std::string_view piece)
{
    std::vector<std::uint8_t> bytes = bytesOf(std::string_view("ICC_PROFILE\0", 12));
    bytes.push_back(static_cast<std::uint8_t>(number));
    bytes.push_back(static_cast<std::uint8_t>(count));
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return {"APP2", bytes};
}

struct ProfileCase {
    const char *name;
    Metadata metadata;
    std::vector<std::uint8_t> expected;
};

class ColourProfile : public testing::TestWithParam<ProfileCase> { };

TEST_P(ColourProfile, IsFoundWhereWhole)
{
    EXPECT_EQ(colourProfileOf(GetParam().metadata), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ColourProfile,
    testing::Values(ProfileCase{"TiffTag", {"tiff", {{"ICCProfile", kProfile}}}, kProfile},
        ProfileCase{"WebpChunk", {"webp", {{"EXIF", bytesOf("exif")}, {"ICCP", kProfile}}}, kProfile},
        ProfileCase{"PngChunkInflated", {"png", {iccpChunk(deflated(kProfile))}}, kProfile},
        ProfileCase{"PngChunkDamaged", {"png", {iccpChunk(bytesOf("not deflated"))}}, {}},
        ProfileCase{
            "PngChunkCutShort", {"png", {{"iCCP", bytesOf(std::string_view("ICC profile\0", 12))}}}, {}},
        ProfileCase{"JpegPiecesInTheirNumberedOrder",
            {"jpeg",
                {app2Piece(2, 2, "and curves"), {"APP1", bytesOf("Exif")}, app2Piece(1, 2, "header, tags ")}},
            bytesOf("header, tags and curves")},
        ProfileCase{"JpegPieceMissing", {"jpeg", {app2Piece(1, 3, "header"), app2Piece(3, 3, "curves")}}, {}},
        // A blob of another format's name is not that format's profile.
        ProfileCase{"AnotherFormatsName", {"png", {{"ICCProfile", kProfile}, {"ICCP", kProfile}}}, {}},
        ProfileCase{"None", {"jpeg", {{"APP1", bytesOf("Exif")}}}, {}}),
    [](const testing::TestParamInfo<ProfileCase> &info) { return std::string(info.param.name); });

} // namespace
