// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What Windows shows of velmora-cli.exe, and what it reads before the
// program starts: version information, the icon, the manifest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

namespace {

std::wstring program()
{
    const std::string path = VELMORA_CLI;
    return {path.begin(), path.end()}; // an ASCII path: the build folder's
}

// Frees a module loaded as data when the test ends.
struct DataModule {
    HMODULE module = ::LoadLibraryExW(
        program().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ~DataModule() { ::FreeLibrary(module); }
};

} // namespace

TEST(WindowsResources, VersionIsTheProjectsOwn)
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(program().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(program().c_str(), 0, size, info.data()));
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
    EXPECT_EQ(std::wstring(name), L"velmora-cli.exe");
}

TEST(WindowsResources, TheIconComesInEverySize)
{
    const DataModule data;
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

TEST(WindowsResources, TheManifestAsksForUtf8AndTheUsersOwnRights)
{
    const DataModule data;
    const HRSRC found
        = ::FindResourceW(data.module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    const auto *text = static_cast<const char *>(::LockResource(::LoadResource(data.module, found)));
    const std::string manifest(text, ::SizeofResource(data.module, found));
    EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
}
