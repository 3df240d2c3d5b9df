// Windows path rules on text: comparing, telling absolute paths and joining.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bridge/path_text.hpp"
#include "common/text.hpp"

namespace {

using namespace tovenik::bridge;

// SCOPED_TRACE takes narrow text, so wide paths are converted to UTF-8 for the trace.
std::string wide_utf8(std::wstring_view text) { return tovenik::wide_to_utf8_lossy(text); }

TEST(SamePath, ComparesComponentByComponent) {
    struct Case {
        std::wstring_view a, b;
        bool same;
    };
    const Case cases[] = {
        {L"C:\\a\\b", L"C:\\a\\b", true},
        {L"C:\\a\\b", L"C:/a/b", true},
        {L"C:\\a\\\\b", L"C:\\a\\b", true},
        {L"C:\\a\\.\\b\\", L"C:\\a\\b", true},
        {L"c:\\a", L"C:\\a", true},
        {L"a\\b", L"a/b/", true},
        {L"\\\\srv\\share\\x", L"//srv/share/x", true},
        {L"\\\\srv\\share", L"\\\\srv\\share\\", true},
        {L"C:\\A", L"C:\\a", false},
        {L"\\\\srv\\share\\x", L"\\\\SRV\\share\\x", false},
        {L"C:\\a\\..\\b", L"C:\\b", false},
        {L"C:a", L"C:\\a", false},
        {L"\\a", L"a", false},
        {L"C:\\a ", L"C:\\a", false},
        {L"C:\\a", L"D:\\a", false},
        // Behind "\\?\" the text goes to the system unchanged.
        {L"\\\\?\\C:\\a\\b", L"\\\\?\\C:\\a\\b", true},
        {L"\\\\?\\c:\\a", L"\\\\?\\C:\\a", true},
        {L"\\\\?\\C:\\a", L"C:\\a", false},
        {L"\\\\?\\C:\\a\\b", L"\\\\?\\C:\\a/b", false},
        {L"\\\\?\\C:\\a\\.\\b", L"\\\\?\\C:\\a\\b", false},
        {L"\\\\?\\C:\\a\\\\b", L"\\\\?\\C:\\a\\b", false},
        {L"\\\\?\\C:\\a\\", L"\\\\?\\C:\\a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wide_utf8(std::wstring(c.a) + L" | " + std::wstring(c.b)));
        EXPECT_EQ(same_path(c.a, c.b), c.same);
        // Both argument orders must agree, so the comparison is held to be symmetric.
        EXPECT_EQ(same_path(c.b, c.a), c.same);
    }
}

TEST(IsAbsolutePath, NeedsADriveWithSeparatorOrAPrefix) {
    struct Case {
        std::wstring_view path;
        bool absolute;
    };
    const Case cases[] = {
        {L"C:\\x", true},          {L"c:/x", true},           {L"C:x", false},
        {L"C:", false},            {L"\\x", false},           {L"/x", false},
        {L"x", false},             {L"..\\x", false},         {L"", false},
        {L"1:\\x", false},         {L"\\\\srv\\share", true}, {L"//srv/share/x", true},
        {L"\\\\srv", false},       {L"\\\\.\\COM1", true},    {L"\\\\?\\C:\\x", true},
        {L"\\\\?\\C:", true},      {L"\\\\?\\UNC\\srv\\share", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wide_utf8(std::wstring(c.path)));
        EXPECT_EQ(is_absolute_path(c.path), c.absolute);
    }
}

// A relative path follows a backslash unless the folder already ends in either separator; ".." and
// forward slashes are kept. A root-relative path keeps only the folder's root (C:, \\srv\share or
// \\?\C:), or nothing when there is none. A path with its own drive or server replaces the folder.
// A bare C: gives C:x, and an empty folder gives the path itself.
TEST(JoinPath, FollowsThePlatformRules) {
    struct Case {
        std::wstring_view folder, path, joined;
    };
    const Case cases[] = {
        {L"C:\\inst", L"bin\\h.exe", L"C:\\inst\\bin\\h.exe"},
        {L"C:\\inst\\", L"bin", L"C:\\inst\\bin"},
        {L"C:\\inst/", L"bin", L"C:\\inst/bin"},
        {L"C:\\inst", L"bin/h.exe", L"C:\\inst\\bin/h.exe"},
        {L"C:\\inst", L"..\\h.exe", L"C:\\inst\\..\\h.exe"},
        {L"C:\\inst", L"\\other\\h.exe", L"C:\\other\\h.exe"},
        {L"C:\\inst", L"/other", L"C:/other"},
        {L"\\\\srv\\share\\inst", L"\\x", L"\\\\srv\\share\\x"},
        {L"\\\\?\\C:\\inst", L"\\x", L"\\\\?\\C:\\x"},
        {L"\\inst", L"\\x", L"\\x"},
        {L"C:\\inst", L"D:x", L"D:x"},
        {L"C:\\inst", L"D:\\x", L"D:\\x"},
        {L"C:\\inst", L"\\\\srv\\s\\x", L"\\\\srv\\s\\x"},
        {L"C:", L"x", L"C:x"},
        {L"", L"x", L"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wide_utf8(std::wstring(c.folder) + L" + " + std::wstring(c.path)));
        EXPECT_EQ(join_path(c.folder, c.path), c.joined);
    }
}

}  // namespace
