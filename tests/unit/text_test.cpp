// Text conversions at the Windows boundary and operating-system error texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "common/os_error.hpp"
#include "common/text.hpp"

namespace {

using namespace tovenik;

TEST(ToWideNul, EncodesUtf16WithSurrogatePairsAndOneTerminator) {
    EXPECT_EQ(to_wide_nul(""), std::vector<wchar_t>{0});
    EXPECT_EQ(to_wide_nul("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\xA8"),
              (std::vector<wchar_t>{L'a', 0xE9, 0x20AC, 0xD83D, 0xDDA8, 0}));
    EXPECT_EQ(to_wide_nul(std::string("a\0b", 3)), (std::vector<wchar_t>{L'a', 0, L'b', 0}));
}

TEST(WideToUtf8Lossy, ReplacesUnpairedSurrogates) {
    EXPECT_EQ(wide_to_utf8_lossy(std::wstring{L'Q', 0xD83D, 0xDDA8}), "Q\xF0\x9F\x96\xA8");
    EXPECT_EQ(wide_to_utf8_lossy(std::wstring{0xD800, L'x'}), "\xEF\xBF\xBDx");
    EXPECT_EQ(wide_to_utf8_lossy(std::wstring{L'x', 0xDC00}), "x\xEF\xBF\xBD");
    EXPECT_EQ(wide_to_utf8_lossy(std::wstring{0xDBFF, 0xDBFF, 0xDFFF}), "\xEF\xBF\xBD\xF4\x8F\xBF\xBF");
}

TEST(Utf8Lossy, ReplacesInvalidSequences) {
    EXPECT_EQ(utf8_lossy("ok\xC3\xA9"), "ok\xC3\xA9");
    EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // encoded surrogate
}

TEST(OsErrorDescription, IsTheSystemTextWithTheNumber) {
    // The same table FormatMessageW reads, so the expectation does not depend on the language.
    wchar_t buffer[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED,
                             0, buffer, 512, nullptr);
    ASSERT_GT(n, 0u);
    std::wstring text(buffer, n);
    while (!text.empty() && iswspace(text.back())) text.pop_back();
    EXPECT_EQ(os_error_description(ERROR_ACCESS_DENIED), wide_to_utf8_lossy(text) + " (os error 5)");
    std::string description = os_error_description(ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(description.ends_with(". (os error 2)") || description.ends_with(" (os error 2)")) << description;
    EXPECT_EQ(description.find('\n'), std::string::npos);
}

TEST(OsErrorDescription, UnknownNumbersStillNameTheNumber) {
    std::string description = os_error_description(0x2FFFFFFF);
    EXPECT_TRUE(description.ends_with(" (os error 805306367)")) << description;
}

}  // namespace
