// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The GIF codec: files made here by Pillow and by giflib's own encoder
// decode as Pillow decodes them, the frame placed on its screen; a copy
// keeps the table, the transparent index, interlacing, comments, XMP and
// the colour profile; a conversion gives every pixel the formula's colour;
// colour pictures go into a table exactly up to 256 colours and to the
// nearest entry beyond; animated, cut and lying files are refused or load
// what they hold.
#include "actions/conversion_action.h"
#include "actions/file_conversion.h"
#include "actions/slot_actions.h"
#include "base/errors.h"
#include "base/memory.h"
#include "codecs/colour_profile.h"
#include "codecs/exif.h"
#include "codecs/formats.h"
#include "codec_cases.h"
#include "streamed_bytes.h"
#include "test_files.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace velmora;
using velmora::test::refusal;
namespace fs = std::filesystem;

namespace {

// A Python with Pillow, or "" where there is none (the cross builds).
std::string pythonWithPillow()
{
    for (const char *candidate : {"/usr/bin/python3", "python3"}) {
        const std::string command = std::string(candidate) + " -c \"import PIL\" > /dev/null 2>&1";
        if (std::system(command.c_str()) == 0)
            return candidate;
    }
    return "";
}

// What makes the file with giflib's encoder: a screen, one or more frames
// of a 4-entry table (the frame's own or the global one), extensions.
struct GifShape {
    int screenWidth = 12;
    int screenHeight = 9;
    int left = 0, top = 0, width = 12, height = 9;
    int background = 0;
    int transparent = -1;
    bool interlaced = false;
    bool localTable = false;
    int frames = 1;
    // Application extensions: the 11-byte name and code, then the blocks.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> applications;
};

const GifColorType kTable[4] = {{0, 0, 0}, {250, 10, 10}, {20, 200, 40}, {30, 60, 240}};

int indexAt(int x, int y)
{
    return (x * 3 + y * 5) % 4;
}

int appendBytes(GifFileType *gif, const GifByteType *bytes, int count)
{
    auto *out = static_cast<std::vector<std::uint8_t> *>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

std::vector<std::uint8_t> makeGif(const GifShape &s)
{
    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out, appendBytes, &error);
    EXPECT_NE(gif, nullptr);
    EGifSetGifVersion(gif, true);
    ColorMapObject *table = GifMakeMapObject(4, kTable);
    EXPECT_EQ(EGifPutScreenDesc(
                  gif, s.screenWidth, s.screenHeight, 8, s.background, s.localTable ? nullptr : table),
        GIF_OK);
    for (const auto &[name, bytes] : s.applications) {
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, name.data());
        for (std::size_t at = 0; at < bytes.size(); at += 255)
            EGifPutExtensionBlock(
                gif, static_cast<int>(std::min<std::size_t>(255, bytes.size() - at)), &bytes[at]);
        EGifPutExtensionTrailer(gif);
    }
    for (int frame = 0; frame < s.frames; ++frame) {
        if (s.transparent >= 0) {
            const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(s.transparent)};
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
        }
        EXPECT_EQ(EGifPutImageDesc(
                      gif, s.left, s.top, s.width, s.height, s.interlaced, s.localTable ? table : nullptr),
            GIF_OK);
        std::vector<GifPixelType> line(static_cast<std::size_t>(s.width));
        constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < (s.interlaced ? 4 : 1); ++pass) {
            for (int y = s.interlaced ? kStart[pass] : 0; y < s.height; y += s.interlaced ? kStep[pass] : 1) {
                for (int x = 0; x < s.width; ++x)
                    line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(indexAt(x, y));
                EXPECT_EQ(EGifPutLine(gif, line.data(), s.width), GIF_OK);
            }
        }
    }
    GifFreeMapObject(table);
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    return out;
}

ColourValue tableColour(int index)
{
    const GifColorType &c = kTable[index];
    return composeColour(c.Red, c.Green, c.Blue);
}

