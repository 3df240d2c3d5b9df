// Both executables: their image kind, icon set and version information; the bridge also
// carries the status window's icon as a PNG.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "../../resources/resource_ids.h"
#include "common/png_decode.hpp"
#include "common/text.hpp"
#include "support/host_process.hpp"

namespace {

#pragma pack(push, 2)
// Mirrors one entry of an RT_GROUP_ICON directory. Packing to 2 keeps it at 14 bytes, so entries
// line up with the resource data, and id names the RT_ICON resource that holds the image.
struct IconDirEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
// Header of the group-icon resource. entries is declared with one element but is indexed up to
// count, which reads the entries that follow it in the resource.
struct IconDir {
    WORD reserved, type, count;
    IconDirEntry entries[1];
};
#pragma pack(pop)

// Frees the loaded module when the test leaves scope, including after a failed ASSERT.
struct Module {
    HMODULE handle;
    ~Module() { FreeLibrary(handle); }
};

// Maps the file for its resources only, without running its code. A failed load gives a null
// handle, and each caller asserts against that.
Module load_as_data(const std::wstring& path) {
    return Module{LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)};
}

// One parameter row: the expected PE subsystem and the version strings that differ between the two
// executables.
struct Executable {
    const wchar_t* file_name;
    WORD subsystem;
    const wchar_t* description;
    const wchar_t* internal_name;
};

// Lets GoogleTest show the file name, instead of raw bytes, when it prints a parameter.
void PrintTo(const Executable& exe, std::ostream* out) { *out << tovenik::wide_to_utf8_lossy(exe.file_name); }

const Executable EXECUTABLES[] = {
    {L"tovenik-print-host.exe", IMAGE_SUBSYSTEM_WINDOWS_CUI, L"Tovenik print host", L"tovenik-print-host"},
    {L"tovenik-print-bridge.exe", IMAGE_SUBSYSTEM_WINDOWS_GUI, L"Tovenik Diviz Odevud", L"tovenik-print-bridge"},
};

class ExecutableResources : public ::testing::TestWithParam<Executable> {
protected:
    std::wstring path() const { return tovenik::testing::sibling_executable(GetParam().file_name); }
};

// Sizes are checked before each memcpy, so a short file fails an assertion instead of being read
// past its end. memcpy copies the headers out of a char buffer that need not be aligned for them.
TEST_P(ExecutableResources, IsA64BitImageOfItsSubsystem) {
    std::ifstream file(std::filesystem::path(path()), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), sizeof(IMAGE_DOS_HEADER));
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, bytes.data(), sizeof dos);
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    // e_lfanew is the file offset of the NT headers, so the whole 64-bit header must fit between
    // that offset and the end of the file.
    ASSERT_GE(bytes.size(), static_cast<std::size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64));
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
    EXPECT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(nt.OptionalHeader.Subsystem, GetParam().subsystem);
}

TEST_P(ExecutableResources, IconSetHoldsSevenImagesOf32Bits) {
    Module exe = load_as_data(path());
    ASSERT_NE(exe.handle, nullptr);
    HRSRC found = FindResourceW(exe.handle, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_NE(found, nullptr);
    auto* dir = static_cast<const IconDir*>(LockResource(LoadResource(exe.handle, found)));
    ASSERT_EQ(dir->count, 7);
    std::set<int> sizes;
    for (int i = 0; i < dir->count; ++i) {
        const auto& entry = dir->entries[i];
        EXPECT_EQ(entry.bit_count, 32);
        // In the icon format a width byte of 0 stands for 256 pixels, so the largest image is
        // counted as 256.
        sizes.insert(entry.width == 0 ? 256 : entry.width);
        EXPECT_NE(FindResourceW(exe.handle, MAKEINTRESOURCEW(entry.id), RT_ICON), nullptr);
    }
    // Seven entries must give seven distinct sizes. A repeated size would leave the set with fewer
    // than seven and fail this comparison.
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST_P(ExecutableResources, VersionNamesThePackageAndTheFile) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path().c_str(), 0, size, info.data()));
    auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT length = 0;
        std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        // A missing string yields an empty value, so the comparison below reports which name
        // differs.
        if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) return std::wstring();
        return std::wstring(value);
    };
    EXPECT_EQ(text(L"ProductName"), L"tovenik-print-host");
    EXPECT_EQ(text(L"ProductVersion"), L"1.0.0");
    EXPECT_EQ(text(L"FileDescription"), GetParam().description);
    EXPECT_EQ(text(L"InternalName"), GetParam().internal_name);
    EXPECT_EQ(text(L"OriginalFilename"), GetParam().file_name);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The most significant word holds the major version and the least significant word the minor,
    // so 0x00010000 is 1.0. A least-significant value of 0 makes the last two parts 0, which
    // matches "1.0.0".
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
}

