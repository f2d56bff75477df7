// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What Windows shows of velmora-cli.exe and velmora.exe, and what it reads
// before the program starts: version information, the icon, the manifest.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <windows.h>

namespace {

struct Program {
    const char *path;
    const char *fileName;
    bool hasWindow;
};

// The programs the build made.
const Program kPrograms[] = {
    {VELMORA_CLI, "velmora-cli.exe", false},
#ifdef VELMORA_PROGRAM
    {VELMORA_PROGRAM, "velmora.exe", true},
#endif
};

std::wstring widePath(const char *path)
{
    const std::string narrow = path;
    return {narrow.begin(), narrow.end()}; // an ASCII path: the build folder's
}

// Frees a module loaded as data when the test ends.
struct DataModule {
    explicit DataModule(const Program &program)
        : module(::LoadLibraryExW(widePath(program.path).c_str(), nullptr,
            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~DataModule() { ::FreeLibrary(module); }
    HMODULE module;
};

// Names the program in the test's output.
void PrintTo(const Program &program, std::ostream *out)
{
    *out << program.fileName;
}

class WindowsResources : public testing::TestWithParam<Program> { };

TEST_P(WindowsResources, VersionIsTheProjectsOwn)
{
    const std::wstring path = widePath(GetParam().path);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    for (const DWORD *version : {&fixed->dwFileVersionMS, &fixed->dwProductVersionMS}) {
        EXPECT_EQ(version[0], 0x00010000u); // 1.0
        EXPECT_EQ(version[1], 0u); // .0.0
    }
    wchar_t *name = nullptr;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
        reinterpret_cast<void **>(&name), &length));
    EXPECT_EQ(std::wstring(name), widePath(GetParam().fileName));
}

TEST_P(WindowsResources, TheIconComesInEverySize)
{
    const DataModule data(GetParam());
    ASSERT_NE(data.module, nullptr);
    for (const int size : {16, 24, 32, 48, 256}) {
        SCOPED_TRACE(size);
        const auto icon
            = static_cast<HICON>(::LoadImageW(data.module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr);
        ICONINFO parts{};
        ASSERT_TRUE(::GetIconInfo(icon, &parts));
        BITMAP colour{};
        ::GetObjectW(parts.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, size);
        EXPECT_EQ(colour.bmHeight, size);
        EXPECT_EQ(colour.bmBitsPixel, 32);
        ::DeleteObject(parts.hbmColor);
        ::DeleteObject(parts.hbmMask);
        ::DestroyIcon(icon);
    }
}

TEST_P(WindowsResources, TheManifestAsksForUtf8AndTheUsersOwnRights)
{
    const DataModule data(GetParam());
    const HRSRC found
        = ::FindResourceW(data.module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    const auto *text = static_cast<const char *>(::LockResource(::LoadResource(data.module, found)));
    const std::string manifest(text, ::SizeofResource(data.module, found));
    EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
    // A window is sharp at any scale on every monitor, and its controls
    // are the themed ones; a console program has neither.
    const bool window = GetParam().hasWindow;
    EXPECT_EQ(manifest.find(">PerMonitorV2</dpiAwareness>") != std::string::npos, window) << manifest;
    EXPECT_EQ(
        manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"") != std::string::npos,
        window)
        << manifest;
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowsResources, testing::ValuesIn(kPrograms),
    [](const testing::TestParamInfo<Program> &info) {
        return info.param.hasWindow ? "Window" : "BatchTool";
    });

} // namespace
