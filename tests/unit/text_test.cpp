// Operating-system error texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "common/os_error.hpp"
#include "common/text.hpp"

namespace {

using namespace tovenik;

TEST(OsErrorDescription, IsTheSystemTextWithTheNumber) {
    // The same table FormatMessageW reads, so the expectation does not depend on the language.
    wchar_t buffer[512];
    // FormatMessageW returns the count of characters written without the terminating null, so zero
    // means the lookup failed.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED,
                             0, buffer, 512, nullptr);
    ASSERT_GT(n, 0u);
    std::wstring text(buffer, n);
    while (!text.empty() && iswspace(text.back())) text.pop_back();
    // The expected text is the system message with its trailing whitespace trimmed, converted to
    // UTF-8, then the decimal number in parentheses.
    EXPECT_EQ(os_error_description(ERROR_ACCESS_DENIED), wide_to_utf8_lossy(text) + " (os error 5)");
    std::string description = os_error_description(ERROR_FILE_NOT_FOUND);
    // Only the suffix is checked, so this holds in any system language, with or without a final
    // period.
    EXPECT_TRUE(description.ends_with(". (os error 2)") || description.ends_with(" (os error 2)")) << description;
    EXPECT_EQ(description.find('\n'), std::string::npos);
}

TEST(OsErrorDescription, UnknownNumbersStillNameTheNumber) {
    // 0x2FFFFFFF is 805306367 in decimal, the number the suffix must show.
    std::string description = os_error_description(0x2FFFFFFF);
    EXPECT_TRUE(description.ends_with(" (os error 805306367)")) << description;
}

}  // namespace