// The alpha the picture shows at a pixel: its entry's in the tRNS blob, or
// its own.
int alphaAt(const Picture &p, int x, int y)
{
    if (p.layout() == PixelLayout::Rgba)
        return p.row(y)[4 * x + 3];
    const MetadataBlob *alphas = p.metadata().find("tRNS");
    if (p.layout() != PixelLayout::Indexed || !alphas)
        return 255;
    const auto index = static_cast<std::size_t>(readIndex(p.row(y), x, p.bitsPerPixel()));
    return index < alphas->bytes.size() ? alphas->bytes[index] : 255;
}

ColourValue formula(const ConversionFactors &f, ColourValue v)
{
    const ConvertedChannels c = convertChannels(f, redOf(v), greenOf(v), blueOf(v));
    return composeColour(limitChannel(c.r), limitChannel(c.g), limitChannel(c.b));
}

// A picture of smooth colours with detail, many thousands of them.
Picture photo(int width, int height)
{
    Picture p(width, height, PixelLayout::Rgb, 8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                p.mutableRow(y)[3 * x + c] = static_cast<std::uint8_t>(
                    128 + 90 * std::sin(x * 0.05 * (c + 1) + y * 0.03) + ((x * 7 + y * 13 + c) % 17));
    return p;
}

class Gif : public test::FolderTest {
protected:
    Gif() : FolderTest("velmora-gif") { }
    ~Gif() override { memory::setCeiling(0); }

    // Runs a Pillow script in the test's folder; false where it fails.
    bool runPillow(const std::string &python, const std::string &script) const
    {
        const std::string file = path("script.py");
        test::writeFile(dir / "script.py", std::vector<std::uint8_t>(script.begin(), script.end()));
        const std::string command = "cd \"" + dir.string() + "\" && " + python + " \"" + file + "\"";
        return std::system(command.c_str()) == 0;
    }
};

} // namespace

