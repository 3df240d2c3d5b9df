// The host executable carries its icon set and version information.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "support/host_process.hpp"

namespace {

#pragma pack(push, 2)
struct IconDirEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
struct IconDir {
    WORD reserved, type, count;
    IconDirEntry entries[1];
};
#pragma pack(pop)

struct Module {
    HMODULE handle;
    ~Module() { FreeLibrary(handle); }
};

TEST(HostResources, IconSetHoldsSevenImagesOf32Bits) {
    std::wstring path = tovenik::testing::sibling_executable(L"tovenik-print-host.exe");
    Module exe{LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)};
    ASSERT_NE(exe.handle, nullptr);
    HRSRC found = FindResourceW(exe.handle, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_NE(found, nullptr);
    auto* dir = static_cast<const IconDir*>(LockResource(LoadResource(exe.handle, found)));
    ASSERT_EQ(dir->count, 7);
    std::set<int> sizes;
    for (int i = 0; i < dir->count; ++i) {
        const auto& entry = dir->entries[i];
        EXPECT_EQ(entry.bit_count, 32);
        sizes.insert(entry.width == 0 ? 256 : entry.width);
        EXPECT_NE(FindResourceW(exe.handle, MAKEINTRESOURCEW(entry.id), RT_ICON), nullptr);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST(HostResources, VersionNamesThePackage) {
    std::wstring path = tovenik::testing::sibling_executable(L"tovenik-print-host.exe");
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT length = 0;
        std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) return std::wstring();
        return std::wstring(value);
    };
    EXPECT_EQ(text(L"ProductName"), L"tovenik-print-host");
    EXPECT_EQ(text(L"ProductVersion"), L"1.0.0");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
}

}  // namespace
