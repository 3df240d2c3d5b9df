// Text conversions between UTF-8 and the UTF-16 texts of Windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.hpp"

namespace {

using namespace tovenik;

// An empty input gives only the terminator, and an embedded NUL is kept as a unit. F0 9F 96 A8
// decodes to U+1F5A8; subtracting 0x10000 leaves 0xF5A8, whose top ten bits 0x3D and low ten bits
// 0x1A8 give the pair D83D DDA8.
TEST(ToWideNul, EncodesUtf16WithSurrogatePairsAndOneTerminator) {
    EXPECT_EQ(to_wide_nul(""), std::vector<wchar_t>{0});
    EXPECT_EQ(to_wide_nul("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\xA8"),
              (std::vector<wchar_t>{L'a', 0xE9, 0x20AC, 0xD83D, 0xDDA8, 0}));
    EXPECT_EQ(to_wide_nul(std::string("a\0b", 3)), (std::vector<wchar_t>{L'a', 0, L'b', 0}));
    // The same units as a text, without the terminator; invalid bytes become U+FFFD.
    EXPECT_EQ(utf8_to_wide(std::string("\xF0\x9F\x96\xA8\0\xFF", 6)), (std::wstring{0xD83D, 0xDDA8, 0, 0xFFFD}));
    EXPECT_EQ(utf8_to_wide(""), std::wstring());
}

TEST(WideToUtf8Lossy, ReplacesUnpairedSurrogates) {
    EXPECT_EQ(wide_to_utf8_lossy(std::wstring{L'Q', 0xD83D, 0xDDA8}), "Q\xF0\x9F\x96\xA8");
    EXPECT_EQ(wide_to_utf8_lossy(std::wstring{0xD800, L'x'}), "\xEF\xBF\xBDx");
    EXPECT_EQ(wide_to_utf8_lossy(std::wstring{L'x', 0xDC00}), "x\xEF\xBF\xBD");
    // The first D BFF has no low surrogate after it and becomes U+FFFD. The second pairs with DFFF
    // to give U+10FFFF, the highest code point, encoded in four bytes.
    EXPECT_EQ(wide_to_utf8_lossy(std::wstring{0xDBFF, 0xDBFF, 0xDFFF}), "\xEF\xBF\xBD\xF4\x8F\xBF\xBF");
}

TEST(Utf8Lossy, ReplacesInvalidSequences) {
    EXPECT_EQ(utf8_lossy("ok\xC3\xA9"), "ok\xC3\xA9");
    EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");
    // A truncated sequence at the end becomes one U+FFFD, but each byte of an encoded surrogate
    // becomes its own.
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // encoded surrogate
}

}  // namespace
