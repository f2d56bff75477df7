// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "actions/complement.h"
#include "actions/conversion_action.h"
#include "actions/file_conversion.h"
#include "bmp_builder.h"
#include "cli/cli.h"
#include "codecs/bmp.h"
#include "codecs/formats.h"
#include "test_files.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>

#ifndef _WIN32
#include <csignal>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#endif

using namespace velmora;
using velmora::test::runTool;
using velmora::test::ToolRun;
namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// The tool's messages are Japanese unless the locale asks for another
// language: the runs of the tool have the C locale, whatever the caller's.
class CLocale : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("LC_ALL", "C", 1);
        unsetenv("LANGUAGE");
    }
};
[[maybe_unused]] ::testing::Environment *const cLocale = ::testing::AddGlobalTestEnvironment(new CLocale);
#endif

// A few bytes of run-length data claiming a picture of 400 MB.
[[maybe_unused]] std::vector<std::uint8_t> hugeRunLengthFile()
{
    test::BmpBuilder b;
    b.width = b.height = 20000;
    b.bitsPerPixel = 8;
    b.compression = 1;
    b.palette = {0x336699};
    b.coloursUsed = 1;
    b.pixels = {2, 0, 0, 1};
    return b.build();
}

// Limits the address space of the program runTool starts to bytes.
std::function<void()> addressSpaceLimit([[maybe_unused]] std::uint64_t bytes)
{
#ifdef _WIN32
    return {};
#else
    return [bytes] {
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        ::setrlimit(RLIMIT_AS, &limit);
    };
#endif
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = test::freshFolder("velmora-cli-test");
        Picture p(5, 3, 24);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                p.setPixel(x, y, composeColour(40 * x, 90 * y, 200 - 30 * x));
        p.setResolution(2835, 2835);
        input = p;
        writeBmpFile(p, path("in.bmp"));
    }
    void TearDown() override { fs::remove_all(dir); }

    // UTF-8, as the program takes it.
    std::string path(const std::string &name) const { return test::textOf(dir / test::pathOf(name)); }
    // The path of a name already written as JSON holds it, in JSON: Windows
    // paths have backslashes.
    std::string jsonPath(const std::string &jsonName) const
    {
        std::string json;
        for (const char c : path(""))
            json += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return json + jsonName;
    }

    // A failure's message as the tool prints it: its name, the file it is
    // about, then the window's message.
    static std::string failure(const std::string &file, const std::string &message)
    {
        return "velmora-cli: '" + file + "': " + message;
    }

    int run(const std::vector<std::string> &args)
    {
        out.str("");
        err.str("");
        return cli::run(args, out, err, false);
    }

    std::string fileText(const std::string &name) const
    {
        std::ifstream in(dir / test::pathOf(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void writeBytes(const std::string &name, const std::vector<std::uint8_t> &bytes) const
    {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::vector<std::string> listing(const std::string &folder = ".") const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir / folder))
            names.push_back(test::textOf(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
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
    s.oppositeRed = "$FF";
    s.oppositeGreen = "x10";
    s.oppositeBlue = " 3";
    s.transparency = "30";
    PictureSlots slots{input, input, input};
    complementCalculation(s);
    colourConversion(s, slots);
    colourConversion(s, slots);

    const Picture result = readBmpFile(path("out.bmp"));
    EXPECT_TRUE(result.samePixels(slots.working));
    EXPECT_EQ(result.xPixelsPerMetre(), 2835);
    EXPECT_EQ(out.str(),
        "透明色 " + s.transparentRed + "," + s.transparentGreen + "," + s.transparentBlue
            + "\n反対色の変換色 " + s.convertedOppositeRed + "," + s.convertedOppositeGreen + ","
            + s.convertedOppositeBlue + "\n");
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
    // Rows longer than a band go in pieces; the last piece is shorter, and
    // at 1 bit it ends inside a byte.
    const Picture longRows = picture(1400001, 3, 24);
    const Picture longBits = picture(33555435, 1, 1);
    const Case cases[] = {
        {"24 bits in several bands", encodeBmp(wide), {}},
        {"24 bits top-down in several bands", topDown(wide), {"--times", "2"}},
        {"24-bit rows in pieces", encodeBmp(longRows), {}},
        {"24-bit rows top-down in pieces", topDown(longRows), {"--times", "2"}},
        {"1-bit row in pieces", encodeBmp(longBits), {}},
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
            std::ofstream f(dir / "case.bmp", std::ios::binary | std::ios::trunc);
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
                std::getline(parts, s.oppositeRed, ',');
                std::getline(parts, s.oppositeGreen, ',');
                std::getline(parts, s.oppositeBlue);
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
            "透明色 " + s.transparentRed + "," + s.transparentGreen + "," + s.transparentBlue
                + "\n反対色の変換色 " + s.convertedOppositeRed + "," + s.convertedOppositeGreen + ","
                + s.convertedOppositeBlue + "\n");
    }
}

TEST_F(CliTest, FailuresPrintTheWindowsMessageAndLeaveTheOutputAlone)
{
    struct Case {
        std::vector<std::string> options;
        const char *message;
    };
    const Case cases[] = {
        {{"--opposite", "255,255,255"}, "不正な浮動小数点数演算命令.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        {
            std::ofstream keep(dir / "out.bmp", std::ios::binary | std::ios::trunc);
            keep << "precious";
        }
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(path("in.bmp"));
        args.push_back(path("out.bmp"));
        EXPECT_EQ(run(args), cli::kFileFailed);
        EXPECT_EQ(err.str(), failure(path("in.bmp"), c.message));
        EXPECT_EQ(fileText("out.bmp"), "precious");
    }
    // The line names the file once, before the system's reason.
    EXPECT_EQ(run({"convert", path("missing.bmp"), path("out.bmp")}), cli::kFileFailed);
    test::expectMessage(err.str(), failure(path("missing.bmp"), "開けません: "), ENOENT, ".\n");
}

// A value an entry could not take is a mistake on the command line, said
// as such before any file is touched.
TEST_F(CliTest, MalformedValuesAreUsageErrors)
{
    for (const std::vector<std::string> &options : {std::vector<std::string>{"--opposite", "12 ,0,0"},
             {"--opposite", "0,,0"}, {"--transparency", ""}, {"--transparency=5%"}}) {
        SCOPED_TRACE(::testing::PrintToString(options));
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {path("in.bmp"), path("out.bmp")});
        EXPECT_EQ(run(args), cli::kUsageError);
        const std::string option = options[0].substr(0, options[0].find('='));
        EXPECT_EQ(err.str().rfind("velmora-cli: " + option + " の値は整数", 0), 0u) << err.str();
        EXPECT_FALSE(fs::exists(dir / "out.bmp"));
    }
}

TEST_F(CliTest, BatchReportsABadFileAndDoesTheRest)
{
    fs::create_directories(dir / "results");
    fs::copy_file(dir / "in.bmp", dir / "second.bmp");
    {
        std::ofstream bad(dir / "bad.bmp", std::ios::binary);
        bad << "not a picture";
    }
    EXPECT_EQ(run({"convert", "-o", path("results"), path("in.bmp"), path("bad.bmp"), path("second.bmp")}),
        cli::kFileFailed);
    EXPECT_EQ(out.str(), "3 個のファイルのうち 2 個を変換し、1 個は失敗しました\n");
    EXPECT_EQ(err.str(),
        failure(path("bad.bmp"), "Velmora が読める形式 (BMP・PNG・JPEG・WebP・TIFF) のファイルではありません.\n"));
    EXPECT_TRUE(fs::exists(dir / "results" / "in.bmp"));
    EXPECT_TRUE(fs::exists(dir / "results" / "second.bmp"));
    EXPECT_FALSE(fs::exists(dir / "results" / "bad.bmp"));
}

TEST_F(CliTest, CommandLineMistakesAreUsageErrors)
{
    fs::create_directories(dir / "a");
    fs::copy_file(dir / "in.bmp", dir / "a" / "in.bmp");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"convert", path("in.bmp")},
        {"convert", "--opposite", "1,2", path("in.bmp"), path("out.bmp")},
        {"convert", "--times", "-1", path("in.bmp"), path("out.bmp")},
        {"convert", "--times"},
        {"convert", "--colour", "1", path("in.bmp"), path("out.bmp")},
        {"convert", "-o", path("nowhere"), path("in.bmp")},
        {"convert", "-o", path("a"), path("in.bmp"), path("a/in.bmp")},
        {"convert", "-o", path("a"), "-"},
        {"info"},
        {"copy", path("in.bmp")},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(run(args), cli::kUsageError);
        EXPECT_NE(err.str().find("velmora-cli --help"), std::string::npos);
    }
    // Each command's parser names the option that lacks its value, or the
    // one it does not know, in the same words.
    const std::vector<std::pair<std::vector<std::string>, std::string>> named = {
        {{"convert", "--times"}, "--times には値が必要です"},
        {{"convert", path("in.bmp"), "--format"}, "--format には値が必要です"},
        {{"copy", path("in.bmp"), "--quality"}, "--quality には値が必要です"},
        {{"convert", "--colour", "1"}, "不明なオプション '--colour'"},
        {{"info", "-x"}, "不明なオプション '-x'"},
    };
    for (const auto &[args, message] : named) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(run(args), cli::kUsageError);
        EXPECT_NE(err.str().find("velmora-cli: " + message + "\n"), std::string::npos) << err.str();
    }
    EXPECT_EQ(run({"--help"}), cli::kSuccess);
    for (const char *documented :
        {"--opposite", "--transparency", "--times", "-o", "--format", "--quality", "--version",
            "終了ステータス", "copy", "info", "バグの報告先: https://", "ホームページ: https://"})
        EXPECT_NE(out.str().find(documented), std::string::npos) << documented;
}