// Files Pillow writes (interlaced, transparent with a comment, grey, a small
// table) read as Pillow reads them, colour and alpha, at the depth their
// table needs; a copy keeps every pixel, the table and what travels with
// it, and reads back in Pillow alike.
TEST_F(Gif, DecodesAsPillowDecodesAndCopiesKeepEverything)
{
    const std::string python = pythonWithPillow();
    if (python.empty())
        GTEST_SKIP() << "no python3 with Pillow";
    ASSERT_TRUE(runPillow(python, R"(
from PIL import Image
rgb = Image.new("RGB", (37, 23))
rgb.putdata([((x * 9) % 256, (y * 11) % 256, (x * y) % 256) for y in range(23) for x in range(37)])
p = rgb.quantize(200)
p.save("interlaced.gif", interlace=True)
p.save("plain.gif", interlace=False)
p.save("transparent.gif", transparency=7, comment=b"made here, \xff bytes and all", interlace=False)
Image.linear_gradient("L").resize((30, 20)).save("grey.gif", interlace=False)
small = Image.new("P", (11, 5))
small.putpalette([0, 0, 0, 255, 255, 0])
small.putdata([(x + y) % 2 for y in range(5) for x in range(11)])
small.save("small.gif")
for name in ["interlaced", "plain", "transparent", "grey", "small"]:
    for f in [name + ".gif", "copy-" + name + ".gif"]:
        try:
            open(f + ".rgba", "wb").write(Image.open(f).convert("RGBA").tobytes())
        except FileNotFoundError:
            pass
)"));
    struct Case {
        const char *name;
        int bitsPerPixel;
        bool interlaced;
        bool transparent;
    };
    const Case cases[] = {{"interlaced", 8, true, false}, {"plain", 8, false, false},
        {"transparent", 8, false, true}, {"grey", 8, false, false},
        // Pillow gives a table of two entries four, as its codes need.
        {"small", 2, false, false}};
    const auto sameAsPillow = [&](const Picture &p, const std::string &rgbaFile) {
        const std::vector<std::uint8_t> rgba = test::readFile(dir / rgbaFile);
        ASSERT_EQ(rgba.size(), static_cast<std::size_t>(p.width()) * p.height() * 4);
        int wrong = 0;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                const std::uint8_t *q = &rgba[(static_cast<std::size_t>(y) * p.width() + x) * 4];
                const ColourValue v = p.pixel(x, y);
                const int alpha = alphaAt(p, x, y);
                wrong += alpha != q[3] || (alpha != 0 && v != composeColour(q[0], q[1], q[2]));
            }
        EXPECT_EQ(wrong, 0) << rgbaFile;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = path(std::string(c.name) + ".gif");
        const Picture p = readPictureFile(in);
        EXPECT_EQ(p.layout(), PixelLayout::Indexed);
        EXPECT_EQ(p.bitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(p.metadata().find("interlaced") != nullptr, c.interlaced);
        EXPECT_EQ(p.metadata().find("tRNS") != nullptr, c.transparent);
        sameAsPillow(p, std::string(c.name) + ".gif.rgba");

        convertFile(ConversionChoice{}, 0, in, path(std::string("copy-") + c.name + ".gif"));
        const Picture copy = readPictureFile(path(std::string("copy-") + c.name + ".gif"));
        EXPECT_TRUE(copy.samePixels(p));
        EXPECT_EQ(copy.metadata(), p.metadata());
    }
    ASSERT_TRUE(runPillow(python, R"(
from PIL import Image
for name in ["interlaced", "plain", "transparent", "grey", "small"]:
    open("copy-" + name + ".gif.rgba", "wb").write(Image.open("copy-" + name + ".gif").convert("RGBA").tobytes())
    assert Image.open("copy-" + name + ".gif").info.get("comment") == Image.open(name + ".gif").info.get("comment")
)"));
    for (const Case &c : cases)
        sameAsPillow(
            readPictureFile(path(std::string(c.name) + ".gif")), std::string("copy-") + c.name + ".gif.rgba");
}

// The frame lies on the screen at its offset, the rest the transparent
// index where there is one, else the background; a frame reaching beyond
// the screen grows it. The frame's own table wins, and application
// extensions other than XMP and ICC are passed over.
TEST_F(Gif, TheFrameLiesOnItsScreen)
{
    struct Case {
        const char *name;
        GifShape shape;
        int width, height, fill;
    };
    GifShape offset;
    offset.screenWidth = 20, offset.screenHeight = 15, offset.left = 5, offset.top = 4, offset.width = 9,
    offset.height = 7, offset.background = 2;
    GifShape keyed = offset;
    keyed.transparent = 3;
    keyed.interlaced = true;
    GifShape beyond = offset;
    beyond.screenWidth = 8, beyond.screenHeight = 6, beyond.localTable = true;
    beyond.applications.push_back({"NETSCAPE2.0", {1, 0, 0}});
    const Case cases[]
        = {{"offset", offset, 20, 15, 2}, {"keyed", keyed, 20, 15, 3}, {"beyond", beyond, 14, 11, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = readPictureFile(write(std::string(c.name) + ".gif", makeGif(c.shape)));
        ASSERT_EQ(p.width(), c.width);
        ASSERT_EQ(p.height(), c.height);
        ASSERT_EQ(p.bitsPerPixel(), 2);
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                const int fx = x - c.shape.left, fy = y - c.shape.top;
                const bool inFrame = fx >= 0 && fy >= 0 && fx < c.shape.width && fy < c.shape.height;
                ASSERT_EQ(readIndex(p.row(y), x, 2), inFrame ? indexAt(fx, fy) : c.fill) << x << "," << y;
                ASSERT_EQ(p.pixel(x, y), tableColour(inFrame ? indexAt(fx, fy) : c.fill));
            }
        // tRNS where there is a transparent index, the background, interlacing.
        EXPECT_EQ(p.metadata().blobs.size(), 1u + (c.shape.transparent >= 0) + c.shape.interlaced);
    }
}

// XMP (its packet without the trailer that lets readers skip it) and the
// ICC profile come back byte for byte from giflib's file and through a copy.
TEST_F(Gif, XmpAndTheProfileTravel)
{
    const std::string packet = "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        + std::string(600, 'x') + "</x:xmpmeta><?xpacket end='w'?>";
    std::vector<std::uint8_t> raw(packet.begin(), packet.end());
    raw.push_back(1);
    for (int v = 255; v >= 0; --v)
        raw.push_back(static_cast<std::uint8_t>(v));
    // Written raw: the packet's bytes read as sub-blocks up to the trailer.
    std::vector<std::uint8_t> file = makeGif(GifShape{});
    const std::vector<std::uint8_t> profile(700, 0x5A);
    GifShape withIcc;
    withIcc.applications.push_back({"ICCRGBG1012", profile});
    file = makeGif(withIcc);
    std::vector<std::uint8_t> xmpExtension = {0x21, 0xFF, 11};
    xmpExtension.insert(xmpExtension.end(), {'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P'});
    xmpExtension.insert(xmpExtension.end(), raw.begin(), raw.end());
    xmpExtension.push_back(0);
    // After the screen and its 4-entry table.
    file.insert(file.begin() + 13 + 12, xmpExtension.begin(), xmpExtension.end());
    const std::string in = write("meta.gif", file);
    const Picture p = readPictureFile(in);
    ASSERT_NE(p.metadata().find(kXmpBlobName), nullptr);
    EXPECT_EQ(
        p.metadata().find(kXmpBlobName)->bytes, std::vector<std::uint8_t>(packet.begin(), packet.end()));
    ASSERT_NE(p.metadata().find(kIccBlobName), nullptr);
    EXPECT_EQ(p.metadata().find(kIccBlobName)->bytes, profile);

    convertFile(ConversionChoice{}, 0, in, path("copy.gif"));
    const Picture back = readPictureFile(path("copy.gif"));
    EXPECT_EQ(back.metadata(), p.metadata());
    EXPECT_TRUE(back.samePixels(p));
}

// Stripping everything leaves out comments and XMP, and keeps what codes
// the pixels: the transparent index, the background, interlacing, and the
// colour profile.
TEST_F(Gif, StrippingKeepsWhatCodesThePixels)
{
    GifShape shape;
    shape.transparent = 2;
    shape.interlaced = true;
    shape.applications.push_back({"ICCRGBG1012", std::vector<std::uint8_t>(300, 7)});
    const std::string in = write("in.gif", makeGif(shape));
    Picture p = readPictureFile(in);
    Metadata m = p.metadata();
    m.blobs.push_back({"comment", {'h', 'i'}});
    m.blobs.push_back({kXmpBlobName, {'<', 'x', '/', '>'}});
    p.setMetadata(m);
    savePicture(p, path("full.gif"));
    convertFile(
        ConversionChoice{}, 0, path("full.gif"), path("stripped.gif"), SaveChoice{"", {0, StripMetadata::All}});
    const Picture stripped = readPictureFile(path("stripped.gif"));
    std::vector<std::string> kept;
    for (const MetadataBlob &blob : stripped.metadata().blobs)
        kept.push_back(blob.name);
    EXPECT_EQ(kept, (std::vector<std::string>{"tRNS", "background", "interlaced", "ICCProfile"}));
    EXPECT_TRUE(stripped.samePixels(p));
}

// A converted GIF keeps its indices, table size, transparent index and
// interlacing, and each pixel shows the formula's colour, once and twice,
// through the batch tool and the window's action alike; restore gives the
// loaded picture back.
TEST_F(Gif, AConversionGivesEveryPixelTheFormulasColour)
{
    GifShape shape;
    shape.transparent = 1;
    shape.interlaced = true;
    shape.screenWidth = shape.width = 30;
    shape.screenHeight = shape.height = 21;
    const std::string in = write("in.gif", makeGif(shape));
    const Picture loaded = readPictureFile(in);
    PictureSlots held;
    loadIntoSlots(held, loaded);
    Settings s;
    Picture expected = relaid(loaded, PixelLayout::Rgb);
    for (int times = 1; times <= 2; ++times) {
        SCOPED_TRACE(times);
        colourConversion(s, held);
        const ConversionFactors f = conversionFactors(ConversionChoice{});
        convertFile(ConversionChoice{}, times, in, path("out.gif"));
        const Picture batch = readPictureFile(path("out.gif"));
        for (const Picture *got : {static_cast<const Picture *>(&held.working), &batch}) {
            ASSERT_EQ(got->layout(), PixelLayout::Indexed);
            EXPECT_EQ(got->palette().size(), loaded.palette().size());
            EXPECT_EQ(got->metadata(), loaded.metadata());
            for (int y = 0; y < loaded.height(); ++y)
                for (int x = 0; x < loaded.width(); ++x) {
                    ASSERT_EQ(readIndex(got->row(y), x, 2), readIndex(loaded.row(y), x, 2));
                    ASSERT_EQ(got->pixel(x, y), formula(f, expected.pixel(x, y))) << x << "," << y;
                }
        }
        EXPECT_NE(held.working.palette(), loaded.palette());
        for (int y = 0; y < loaded.height(); ++y)
            for (int x = 0; x < loaded.width(); ++x)
                expected.setPixel(x, y, held.working.pixel(x, y));
    }
    restoreSlots(held);
    EXPECT_TRUE(held.working.samePixels(loaded));
}

// A colour picture of at most 256 colours (255 and transparency) saves
// exactly, alpha under 128 as the transparent index; one of more colours
// gets, at every pixel, the nearest entry of the table the file holds; a
// palette whose alphas GIF cannot hold goes the colour way.
TEST_F(Gif, ColourPicturesGoIntoATable)
{
    Picture few(40, 30, PixelLayout::Rgba, 8);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t *px = few.mutableRow(y) + 4 * x;
            const int k = (x * 7 + y * 3) % 255; // 255 colours
            px[0] = static_cast<std::uint8_t>(k), px[1] = static_cast<std::uint8_t>(255 - k);
            px[2] = static_cast<std::uint8_t>(k * 3), px[3] = (x + y) % 9 == 0 ? 40 : 255;
        }
    Picture opaque256 = relaid(few, PixelLayout::Rgb);
    opaque256.mutableRow(0)[0] = 1; // a 256th colour
    Picture paletteAlphas(6, 2, 8);
    paletteAlphas.setPalette({composeColour(1, 2, 3), composeColour(200, 100, 0), composeColour(9, 9, 9)});
    for (int x = 0; x < 6; ++x)
        writeIndex(paletteAlphas.mutableRow(1), x, 8, x % 3);
    Metadata png;
    png.format = "png";
    png.blobs.push_back({"tRNS", {255, 0, 100}});
    paletteAlphas.setMetadata(png);

    for (const Picture *exact : {&few, &opaque256, &paletteAlphas}) {
        savePicture(*exact, path("exact.gif"));
        const Picture back = readPictureFile(path("exact.gif"));
        ASSERT_EQ(back.layout(), PixelLayout::Indexed);
        for (int y = 0; y < exact->height(); ++y)
            for (int x = 0; x < exact->width(); ++x) {
                const int alpha = alphaAt(*exact, x, y) < 128 ? 0 : 255;
                ASSERT_EQ(alphaAt(back, x, y), alpha) << x << "," << y;
                if (alpha) {
                    ASSERT_EQ(back.pixel(x, y), exact->pixel(x, y)) << x << "," << y;
                }
            }
    }

    const Picture many = photo(160, 120);
    savePicture(many, path("many.gif"));
    const Picture back = readPictureFile(path("many.gif"));
    ASSERT_EQ(back.palette().size(), 256u);
    double error = 0;
    for (int y = 0; y < many.height(); ++y)
        for (int x = 0; x < many.width(); ++x) {
            const ColourValue want = back.palette()[static_cast<std::size_t>(
                nearestPaletteIndex(back.palette(), many.pixel(x, y)))];
            ASSERT_EQ(back.pixel(x, y), want) << x << "," << y;
            const ColourValue got = back.pixel(x, y), was = many.pixel(x, y);
            error += std::abs(redOf(got) - redOf(was)) + std::abs(greenOf(got) - greenOf(was))
                + std::abs(blueOf(got) - blueOf(was));
        }
    EXPECT_LT(error / (3.0 * many.width() * many.height()), 10.0) << "a table that fits the colours badly";
}

// A file of two pictures is refused as animated, naming the reason, as an
// animated WebP is; a version GIF does not know, a file with no picture and
// lying sizes name theirs.
TEST_F(Gif, AnimatedAndLyingFilesAreRefusedWithTheirReason)
{
    GifShape twice;
    twice.frames = 2;
    EXPECT_EQ(refusal(write("animated.gif", makeGif(twice)), InvalidPicture::Kind::Unsupported),
        "GIF 画像には対応していません (an animated picture)");

    std::vector<std::uint8_t> version = makeGif(GifShape{});
    version[4] = '0';
    EXPECT_EQ(refusal(write("version.gif", version), InvalidPicture::Kind::Damaged),
        "GIF 画像が無効です (an unknown version after its GIF signature)");

    std::vector<std::uint8_t> empty = makeGif(GifShape{});
    empty.resize(13 + 12);
    empty.push_back(0x3B);
    EXPECT_EQ(
        refusal(write("empty.gif", empty), InvalidPicture::Kind::Damaged), "GIF 画像が無効です (no picture)");

    // 65535 x 65535 claimed in a few bytes: refused before anything is held.
    GifShape huge;
    huge.screenWidth = huge.screenHeight = 65535;
    EXPECT_THROW(readPictureFile(write("huge.gif", makeGif(huge))), PictureTooLarge);
    // A screen within the pixel limit but beyond a small ceiling.
    GifShape wide;
    wide.screenWidth = wide.screenHeight = 4000;
    const std::string big = write("big.gif", makeGif(wide));
    memory::setCeiling(memory::held() + (1 << 20));
    EXPECT_THROW(readPictureFile(big), MemoryCeilingExceeded);
    memory::setCeiling(0);
    EXPECT_EQ(readPictureFile(big).width(), 4000);
}

// A file cut anywhere: no crash; refused as damaged before the picture,
// loaded with a warning naming the missing rows once its rows are cut, the
// same from a file and from a stream.
TEST_F(Gif, CutFilesAtEveryPosition)
{
    GifShape shape;
    shape.screenWidth = shape.width = 40;
    shape.screenHeight = shape.height = 30;
    shape.transparent = 2;
    const std::vector<std::uint8_t> whole = makeGif(shape);
    const Picture full = readPictureFile(write("whole.gif", whole));
    int loadedWithWarning = 0;
    for (std::size_t size = 1; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        std::string fromFile, fromStream;
        Picture p;
        try {
            Warnings warnings;
            p = readPictureFile(write("cut.gif", cut), &warnings);
            for (const std::string &w : warnings.all())
                fromFile += w;
        } catch (const InvalidPicture &e) {
            EXPECT_EQ(e.kind(), InvalidPicture::Kind::Damaged);
            fromFile = std::string("refused: ") + e.what();
        } catch (const Error &e) {
            // Fewer bytes than a BMP or the signature needs.
            fromFile = std::string("refused: ") + e.what();
        }
        if (size >= 6) {
            try {
                const std::unique_ptr<PictureReader> reader
                    = kGifCodec.openReader(std::make_unique<test::StreamedBytes>(cut));
                const Picture q = reader->readWhole();
                for (const std::string &w : reader->warnings().all())
                    fromStream += w;
                EXPECT_TRUE(q.samePixels(p));
            } catch (const InvalidPicture &e) {
                fromStream = std::string("refused: ") + e.what();
            }
            EXPECT_EQ(fromStream, fromFile);
        }
        if (!p.isEmpty() && !fromFile.empty()) {
            ++loadedWithWarning;
            // Rows decoded keep their pixels; the rest show the transparent index.
            for (int y = 0; y < p.height(); ++y)
                for (int x = 0; x < p.width(); ++x) {
                    const int index = readIndex(p.row(y), x, p.bitsPerPixel());
                    ASSERT_TRUE(index == readIndex(full.row(y), x, full.bitsPerPixel()) || index == 2);
                }
        }
    }
    EXPECT_GT(loadedWithWarning, 10);
}

// A name ending in .gif writes a GIF, whatever the picture came from.
TEST_F(Gif, AGifNameWritesAGif)
{
    Picture made(5, 4, PixelLayout::Rgb, 8);
    made.setPixel(2, 1, composeColour(10, 20, 30));
    savePicture(made, path("x.gif"));
    const std::vector<std::uint8_t> bytes = test::readFile(dir / "x.gif");
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
    const Picture back = readPictureFile(path("x.gif"));
    EXPECT_EQ(back.metadata().format, "gif");
    EXPECT_EQ(back.pixel(2, 1), composeColour(10, 20, 30));
    EXPECT_EQ(back.pixel(0, 0), composeColour(0, 0, 0));

    savePicture(made, path("made.png"));
    convertFile(ConversionChoice{}, 1, path("made.png"), path("converted.gif"));
    EXPECT_EQ(readPictureInfo(path("converted.gif")).format, "gif");
}
