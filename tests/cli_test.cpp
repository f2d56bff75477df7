// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bmp_builder.h"
#include "cli/cli.h"
#include "actions/complement.h"
#include "actions/conversion_action.h"
#include "picture/bmp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("velmora-cli-test-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        Picture p(5, 3, 24);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                p.setPixel(x, y, composeColour(40 * x, 90 * y, 200 - 30 * x));
        p.setResolution(2835, 2835);
        input = p;
        writeBmpFile(p, path("in.bmp"));
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string &name) const { return (dir / name).string(); }

    int run(const std::vector<std::string> &args)
    {
        out.str("");
        err.str("");
        return cli::run(args, out, err, false);
    }

    std::string fileText(const std::string &name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir;
    Picture input;
    std::ostringstream out, err;
};

} // namespace

TEST_F(CliTest, ConvertDoesWhatTheWindowDoes)
{
    ASSERT_EQ(run({"convert", "--opposite", "$FF,x10, 3", "--transparency=30", "--times", "2", path("in.bmp"),
                  path("out.bmp")}),
        cli::kSuccess)
        << err.str();

    Settings s;
    s.edit(7) = "$FF";
    s.edit(6) = "x10";
    s.edit(4) = " 3";
    s.edit(5) = "30";
    PictureSlots slots{input, input, input};
    complementCalculation(s);
    colourConversion(s, slots);
    colourConversion(s, slots);

    const Picture result = readBmpFile(path("out.bmp"));
    EXPECT_TRUE(result.samePixels(slots.working));
    EXPECT_EQ(result.xPixelsPerMetre(), 2835);
    EXPECT_EQ(out.str(),
        "transparent colour " + s.edit(1) + "," + s.edit(2) + "," + s.edit(3) + "\nconverted opposite colour "
            + s.edit(8) + "," + s.edit(9) + "," + s.edit(10) + "\n");
}