// --version and -V print the name and version alone, whatever else is on
// the command line, as GNU programs do.
TEST_F(CliTest, VersionNamesTheToolAndItsVersion)
{
    ASSERT_EQ(run({"--version"}), cli::kSuccess);
    const std::string version = out.str();
    EXPECT_TRUE(std::regex_match(version, std::regex("velmora-cli [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version;
    for (const std::vector<std::string> &args :
        {std::vector<std::string>{"-V"}, {"convert", "--version", "nothing.bmp"}, {"info", "--version"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(run(args), cli::kSuccess);
        EXPECT_EQ(out.str(), version);
        EXPECT_EQ(err.str(), "");
    }
}

// A picture is not written to a terminal nor waited for on one; a file
// named on the command line goes through whatever the terminals are.
TEST_F(CliTest, PicturesStayOffTerminals)
{
    const cli::Terminals terminals{true, true, false, false};
    struct Case {
        std::vector<std::string> args;
        const char *refusal; // empty for a run that succeeds
    };
    const Case cases[] = {
        {{"convert", path("in.bmp"), "-"}, "端末には画像を書き出しません"},
        {{"copy", path("in.bmp"), "-"}, "端末には画像を書き出しません"},
        {{"convert", "-", path("out.bmp")}, "端末からは画像を読み込みません"},
        {{"info", "-"}, "端末からは画像を読み込みません"},
        {{"convert", path("in.bmp"), path("out.bmp")}, ""},
        {{"info", path("in.bmp")}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        out.str("");
        err.str("");
        if (*c.refusal) {
            EXPECT_EQ(cli::run(c.args, out, err, terminals), cli::kUsageError);
            EXPECT_EQ(err.str().rfind(std::string("velmora-cli: ") + c.refusal, 0), 0u) << err.str();
            EXPECT_EQ(out.str(), "");
        } else {
            EXPECT_EQ(cli::run(c.args, out, err, terminals), cli::kSuccess) << err.str();
        }
    }
}

// A batch draws its progress on a terminal's standard error, each state over
// the last: with escape sequences, or where the terminal takes none, with
// blanks; a failure's message gets a line of its own; a name's control
// characters are shown, not sent.
TEST_F(CliTest, ProgressSuitsTheTerminal)
{
    fs::create_directories(dir / "results");
    const std::string odd = "odd\x1B[2J.bmp";
    for (const bool escapes : {true, false}) {
        SCOPED_TRACE(escapes ? "escape sequences" : "TERM=dumb");
        fs::remove_all(dir / "results");
        fs::create_directories(dir / "results");
        out.str("");
        err.str("");
        EXPECT_EQ(cli::run({"convert", "-o", path("results"), path("in.bmp"), path(odd)}, out, err,
                      cli::Terminals{false, false, true, escapes}),
            cli::kFileFailed);
        const std::string shown = err.str();
        EXPECT_EQ(shown.find("\x1B[2J"), std::string::npos)
            << "a name's control characters reached the terminal";
        EXPECT_NE(shown.find("odd\\x1B[2J.bmp"), std::string::npos) << shown;
        EXPECT_NE(shown.find("[2/2] '"), std::string::npos) << shown;
        EXPECT_EQ(shown.find('\x1B') != std::string::npos, escapes) << shown;
        if (!escapes) { // a progress line overwritten with blanks
            EXPECT_TRUE(std::regex_search(shown, std::regex("\r {10,}\r"))) << shown;
        }
    }
}

TEST_F(CliTest, CopyAndInfo)
{
    ASSERT_EQ(run({"copy", path("in.bmp"), path("copy.bmp")}), cli::kSuccess);
    EXPECT_EQ(fileText("copy.bmp"), fileText("in.bmp"));

    ASSERT_EQ(run({"info", path("in.bmp")}), cli::kSuccess);
    EXPECT_EQ(out.str(),
        "{\"file\":\"" + jsonPath("in.bmp")
            + "\",\"width\":5,\"height\":3,\"bitsPerPixel\":24,\"compression\":\"none\","
              "\"colourTableSize\":0,\"masks\":null,\"xPixelsPerMetre\":2835,"
              "\"yPixelsPerMetre\":2835}\n");
}

// Names outside ASCII reach the program, its files and its output intact,
// whatever the system's own narrow encoding: on Windows the arguments come
// as UTF-16 and the files are opened by their UTF-16 names.
TEST_F(CliTest, JapaneseNamesGoThroughTheProgram)
{
    ASSERT_EQ(run({"convert", path("in.bmp"), path("expected.bmp")}), cli::kSuccess);
    const std::string report = out.str();
    fs::copy_file(dir / "in.bmp", dir / test::pathOf("写真.bmp"));
    fs::create_directory(dir / test::pathOf("結果"));

    ToolRun r = runTool({"convert", path("写真.bmp"), path("結果.bmp")});
    EXPECT_EQ(r.status, cli::kSuccess) << r.err;
    EXPECT_EQ(r.out, report);
    EXPECT_EQ(fileText("結果.bmp"), fileText("expected.bmp"));

    r = runTool({"convert", "-o", path("結果"), path("写真.bmp")});
    EXPECT_EQ(r.status, cli::kSuccess) << r.err;
    EXPECT_EQ(fileText("結果/写真.bmp"), fileText("expected.bmp"));

    r = runTool({"info", path("写真.bmp")});
    EXPECT_EQ(r.status, cli::kSuccess) << r.err;
    ASSERT_EQ(run({"info", path("in.bmp")}), cli::kSuccess);
    EXPECT_EQ(
        r.out, "{\"file\":\"" + jsonPath("写真.bmp") + out.str().substr(out.str().find("\",\"width\"")));

    r = runTool({"info", path("無い.bmp")});
    EXPECT_EQ(r.status, cli::kFileFailed);
    EXPECT_EQ(r.err.rfind(failure(path("無い.bmp"), "開けません: "), 0), 0u) << r.err;
}

#ifndef _WIN32
// The tool speaks Japanese in the C locale and where Japanese is asked for,
// a catalogue's language where one is asked for before Japanese, English
// for any other; a tool built without catalogues speaks Japanese always.
// (Windows takes the language from the user's settings, not from these.)
TEST_F(CliTest, TheLanguageFollowsTheLocale)
{
#ifdef VELMORA_CATALOGUES
    const bool english = true;
#else
    const bool english = false;
#endif
    struct Case {
        std::vector<std::pair<const char *, const char *>> environment;
        bool speaksEnglish;
    };
    const Case cases[] = {
        {{}, false},
        {{{"LANG", "C"}}, false},
        {{{"LANG", "C.UTF-8"}}, false},
        {{{"LANG", "ja_JP.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}}, english},
        {{{"LANG", "en_GB.UTF-8"}}, english},
        {{{"LANG", "fr_FR.UTF-8"}}, english},
        {{{"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "fr:ja"}}, false},
        {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "en:ja"}}, english},
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "C"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "ja_JP.UTF-8"}}, false},
        {{{"LANG", "C"}, {"LC_MESSAGES", "en_US.UTF-8"}}, english},
    };
    const std::string missing = path("無い.bmp");
    for (const Case &c : cases) {
        std::string shown;
        for (const auto &[name, value] : c.environment)
            shown += std::string(name) + "=" + value + " ";
        const auto inLocale = [&c] {
            for (const char *name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
                unsetenv(name);
            for (const auto &[name, value] : c.environment)
                setenv(name, value, 1);
        };
        // A core message, the tool's own usage error and its help.
        const ToolRun r = runTool({"info", missing}, "", nullptr, inLocale);
        EXPECT_EQ(r.status, cli::kFileFailed) << shown;
        const std::string expected = c.speaksEnglish ? "cannot be opened: " : "開けません: ";
        EXPECT_EQ(r.err.rfind(failure(missing, expected), 0), 0u) << shown << r.err;
        const ToolRun usage = runTool({"info"}, "", nullptr, inLocale);
        EXPECT_EQ(usage.status, cli::kUsageError) << shown;
        EXPECT_EQ(usage.err,
            c.speaksEnglish
                ? "velmora-cli: info needs one input file\nTry 'velmora-cli --help'.\n"
                : "velmora-cli: info には入力ファイルが 1 つ必要です\n詳しくは 'velmora-cli --help' "
                  "を実行してください。\n")
            << shown;
        const ToolRun help = runTool({"--help"}, "", nullptr, inLocale);
        EXPECT_EQ(help.status, cli::kSuccess) << shown;
        EXPECT_EQ(help.out.rfind(c.speaksEnglish ? "Usage:\n" : "使い方:\n", 0), 0u) << shown << help.out;
    }
}
#endif

// A TIFF file from a pipe, which cannot be read at any offset, is held
// whole and then read as a file is; to a pipe, the file is made in memory
// and then written: the same bytes as from and to files.
TEST_F(CliTest, TiffGoesThroughPipes)
{
    ASSERT_EQ(run({"copy", path("in.bmp"), path("in.tif")}), cli::kSuccess);
    ASSERT_EQ(run({"convert", path("in.tif"), path("converted.tif")}), cli::kSuccess);
    ASSERT_EQ(run({"copy", path("in.tif"), path("copied.tif")}), cli::kSuccess);
    const std::string tiff = fileText("in.tif");
    ASSERT_EQ(tiff.substr(0, 4), std::string("II*\0", 4));
    for (const auto &[command, expected] :
        {std::pair{"convert", fileText("converted.tif")}, std::pair{"copy", fileText("copied.tif")}}) {
        SCOPED_TRACE(command);
        const ToolRun piped = runTool({command, "-", "-"}, tiff);
        EXPECT_EQ(piped.status, cli::kSuccess) << piped.err;
        EXPECT_TRUE(piped.out == expected) << piped.out.size() << " bytes on standard output";
        const ToolRun toFile = runTool({command, "-", path("from-pipe.tif")}, tiff);
        EXPECT_EQ(toFile.status, cli::kSuccess) << toFile.err;
        EXPECT_TRUE(fileText("from-pipe.tif") == expected);
    }
}

// Standard output carries exactly the picture whenever the picture goes
// there; the lines convert prints then go to standard error.
TEST_F(CliTest, StandardInputAndOutputCarryThePicture)
{
    test::BmpBuilder topDownFile;
    topDownFile.width = input.width();
    topDownFile.height = -input.height();
    topDownFile.xPixelsPerMetre = topDownFile.yPixelsPerMetre = 2835;
    for (int y = 0; y < input.height(); ++y)
        topDownFile.pixels.insert(topDownFile.pixels.end(), input.row(y), input.row(y) + input.stride());
    const std::vector<std::uint8_t> topDownBytes = topDownFile.build();
    const std::string topDownInput(topDownBytes.begin(), topDownBytes.end());
    ASSERT_EQ(run({"convert", path("in.bmp"), path("expected.bmp")}), cli::kSuccess);
    const std::string report = out.str();
    const std::string converted = fileText("expected.bmp");
    const std::string original = fileText("in.bmp");
    // Entries outside 0-255 take the whole-picture route, which must not
    // read the input a second time.
    const std::vector<std::string> outOfRange = {"convert", "--opposite", "300,0,0"};
    auto args = outOfRange;
    args.insert(args.end(), {path("in.bmp"), path("expected-out-of-range.bmp")});
    out.str("");
    ASSERT_EQ(run(args), cli::kSuccess);
    const std::string outOfRangeReport = out.str();
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out, err;
    };
    std::vector<Case> cases = {
        {{"convert", path("in.bmp"), "-"}, "", converted, report},
        {{"convert", "-", "-"}, original, converted, report},
        {{"copy", "-", "-"}, original, original, ""},
        {{"convert", "-", path("from-input.bmp")}, original, report, ""},
        {{outOfRange[0], outOfRange[1], outOfRange[2], "-", path("out-of-range.bmp")}, original,
            outOfRangeReport, ""},
        {{"info", "-"}, original,
            "{\"file\":\"-\",\"width\":5,\"height\":3,\"bitsPerPixel\":24,\"compression\":\"none\","
            "\"colourTableSize\":0,\"masks\":null,\"xPixelsPerMetre\":2835,\"yPixelsPerMetre\":2835}\n",
            ""},
        {{"info", "-"}, "not a picture at all", "",
            "velmora-cli: 標準入力: Velmora が読める形式 (BMP・PNG・JPEG・WebP・TIFF) のファイルではありません.\n"},
        {{"info", "-"}, "BM" + std::string(62, '\x7F'), "", "velmora-cli: 標準入力: ビットマップ画像が無効です.\n"},
        // A stream holding its rows top first: into a file as it comes,
        // into a pipe through the whole picture, which the pipe takes bottom
        // row first.
        {{"convert", "-", path("top-down-out.bmp")}, topDownInput, report, ""},
        {{"convert", "-", "-"}, topDownInput, converted, report},
    };
#ifndef _WIN32
    cases.push_back({{"convert", path("in.bmp"), "/dev/stdout"}, "", converted, report});
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ToolRun r = runTool(c.args, c.input);
        EXPECT_EQ(r.status, c.err.rfind("velmora-cli: ", 0) == 0 ? cli::kFileFailed : cli::kSuccess);
        EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes on standard output";
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(fileText("from-input.bmp"), converted);
    EXPECT_EQ(fileText("top-down-out.bmp"), converted);
    EXPECT_EQ(fileText("out-of-range.bmp"), fileText("expected-out-of-range.bmp"));
}

TEST_F(CliTest, AFailedWriteToStandardOutputIsAFailure)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device that is always full, like /dev/full";
#endif
    for (const std::vector<std::string> &args :
        {std::vector<std::string>{"info", path("in.bmp")}, {"convert", path("in.bmp"), path("out.bmp")}}) {
        SCOPED_TRACE(args[0]);
        const ToolRun r = runTool(args, "", "/dev/full");
        EXPECT_EQ(r.status, cli::kFileFailed);
        test::expectMessage(r.err, "velmora-cli: 標準出力に書き込めません: ", ENOSPC, "\n");
    }
}

// A WebP file goes through a pipe as through files: the same lossless
// file, or a lossy one at the quality asked for.
TEST_F(CliTest, WebpGoesThroughAPipe)
{
    Picture p(40, 30, PixelLayout::Rgb, 8);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            p.setPixel(x, y, composeColour(6 * x, 8 * y, (x * y) % 256));
    writePictureFile(p, path("in.webp"), FileFormat::Webp);
    const std::string webp = fileText("in.webp");
    ASSERT_EQ(webp.substr(12, 4), "VP8L");
    ASSERT_EQ(run({"convert", path("in.webp"), path("out.webp")}), cli::kSuccess) << err.str();

    ToolRun r = runTool({"convert", "-", "-"}, webp);
    ASSERT_EQ(r.status, cli::kSuccess) << r.err;
    EXPECT_EQ(r.out, fileText("out.webp"));
    r = runTool({"copy", "--quality", "40", "-", "-"}, webp);
    ASSERT_EQ(r.status, cli::kSuccess) << r.err;
    EXPECT_EQ(r.out.substr(0, 4), "RIFF");
    EXPECT_EQ(r.out.substr(12, 4), "VP8 ");
    r = runTool({"info", "-"}, webp);
    ASSERT_EQ(r.status, cli::kSuccess) << r.err;
    EXPECT_NE(r.out.find("\"format\":\"webp\",\"layout\":\"rgb\""), std::string::npos) << r.out;
}

// A few bytes that claim a WebP picture of 16383 x 16383 are refused from
// the sizes they give, before any memory is set aside for the pixels: under
// a limit far below the picture's size the message is the file's fault, not
// memory's, from a file and from a pipe.
TEST_F(CliTest, AHugeWebpClaimIsRefusedBeforeAllocation)
{
    if (*test::kNoMemoryLimit)
        GTEST_SKIP() << test::kNoMemoryLimit;
    const auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
    };
    // A VP8L header (signature, then 14 bits each of width - 1 and height - 1).
    const std::string header = "\x2F" + le32(16382 | (16382u << 14)) + std::string(15, '\0');
    struct Case {
        const char *name;
        std::string bytes;
        const char *reason;
    };
    const Case cases[] = {
        {"RIFF beyond the file", "RIFF" + le32(1 << 20) + "WEBPVP8L" + le32(20) + header,
            "the file ends before the size its RIFF header gives"},
        {"chunk beyond the RIFF", "RIFF" + le32(32) + "WEBPVP8L" + le32(1 << 20) + header,
            "a broken chunk structure"},
    };
    const auto limitMemory = addressSpaceLimit(200 << 20);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes("huge.webp", {c.bytes.begin(), c.bytes.end()});
        const std::string message = std::string("WebP 画像が無効です (") + c.reason + ")\n";
        ToolRun r = runTool({"copy", path("huge.webp"), path("out.png")}, "", nullptr, limitMemory);
        EXPECT_EQ(r.status, cli::kFileFailed);
        EXPECT_EQ(r.err, failure(path("huge.webp"), message));
        r = runTool({"convert", "-", "-"}, c.bytes, nullptr, limitMemory);
        EXPECT_EQ(r.status, cli::kFileFailed);
        EXPECT_EQ(r.err, "velmora-cli: 標準入力: " + message);
    }
}

// Memory running out is an ordinary failure of the file that needs it: the
// message goes to standard error, a batch run goes on with the other files,
// and no temporary file is left.
TEST_F(CliTest, RunningOutOfMemoryIsAnOrdinaryFailure)
{
    if (*test::kNoMemoryLimit)
        GTEST_SKIP() << test::kNoMemoryLimit;
    writeBytes("huge.bmp", hugeRunLengthFile());
    fs::create_directories(dir / "results");
    // A ceiling far above the limit, so that the memory runs out for real.
    const auto limitMemory = [limit = addressSpaceLimit(200 << 20)] {
#ifndef _WIN32
        ::setenv("VELMORA_MAX_MEMORY", "1T", 1);
#endif
        if (limit)
            limit();
    };
    const std::string message = "メモリが不足しています.\n";

    ToolRun r = runTool({"copy", path("huge.bmp"), path("copy.bmp")}, "", nullptr, limitMemory);
    EXPECT_EQ(r.status, cli::kFileFailed);
    EXPECT_EQ(r.err, failure(path("huge.bmp"), message));

    r = runTool(
        {"convert", "-o", path("results"), path("huge.bmp"), path("in.bmp")}, "", nullptr, limitMemory);
    EXPECT_EQ(r.status, cli::kFileFailed);
    EXPECT_EQ(r.err, failure(path("huge.bmp"), message));
    EXPECT_EQ(r.out, "2 個のファイルのうち 1 個を変換し、1 個は失敗しました\n");
    EXPECT_EQ(listing("results"), std::vector<std::string>{"in.bmp"});
    EXPECT_EQ(listing(), (std::vector<std::string>{"huge.bmp", "in.bmp", "results"}));
}

// The user's ceiling, from the option or the environment (the option
// wins), refuses a picture that needs more before its memory is taken, and
// says how much it needs, how much is allowed and how to allow more.
TEST_F(CliTest, TheMemoryCeilingIsTheUsersToSet)
{
    test::BmpBuilder b; // run-length coded, so read whole: 4000 x 4000 x 1 byte
    b.width = b.height = 4000;
    b.bitsPerPixel = 8;
    b.compression = 1;
    b.palette = {0x336699};
    b.coloursUsed = 1;
    b.pixels = {0, 1};
    writeBytes("rle.bmp", b.build());
    const std::string refused = "メモリの上限を超えます: 16 MiB 必要ですが、上限は 8 MiB です";
    struct Case {
        const char *environment; // VELMORA_MAX_MEMORY, or null for none
        std::vector<std::string> options;
        int status;
        std::string message; // what standard error holds
    };
    const Case cases[] = {
        {nullptr, {"--max-memory", "8M"}, cli::kFileFailed, refused},
        {nullptr, {"--max-memory=8MiB"}, cli::kFileFailed, refused},
        {"8M", {}, cli::kFileFailed, refused},
        {"1G", {"--max-memory", "8388608"}, cli::kFileFailed, refused},
        {"8M", {"--max-memory", "64M"}, cli::kSuccess, ""},
        {nullptr, {"--max-memory", "0"}, cli::kUsageError, "--max-memory"},
        {nullptr, {"--max-memory", "lots"}, cli::kUsageError, "'lots'"},
        {nullptr, {"--max-memory"}, cli::kUsageError, "--max-memory"},
        {"lots", {}, cli::kUsageError, "VELMORA_MAX_MEMORY"},
    };
    for (const Case &c : cases) {
#ifdef _WIN32
        if (c.environment)
            continue; // the environment of the program started is the test's own
#endif
        for (const std::string command : {"convert", "copy"}) {
            std::vector<std::string> args{command};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(path("rle.bmp"));
            args.push_back(path("out.bmp"));
            SCOPED_TRACE(args[1] + (c.environment ? std::string(" with ") + c.environment : ""));
#ifdef _WIN32
            const ToolRun r = runTool(args);
#else
            const ToolRun r = runTool(args, "", nullptr, [&c] {
                if (c.environment)
                    ::setenv("VELMORA_MAX_MEMORY", c.environment, 1);
                else
                    ::unsetenv("VELMORA_MAX_MEMORY");
            });
#endif
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(fs::exists(dir / "out.bmp"), c.status == cli::kSuccess);
            fs::remove(dir / "out.bmp");
        }
    }
    // info reads headers alone, and takes the option too.
    const ToolRun r = runTool({"info", "--max-memory", "1M", path("rle.bmp")});
    EXPECT_EQ(r.status, cli::kSuccess) << r.err;
}

// Going over the file size limit fails like a full disk, instead of ending
// the program by SIGXFSZ with its temporary file left behind.
TEST_F(CliTest, AFileSizeLimitFailsLikeAFullDisk)
{
#ifdef _WIN32
    GTEST_SKIP() << "a file size limit (RLIMIT_FSIZE) is POSIX";
#else
    const Picture big(300, 300, 24);
    writeBmpFile(big, path("big.bmp"));
    const ToolRun r = runTool({"copy", path("big.bmp"), path("out.bmp")}, "", nullptr, [] {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(r.status, cli::kFileFailed);
    test::expectMessage(r.err,
        failure(path("out.bmp"), "書き込めません: "), EFBIG, ".\n");
    EXPECT_EQ(listing(), (std::vector<std::string>{"big.bmp", "in.bmp"}));
#endif
}

// info prints valid JSON for any file name: control characters escaped,
// bytes that are not UTF-8 shown as U+FFFD, UTF-8 kept as it is.
TEST_F(CliTest, InfoPrintsValidJsonForAnyName)
{
    struct Case {
        std::string name, json;
        bool windowsName = false; // Windows names are UTF-16, without tabs or quotes
    };
    const Case cases[] = {
        {"tab\tquote\"back\\slash", "tab\\u0009quote\\\"back\\\\slash"},
        {"写真.bmp", "写真.bmp", true},
        {"latin1-\xe9t\xe9", "latin1-\uFFFDt\uFFFD"},
        {"cut-\xe5\x86", "cut-\uFFFD"}, // the start of a character, then the end
        {"overlong-\xc0\xaf", "overlong-\uFFFD\uFFFD"},
        {"surrogate-\xed\xa0\x80", "surrogate-\uFFFD\uFFFD\uFFFD"},
        {"beyond-\xf4\x90\x80\x80", "beyond-\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"four-\xf0\x9f\x8e\xa8", "four-\xf0\x9f\x8e\xa8", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
#ifdef _WIN32
        if (!c.windowsName)
            continue;
#endif
        fs::copy_file(dir / "in.bmp", dir / test::pathOf(c.name));
        ASSERT_EQ(run({"info", path(c.name)}), cli::kSuccess) << err.str();
        const std::string prefix = "{\"file\":\"" + jsonPath(c.json) + "\",\"width\":5,";
        EXPECT_EQ(out.str().substr(0, prefix.size()), prefix);
    }
}

// A picture of no width or no height loads as an empty picture: info shows
// it, copy and convert write a file with no rows, and the converted opposite
// colour is still worked out, so a white one fails and writes nothing.
TEST_F(CliTest, EmptyPicturesGoThroughUnchanged)
{
    for (const bool runLength : {false, true}) {
        SCOPED_TRACE(runLength ? "run-length encoded" : "plain rows");
        test::BmpBuilder b;
        b.width = 4;
        b.height = 0;
        if (runLength) {
            b.width = 0;
            b.height = 2;
            b.bitsPerPixel = 8;
            b.compression = 1;
            b.palette = {0x336699};
            b.coloursUsed = 1;
        }
        writeBytes("empty.bmp", b.build());
        fs::remove(dir / "out.bmp");

        ASSERT_EQ(run({"info", path("empty.bmp")}), cli::kSuccess);
        EXPECT_NE(out.str().find(runLength ? "\"width\":0,\"height\":2," : "\"width\":4,\"height\":0,"),
            std::string::npos)
            << out.str();

        EXPECT_EQ(run({"convert", "--opposite", "255,255,255", path("empty.bmp"), path("out.bmp")}),
            cli::kFileFailed);
        EXPECT_EQ(err.str(), failure(path("empty.bmp"), "不正な浮動小数点数演算命令.\n"));
        EXPECT_FALSE(fs::exists(dir / "out.bmp"));

        ASSERT_EQ(run({"convert", path("empty.bmp"), path("out.bmp")}), cli::kSuccess) << err.str();
        EXPECT_EQ(out.str(), "透明色 255,0,0\n反対色の変換色 128,128,128\n");
        const Picture converted = readBmpFile(path("out.bmp"));
        EXPECT_EQ(converted.width(), b.width);
        EXPECT_EQ(converted.height(), b.height);

        ASSERT_EQ(run({"copy", path("empty.bmp"), path("copy.bmp")}), cli::kSuccess) << err.str();
        EXPECT_EQ(fileText("copy.bmp"), fileText("out.bmp"));
    }
}

// "--" ends the options of every command, so a file may be named like one.
TEST_F(CliTest, ADoubleDashEndsTheOptions)
{
    fs::copy_file(dir / "in.bmp", dir / "--help");
    ASSERT_EQ(run({"info", "--", path("--help")}), cli::kSuccess) << err.str();
    EXPECT_EQ(out.str().rfind("{\"file\":", 0), 0u) << out.str();
    fs::current_path(dir);
    EXPECT_EQ(run({"info", "--", "--help"}), cli::kSuccess) << err.str();
    EXPECT_EQ(out.str().find("使い方"), std::string::npos);
    EXPECT_EQ(run({"copy", "--", "--help", "-x"}), cli::kSuccess) << err.str();
    EXPECT_EQ(fileText("-x"), fileText("in.bmp"));
    EXPECT_EQ(run({"info", "-x"}), cli::kUsageError);
    fs::current_path(fs::temp_directory_path());
}

// A picture from a stream is converted as it comes, a few bands of memory
// at a time: 144 MB through a program limited to 200 MB of address space.
TEST_F(CliTest, AStreamIsConvertedAsItComes)
{
    if (*test::kNoMemoryLimit)
        GTEST_SKIP() << test::kNoMemoryLimit;
    test::BmpBuilder b;
    b.width = 6000;
    b.height = 8000;
    b.pixels.resize(6000 * 3 * 8000);
    for (std::size_t i = 0; i < b.pixels.size(); ++i)
        b.pixels[i] = static_cast<std::uint8_t>(i % 251);
    const std::vector<std::uint8_t> bytes = b.build();
    const ToolRun r = runTool({"convert", "-", "/dev/null"}, std::string(bytes.begin(), bytes.end()), nullptr,
        addressSpaceLimit(200 << 20));
    EXPECT_EQ(r.status, cli::kSuccess) << r.err;
}

#ifndef _WIN32
namespace {

// A pipe fed by a thread with a 24-bit BMP file of width x height whose
// rows are made as they are written, so that the test itself never holds
// the picture. keepOpen leaves the pipe open after the file, as a stream
// that has not ended.
class FedPipe {
public:
    FedPipe(int width, int height, bool keepOpen)
    {
        if (::pipe(ends_) != 0)
            throw std::runtime_error("pipe");
        writer_.store(ends_[1]);
        feeder_ = std::thread([=, this] {
            // A reader that goes away ends the feeding, not the test.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            test::BmpBuilder b;
            b.width = width;
            b.height = height;
            bool open = send(b.build()); // the headers: the builder has no pixels
            const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
            std::vector<std::uint8_t> row(stride);
            for (int y = 0; open && y < height; ++y) {
                for (std::size_t i = 0; i < stride; ++i)
                    row[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(y));
                open = send(row);
            }
            if (!keepOpen)
                closeWriter();
        });
    }
    ~FedPipe()
    {
        ::close(ends_[0]);
        closeWriter();
        feeder_.join();
    }
    std::string name() const { return "/dev/fd/" + std::to_string(ends_[0]); }
    void closeWriter()
    {
        const int fd = writer_.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

private:
    bool send(const std::vector<std::uint8_t> &bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const int fd = writer_.load();
            const ssize_t n = fd < 0 ? -1 : ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    int ends_[2];
    std::atomic<int> writer_{-1};
    std::thread feeder_;
};

} // namespace

// info on a stream reads the headers and colour table and no further: it
// answers although the stream has not ended.
TEST(StreamedConversion, InfoDoesNotWaitForTheStreamsEnd)
{
    FedPipe pipe(6000, 4000, true);
    std::ostringstream out, err;
    auto answer = std::async(std::launch::async, [&] {
        return cli::run({"info", pipe.name()}, out, err, false);
    });
    const bool answered = answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    pipe.closeWriter(); // lets a reader that waits for the end go on
    EXPECT_TRUE(answered) << "info waited for the end of the stream";
    EXPECT_EQ(answer.get(), cli::kSuccess) << err.str();
    EXPECT_NE(out.str().find("\"width\":6000,\"height\":4000"), std::string::npos) << out.str();
}
#endif

// The output's format: --format first, then the name's extension, then the
// input's own, through files and through standard input and output; info
// tells a PNG's format, layout, depth and chunks; a format no codec has is a
// usage error.
TEST_F(CliTest, TheOutputsFormatComesFromTheOptionTheNameOrTheInput)
{
    ASSERT_EQ(run({"copy", path("in.bmp"), path("in.png")}), cli::kSuccess) << err.str();
    const std::string png = fileText("in.png");
    const std::string bmp = fileText("in.bmp");
    struct Case {
        std::vector<std::string> args;
        std::string input; // on standard input
        const char *written; // the file name, or "" for standard output
        const char *signature;
    };
    const std::vector<Case> cases = {
        {{"copy", path("in.png"), path("a.bmp")}, "", "a.bmp", "BM"},
        {{"copy", "--format", "png", path("in.bmp"), path("b.bmp")}, "", "b.bmp", "\x89PNG"},
        {{"copy", "--format=jpeg", path("in.png"), path("c.png")}, "", "c.png", "\xFF\xD8\xFF"},
        {{"convert", path("in.png"), path("d.JPG")}, "", "d.JPG", "\xFF\xD8\xFF"},
        {{"convert", path("in.png"), path("e.out")}, "", "e.out", "\x89PNG"},
        {{"convert", "--format", "bmp", "-", "-"}, png, "", "BM"},
        {{"copy", "-", "-"}, png, "", "\x89PNG"},
        {{"convert", "--format", "png", "-o", path("folder"), path("in.bmp")}, "", "folder/in.bmp",
            "\x89PNG"},
        {{"copy", "--quality=40", "--format", "jpg", path("in.png"), path("f.out")}, "", "f.out",
            "\xFF\xD8\xFF"},
        {{"convert", "--quality", "100", path("in.png"), path("g.jpeg")}, "", "g.jpeg", "\xFF\xD8\xFF"},
    };
    fs::create_directories(dir / "folder");
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ToolRun r = runTool(c.args, c.input);
        ASSERT_EQ(r.status, cli::kSuccess) << r.err;
        const std::string written = *c.written ? fileText(c.written) : r.out;
        EXPECT_EQ(written.substr(0, std::strlen(c.signature)), c.signature);
    }
    // Back to BMP, the picture is the one it always was.
    ASSERT_EQ(run({"copy", path("in.png"), path("again.bmp")}), cli::kSuccess);
    EXPECT_TRUE(readBmpFile(path("again.bmp")).samePixels(input));

    ASSERT_EQ(run({"info", path("in.png")}), cli::kSuccess);
    EXPECT_EQ(out.str(),
        "{\"file\":\"" + jsonPath("in.png")
            + "\",\"width\":5,\"height\":3,\"bitsPerPixel\":24,\"compression\":\"deflate\","
              "\"colourTableSize\":0,\"masks\":null,\"xPixelsPerMetre\":2835,\"yPixelsPerMetre\":2835,"
              "\"format\":\"png\",\"layout\":\"rgb\",\"bitsPerChannel\":8,\"metadata\":[\"pHYs\"]}\n");

    for (const std::vector<std::string> &args :
        {std::vector<std::string>{"copy", "--format", "pcx", path("in.bmp"), path("x")},
            {"convert", "--format", path("in.bmp"), path("x")},
            {"copy", path("in.bmp"), path("x"), "--format"},
            {"copy", "--quality", "0", path("in.bmp"), path("x.jpg")},
            {"convert", "--quality=101", path("in.bmp"), path("x.jpg")},
            {"convert", "--quality", "good", path("in.bmp"), path("x.jpg")}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(run(args), cli::kUsageError);
    }
}

// --strip on convert and copy, through files and standard streams, into
// another format too: the photograph's location goes, its orientation stays.
TEST_F(CliTest, StripLeavesOutTheLocationAndKeepsTheOrientation)
{
    const std::string place = "SECRET-PLACE-WGS-84";
    // Exif of a photograph turned a quarter clockwise: the first directory
    // at 8 with the orientation and a pointer to the GPS directory at 38,
    // whose one entry names a map datum at 56.
    std::vector<std::uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, //
        2, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0x25, 0x88, 4, 0, 1, 0, 0, 0, 38, 0, 0, 0, 0, 0, 0, 0, //
        1, 0, 0x12, 0x00, 2, 0, 20, 0, 0, 0, 56, 0, 0, 0, 0, 0, 0, 0};
    exif.insert(exif.end(), place.begin(), place.end());
    exif.push_back(0);
    Picture photo(8, 8, PixelLayout::Rgb, 8);
    photo.setMetadata({"jpeg", {{"APP1", exif}}});
    writePictureFile(photo, path("photo.jpg"));
    const std::string jpeg = fileText("photo.jpg");
    ASSERT_NE(jpeg.find(place), std::string::npos);
    struct Case {
        std::vector<std::string> args;
        std::string input; // on standard input
        const char *written; // the file name, or "" for standard output
    };
    const std::vector<Case> cases = {
        {{"copy", "--strip", "location", path("photo.jpg"), path("a.jpg")}, "", "a.jpg"},
        {{"convert", "--strip=all", "-", "-"}, jpeg, ""},
        {{"convert", "--strip", "location", path("photo.jpg"), path("b.png")}, "", "b.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ToolRun r = runTool(c.args, c.input);
        ASSERT_EQ(r.status, cli::kSuccess) << r.err;
        const std::string written = *c.written ? fileText(c.written) : r.out;
        EXPECT_EQ(written.find(place), std::string::npos);
        const std::vector<std::uint8_t> bytes(written.begin(), written.end());
        EXPECT_EQ(decodePicture(bytes).orientation(), 6);
    }
}
