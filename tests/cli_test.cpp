// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bmp_builder.h"
#include "cli/cli.h"
#include "actions/complement.h"
#include "actions/conversion_action.h"
#include "picture/bmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// What a run of the velmora-cli program gave.
struct ToolRun {
    int status = -1; // the exit status, or -1 when it did not exit
    std::string out, err;
};

std::string readAll(int fd)
{
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Runs the program with input on its standard input and its standard output
// on a pipe, or on the file outputPath; beforeStart runs in the child
// process (to set limits, say).
ToolRun runTool(const std::vector<std::string> &args, const std::string &input = "",
    const char *outputPath = nullptr, const std::function<void()> &beforeStart = {})
{
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        if (outputPath)
            ::dup2(::open(outputPath, O_WRONLY), 1);
        else
            ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        if (beforeStart)
            beforeStart();
        std::vector<std::string> words;
#ifdef VELMORA_CLI_EMULATOR
        std::istringstream emulator(VELMORA_CLI_EMULATOR);
        for (std::string word; emulator >> word;)
            words.push_back(word);
#endif
        words.push_back(VELMORA_CLI);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    for (int fd : {in[0], out[1], err[1]})
        ::close(fd);
    std::thread feed([&] {
        if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0)
            ADD_FAILURE() << "standard input not taken";
        ::close(in[1]);
    });
    ToolRun run;
    std::thread errors([&] { run.err = readAll(err[0]); });
    run.out = readAll(out[0]);
    errors.join();
    feed.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A few bytes of run-length data claiming a picture of 400 MB.
std::vector<std::uint8_t> hugeRunLengthFile()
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

    void writeBytes(const std::string &name, const std::vector<std::uint8_t> &bytes) const
    {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::vector<std::string> listing(const std::string &folder = ".") const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir / folder))
            names.push_back(e.path().filename().string());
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
        "transparent colour " + s.transparentRed + "," + s.transparentGreen + "," + s.transparentBlue + "\nconverted opposite colour "
            + s.convertedOppositeRed + "," + s.convertedOppositeGreen + "," + s.convertedOppositeBlue + "\n");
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
            "transparent colour " + s.transparentRed + "," + s.transparentGreen + "," + s.transparentBlue
                + "\nconverted opposite colour " + s.convertedOppositeRed + "," + s.convertedOppositeGreen + "," + s.convertedOppositeBlue + "\n");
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
        {"convert", "-o", path("a"), "-"},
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