// Index 0 is the host and index 1 the bridge, in EXECUTABLES order.
INSTANTIATE_TEST_SUITE_P(Both, ExecutableResources, ::testing::ValuesIn(EXECUTABLES),
                         [](const auto& info) { return info.index == 0 ? "Host" : "Bridge"; });

// Reads the first four bytes as a big-endian number, the byte order PNG uses. The span must hold
// at least four bytes. For 00 00 08 55 the result is 0x855, that is 2133.
std::uint32_t be32(std::span<const std::uint8_t> bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

TEST(BridgeResources, WindowIconIsALargeRgbaPngOfFourChunks) {
    Module exe = load_as_data(tovenik::testing::sibling_executable(L"tovenik-print-bridge.exe"));
    ASSERT_NE(exe.handle, nullptr);
    // The window icon is stored as raw data under TOVENIK_WINDOW_ICON_PNG, not as an icon
    // resource.
    HRSRC found = FindResourceW(exe.handle, MAKEINTRESOURCEW(TOVENIK_WINDOW_ICON_PNG), RT_RCDATA);
    ASSERT_NE(found, nullptr);
    std::span png(static_cast<const std::uint8_t*>(LockResource(LoadResource(exe.handle, found))),
                  SizeofResource(exe.handle, found));

    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_GT(png.size(), sizeof signature);
    ASSERT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    std::vector<std::string> chunks;
    std::span<const std::uint8_t> ihdr;
    // Each chunk is a 4-byte length, a 4-byte type, length bytes of data and a 4-byte CRC, so it
    // takes 12 + length bytes. The first check guards reading the length; the second guards the
    // whole chunk. An IHDR at 8 with length 13 ends at 33.
    for (std::size_t pos = 8; pos < png.size();) {
        ASSERT_LE(pos + 12, png.size());
        std::uint32_t length = be32(png.subspan(pos));
        ASSERT_LE(pos + 12 + length, png.size());
        chunks.emplace_back(reinterpret_cast<const char*>(&png[pos + 4]), 4);
        if (chunks.back() == "IHDR") ihdr = png.subspan(pos + 8, length);
        pos += 12 + length;
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
    // IHDR data is 13 bytes: width and height, then the bit depth, colour type, compression,
    // filter and interlace bytes. Colour type 6 with depth 8 is 8-bit RGBA.
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(be32(ihdr), 2133u);
    EXPECT_EQ(be32(ihdr.subspan(4)), 2133u);
    EXPECT_EQ(ihdr[8], 8) << "bit depth";
    EXPECT_EQ(ihdr[9], 6) << "colour type";
    EXPECT_EQ(ihdr[12], 0) << "interlace method";

    // Decoding shows the chunks hold real pixel data: 2133 × 2133 pixels of four bytes each.
    auto image = tovenik::decode_png_rgba8(png);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size, (tovenik::PngSize{2133, 2133}));
    EXPECT_EQ(image->rgba.size(), 2133u * 2133u * 4u);
}

}  // namespace
