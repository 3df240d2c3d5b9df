// The strict Base64 reader of label payloads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/base64.hpp"
#include "support/png_writer.hpp"

namespace {

using tovenik::host::decode_base64;

// One accepted input and the exact bytes it must decode to; name is used only to name the test
// case.
struct Decodes {
    const char* name;
    std::string text;
    std::vector<std::uint8_t> bytes;
};
// Lets gtest show the case name instead of dumping the struct's bytes.
void PrintTo(const Decodes& c, std::ostream* os) { *os << c.name; }

class Base64DecodesTest : public ::testing::TestWithParam<Decodes> {};

TEST_P(Base64DecodesTest, GivesTheBytes) {
    auto decoded = decode_base64(GetParam().text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Base64DecodesTest,
    ::testing::Values(Decodes{"Empty", "", {}}, Decodes{"OneByte", "TQ==", {'M'}},
                      Decodes{"TwoBytes", "TWE=", {'M', 'a'}}, Decodes{"ThreeBytes", "TWFu", {'M', 'a', 'n'}},
                      Decodes{"PlusAndSlash", "+/+/", {0xFB, 0xFF, 0xBF}},
                      Decodes{"ZeroAndFull", "AAD//w==", {0x00, 0x00, 0xFF, 0xFF}},
                      Decodes{"Digits", "0123", {0xD3, 0x5D, 0xB7}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
    std::string text;
};
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class Base64RefusedTest : public ::testing::TestWithParam<Refused> {};

// Any text that is not strict Base64 with exact padding must give no value at all.
TEST_P(Base64RefusedTest, IsRefused) { EXPECT_FALSE(decode_base64(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(
    Texts, Base64RefusedTest,
    ::testing::Values(
        Refused{"LineBreakBetweenGroups", "TWFu\nTWFu"}, Refused{"CarriageReturnLineFeed", "TWFu\r\n"},
        Refused{"SpaceInGroup", "TW Fu"}, Refused{"LeadingSpace", " TWFu"}, Refused{"TrailingSpace", "TWFu "},
        Refused{"Tab", "TWFu\tTWFu"},
        Refused{"MissingPadding", "TQ"}, Refused{"MissingOnePad", "TQ="}, Refused{"LastGroupShort", "TWE"},
        Refused{"ThreePads", "T==="}, Refused{"FourPads", "===="}, Refused{"PadThenData", "TQ=A"},
        Refused{"PadInMiddleGroup", "TQ==TWFu"}, Refused{"PadInsideGroup", "T=Fu"}, Refused{"ExtraPadGroup", "TWFu===="},
        Refused{"LeftoverBitsOnePad", "TWF="}, Refused{"LeftoverBitsTwoPads", "TR=="},
        Refused{"LeftoverLowestBit", "AAB="}, Refused{"UrlAlphabetMinus", "-_-_"}, Refused{"NonAscii", "TW\xC3\xA9"},
        Refused{"NulByte", std::string("TW\0u", 4)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64, RoundTripsEveryByteValueAtEachLength) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    // Lengths 0 to 3 give each padding count once; 254, 255 and 256 leave remainders of 2, 0 and 1
    // after whole groups of three, with every byte value present.
    for (std::size_t length : {0u, 1u, 2u, 3u, 254u, 255u, 256u}) {
        std::vector<std::uint8_t> piece(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        auto decoded = decode_base64(tovenik::test::to_base64(piece));
        ASSERT_TRUE(decoded) << length;
        EXPECT_EQ(*decoded, piece) << length;
    }
}

}  // namespace