// The tool converts plain files a band of rows at a time; every format,
// row order and band split must give the file the window would save.
TEST_F(CliTest, EveryFileComesOutAsTheWindowWouldSaveIt)
{
    auto picture = [](int width, int height, int bits) {
        Picture p(width, height, bits);
        if (bits == 16)
            p.setMasks({0xF800, 0x07E0, 0x001F});
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                p.setPixel(x, y, composeColour((x * 7 + y) % 256, (x + y * 5) % 256, (x * y) % 256));
        p.setResolution(3780, 3780);
        return p;
    };
    auto topDown = [](const Picture &p) { // the same picture with its rows stored top first
        test::BmpBuilder b;
        b.width = p.width();
        b.height = -p.height();
        for (int y = 0; y < p.height(); ++y)
            b.pixels.insert(b.pixels.end(), p.row(y), p.row(y) + p.stride());
        return b.build();
    };
    auto runLength = [] {
        test::BmpBuilder b;
        b.width = 4;
        b.height = 2;
        b.bitsPerPixel = 8;
        b.compression = 1;
        b.palette = {0x102030, 0x405060, 0x708090};
        b.coloursUsed = 3;
        b.pixels = {4, 1, 0, 0, 2, 2, 2, 0, 0, 1};
        return b.build();
    };
    struct Case {
        const char *name;
        std::vector<std::uint8_t> file;
        std::vector<std::string> options;
    };
    const Picture wide = picture(20000, 150, 24); // several bands, the last one short
    const Case cases[] = {
        {"24 bits in several bands", encodeBmp(wide), {}},
        {"24 bits top-down in several bands", topDown(wide), {"--times", "2"}},
        {"1 bit", encodeBmp(picture(13, 5, 1)), {}},
        {"4 bits", encodeBmp(picture(13, 5, 4)), {"--times", "2"}},
        {"8 bits", encodeBmp(picture(13, 5, 8)), {}},
        {"16 bits", encodeBmp(picture(13, 5, 16)), {}},
        {"32 bits", encodeBmp(picture(13, 5, 32)), {"--opposite", "10,200,30"}},
        {"no conversion", encodeBmp(picture(13, 5, 24)), {"--times", "0"}},
        {"run-length encoded", runLength(), {}},
        {"entries outside 0-255", encodeBmp(picture(13, 5, 24)), {"--opposite", "300,-5,0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream f(path("case.bmp"), std::ios::binary | std::ios::trunc);
            f.write(
                reinterpret_cast<const char *>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
        }
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(path("case.bmp"));
        args.push_back(path("case-out.bmp"));
        ASSERT_EQ(run(args), cli::kSuccess) << err.str();

        Settings s;
        long long times = 1;
        for (std::size_t i = 0; i + 1 < c.options.size(); i += 2) {
            if (c.options[i] == "--times")
                times = std::stoll(c.options[i + 1]);
            if (c.options[i] == "--opposite") {
                std::istringstream parts(c.options[i + 1]);
                std::getline(parts, s.edit(7), ',');
                std::getline(parts, s.edit(6), ',');
                std::getline(parts, s.edit(4));
            }
        }
        const Picture loaded = decodeBmp(c.file);
        PictureSlots slots{loaded, loaded, loaded};
        complementCalculation(s);
        for (long long i = 0; i < times; ++i)
            colourConversion(s, slots);
        const std::vector<std::uint8_t> expected = encodeBmp(slots.working);
        const std::string saved = fileText("case-out.bmp");
        EXPECT_TRUE(std::vector<std::uint8_t>(saved.begin(), saved.end()) == expected);
        EXPECT_EQ(out.str(),
            "transparent colour " + s.edit(1) + "," + s.edit(2) + "," + s.edit(3)
                + "\nconverted opposite colour " + s.edit(8) + "," + s.edit(9) + "," + s.edit(10) + "\n");
    }
}

TEST_F(CliTest, FailuresPrintTheWindowsMessageAndLeaveTheOutputAlone)
{
    struct Case {
        std::vector<std::string> options;
        const char *message;
    };
    const Case cases[] = {
        {{"--opposite", "12 ,0,0"}, "''12 '' は整数ではありません.\n"},
        {{"--transparency", ""}, "'''' は整数ではありません.\n"},
        {{"--opposite", "255,255,255"}, "不正な浮動小数点数演算命令.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        {
            std::ofstream keep(path("out.bmp"), std::ios::binary | std::ios::trunc);
            keep << "precious";
        }
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(path("in.bmp"));
        args.push_back(path("out.bmp"));
        EXPECT_EQ(run(args), cli::kFileFailed);
        EXPECT_EQ(err.str(), c.message);
        EXPECT_EQ(fileText("out.bmp"), "precious");
    }
    EXPECT_EQ(run({"convert", path("missing.bmp"), path("out.bmp")}), cli::kFileFailed);
    EXPECT_EQ(err.str().rfind("ファイル " + path("missing.bmp") + " は開けません。 ", 0), 0u) << err.str();
}

TEST_F(CliTest, BatchReportsABadFileAndDoesTheRest)
{
    fs::create_directories(dir / "results");
    fs::copy_file(path("in.bmp"), path("second.bmp"));
    {
        std::ofstream bad(path("bad.bmp"), std::ios::binary);
        bad << "not a picture";
    }
    EXPECT_EQ(run({"convert", "-o", path("results"), path("in.bmp"), path("bad.bmp"), path("second.bmp")}),
        cli::kFileFailed);
    EXPECT_EQ(out.str(), "converted 2 of 3 files, 1 failed\n");
    EXPECT_EQ(err.str(), path("bad.bmp") + ": ビットマップ画像が無効です.\n");
    EXPECT_TRUE(fs::exists(dir / "results" / "in.bmp"));
    EXPECT_TRUE(fs::exists(dir / "results" / "second.bmp"));
    EXPECT_FALSE(fs::exists(dir / "results" / "bad.bmp"));
}

TEST_F(CliTest, CommandLineMistakesAreUsageErrors)
{
    fs::create_directories(dir / "a");
    fs::copy_file(path("in.bmp"), dir / "a" / "in.bmp");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"convert", path("in.bmp")},
        {"convert", "--opposite", "1,2", path("in.bmp"), path("out.bmp")},
        {"convert", "--times", "-1", path("in.bmp"), path("out.bmp")},
        {"convert", "--times"},
        {"convert", "--colour", "1", path("in.bmp"), path("out.bmp")},
        {"convert", "-o", path("nowhere"), path("in.bmp")},
        {"convert", "-o", path("a"), path("in.bmp"), (dir / "a" / "in.bmp").string()},
        {"info"},
        {"copy", path("in.bmp")},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(run(args), cli::kUsageError);
        EXPECT_NE(err.str().find("velmora-cli --help"), std::string::npos);
    }
    EXPECT_EQ(run({"--help"}), cli::kSuccess);
    for (const char *documented :
        {"--opposite", "--transparency", "--times", "-o", "Exit status", "copy", "info"})
        EXPECT_NE(out.str().find(documented), std::string::npos) << documented;
}

TEST_F(CliTest, CopyAndInfo)
{
    ASSERT_EQ(run({"copy", path("in.bmp"), path("copy.bmp")}), cli::kSuccess);
    EXPECT_EQ(fileText("copy.bmp"), fileText("in.bmp"));

    ASSERT_EQ(run({"info", path("in.bmp")}), cli::kSuccess);
    EXPECT_EQ(out.str(),
        "{\"file\":\"" + path("in.bmp")
            + "\",\"width\":5,\"height\":3,\"bitsPerPixel\":24,\"compression\":\"none\","
              "\"colourTableSize\":0,\"masks\":null,\"xPixelsPerMetre\":2835,"
              "\"yPixelsPerMetre\":2835}\n");
}