// Standard output carries exactly the picture whenever the picture goes
// there; the lines convert prints then go to standard error.
TEST_F(CliTest, StandardInputAndOutputCarryThePicture)
{
    ASSERT_EQ(run({"convert", path("in.bmp"), path("expected.bmp")}), cli::kSuccess);
    const std::string report = out.str();
    const std::string converted = fileText("expected.bmp");
    const std::string original = fileText("in.bmp");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out, err;
    };
    const Case cases[] = {
        {{"convert", path("in.bmp"), "-"}, "", converted, report},
        {{"convert", "-", "-"}, original, converted, report},
        {{"convert", path("in.bmp"), "/dev/stdout"}, "", converted, report},
        {{"copy", "-", "-"}, original, original, ""},
        {{"convert", "-", path("from-input.bmp")}, original, report, ""},
        {{"info", "-"}, original,
            "{\"file\":\"-\",\"width\":5,\"height\":3,\"bitsPerPixel\":24,\"compression\":\"none\","
            "\"colourTableSize\":0,\"masks\":null,\"xPixelsPerMetre\":2835,\"yPixelsPerMetre\":2835}\n",
            ""},
        {{"info", "-"}, "not a picture at all", "", "ビットマップ画像が無効です.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ToolRun r = runTool(c.args, c.input);
        EXPECT_EQ(r.status, c.err.find("無効") == std::string::npos ? cli::kSuccess : cli::kFileFailed);
        EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes on standard output";
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(fileText("from-input.bmp"), converted);
}

TEST_F(CliTest, AFailedWriteToStandardOutputIsAFailure)
{
    for (const std::vector<std::string> &args :
        {std::vector<std::string>{"info", path("in.bmp")}, {"convert", path("in.bmp"), path("out.bmp")}}) {
        SCOPED_TRACE(args[0]);
        const ToolRun r = runTool(args, "", "/dev/full");
        EXPECT_EQ(r.status, cli::kFileFailed);
        EXPECT_EQ(r.err, "velmora-cli: cannot write to standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
    }
}

// Memory running out is an ordinary failure of the file that needs it: the
// message goes to standard error, a batch run goes on with the other files,
// and no temporary file is left.
TEST_F(CliTest, RunningOutOfMemoryIsAnOrdinaryFailure)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
#if defined(VELMORA_CLI_EMULATOR)
    GTEST_SKIP() << "an emulated program's memory lies outside the limit";
#endif
    writeBytes("huge.bmp", hugeRunLengthFile());
    fs::create_directories(dir / "results");
    const auto limitMemory = [] {
        const rlimit limit{200 << 20, 200 << 20};
        ::setrlimit(RLIMIT_AS, &limit);
    };
    const std::string message = "メモリが不足しています.\n";

    ToolRun r = runTool({"copy", path("huge.bmp"), path("copy.bmp")}, "", nullptr, limitMemory);
    EXPECT_EQ(r.status, cli::kFileFailed);
    EXPECT_EQ(r.err, message);

    r = runTool({"convert", "-o", path("results"), path("huge.bmp"), path("in.bmp")}, "", nullptr, limitMemory);
    EXPECT_EQ(r.status, cli::kFileFailed);
    EXPECT_EQ(r.err, path("huge.bmp") + ": " + message);
    EXPECT_EQ(r.out, "converted 1 of 2 files, 1 failed\n");
    EXPECT_EQ(listing("results"), std::vector<std::string>{"in.bmp"});
    EXPECT_EQ(listing(), (std::vector<std::string>{"huge.bmp", "in.bmp", "results"}));
}

// Going over the file size limit fails like a full disk, instead of ending
// the program by SIGXFSZ with its temporary file left behind.
TEST_F(CliTest, AFileSizeLimitFailsLikeAFullDisk)
{
    const Picture big(300, 300, 24);
    writeBmpFile(big, path("big.bmp"));
    const ToolRun r = runTool({"copy", path("big.bmp"), path("out.bmp")}, "", nullptr, [] {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(r.status, cli::kFileFailed);
    EXPECT_EQ(r.err, "ファイル \"" + path("out.bmp") + "\" を作成できません。" + std::strerror(EFBIG) + ".\n");
    EXPECT_EQ(listing(), (std::vector<std::string>{"big.bmp", "in.bmp"}));
}

// info prints valid JSON for any file name: control characters escaped,
// bytes that are not UTF-8 shown as U+FFFD, UTF-8 kept as it is.
TEST_F(CliTest, InfoPrintsValidJsonForAnyName)
{
    struct Case {
        std::string name, json;
    };
    const Case cases[] = {
        {"tab\tquote\"back\\slash", "tab\\u0009quote\\\"back\\\\slash"},
        {"写真.bmp", "写真.bmp"},
        {"latin1-\xe9t\xe9", "latin1-\uFFFDt\uFFFD"},
        {"cut-\xe5\x86", "cut-\uFFFD"}, // the start of a character, then the end
        {"overlong-\xc0\xaf", "overlong-\uFFFD\uFFFD"},
        {"surrogate-\xed\xa0\x80", "surrogate-\uFFFD\uFFFD\uFFFD"},
        {"beyond-\xf4\x90\x80\x80", "beyond-\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"four-\xf0\x9f\x8e\xa8", "four-\xf0\x9f\x8e\xa8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        fs::copy_file(path("in.bmp"), path(c.name));
        ASSERT_EQ(run({"info", path(c.name)}), cli::kSuccess) << err.str();
        const std::string prefix = "{\"file\":\"" + path(c.json) + "\",\"width\":5,";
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
        fs::remove(path("out.bmp"));

        ASSERT_EQ(run({"info", path("empty.bmp")}), cli::kSuccess);
        EXPECT_NE(out.str().find(runLength ? "\"width\":0,\"height\":2," : "\"width\":4,\"height\":0,"),
            std::string::npos)
            << out.str();

        EXPECT_EQ(run({"convert", "--opposite", "255,255,255", path("empty.bmp"), path("out.bmp")}),
            cli::kFileFailed);
        EXPECT_EQ(err.str(), "不正な浮動小数点数演算命令.\n");
        EXPECT_FALSE(fs::exists(path("out.bmp")));

        ASSERT_EQ(run({"convert", path("empty.bmp"), path("out.bmp")}), cli::kSuccess) << err.str();
        EXPECT_EQ(out.str(), "transparent colour 255,0,0\nconverted opposite colour 128,128,128\n");
        const Picture converted = readBmpFile(path("out.bmp"));
        EXPECT_EQ(converted.width(), b.width);
        EXPECT_EQ(converted.height(), b.height);

        ASSERT_EQ(run({"copy", path("empty.bmp"), path("copy.bmp")}), cli::kSuccess) << err.str();
        EXPECT_EQ(fileText("copy.bmp"), fileText("out.bmp"));
    }
}
