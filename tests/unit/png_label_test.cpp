// PNG labels: the quick header test and the DIB conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/png_label.hpp"
#include "support/png_writer.hpp"

namespace {

using namespace tovenik::host;
using tovenik::PngSize;
using Bytes = std::vector<std::uint8_t>;

// ---- check_png_header ----

struct Header {
    // Case name, shown by PrintTo and used as the gtest case name.
    const char* name;
    Bytes bytes;
    std::string error;  // empty: accepted with the size below
    // Expected width and height; read only when error is empty.
    PngSize size;
};
void PrintTo(const Header& c, std::ostream* os) { *os << c.name; }

// Starts from a real 2x2 RGBA PNG and overwrites the big-endian IHDR width at byte 16 and height
// at byte 20, so any size can be tested without encoding pixels.
Bytes header_bytes(std::uint32_t width, std::uint32_t height) {
    Bytes png = tovenik::test::rgba_png(2, 2);
    tovenik::test::put_u32_be(png, 16, width);
    tovenik::test::put_u32_be(png, 20, height);
    return png;
}

// Takes the bytes by value and patches one; at() throws on an index past the end instead of
// writing there.
Bytes with_byte(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

// Truncates a copy to its first count bytes; 24 keeps the signature, first chunk length, chunk
// type and both dimensions.
Bytes first(Bytes bytes, std::size_t count) {
    bytes.resize(count);
    return bytes;
}

class CheckPngHeaderTest : public ::testing::TestWithParam<Header> {};

TEST_P(CheckPngHeaderTest, ReadsTheFirst24Bytes) {
    auto result = check_png_header(GetParam().bytes);
    if (GetParam().error.empty()) {
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, GetParam().size);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, "BAD_REQUEST");
        EXPECT_EQ(result.error().message, GetParam().error);
    }
}

const std::string NOT_PNG = "The raster payload is not a PNG.";
const std::string BAD_SIZE = "The PNG has invalid dimensions.";

// Byte 7 is the last signature byte, byte 8 starts the first chunk's length and byte 12 starts its
// type, so 'i' turns IHDR into iHDR. Only zero dimensions count as a bad size, a width of
// 0xFFFFFFFF is accepted, and 23 bytes already fail as not a PNG.
INSTANTIATE_TEST_SUITE_P(
    Headers, CheckPngHeaderTest,
    ::testing::Values(
        Header{"WholePng", header_bytes(300, 200), "", {300, 200}},
        Header{"Exactly24Bytes", first(header_bytes(7, 9), 24), "", {7, 9}},
        Header{"LargestDimensions", header_bytes(0xFFFFFFFF, 0x80000000), "", {0xFFFFFFFF, 0x80000000}},
        // The first chunk's length is not looked at.
        Header{"OddChunkLength", with_byte(header_bytes(5, 6), 8, 0xFF), "", {5, 6}},
        Header{"Only23Bytes", first(header_bytes(7, 9), 23), NOT_PNG, {}},
        Header{"Empty", {}, NOT_PNG, {}},
        Header{"SignatureByteWrong", with_byte(header_bytes(7, 9), 7, 0x0B), NOT_PNG, {}},
        Header{"FirstChunkNotIhdr", with_byte(header_bytes(7, 9), 12, 'i'), NOT_PNG, {}},
        Header{"WidthZero", header_bytes(0, 9), BAD_SIZE, {}},
        Header{"HeightZero", header_bytes(9, 0), BAD_SIZE, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- DIB pixels ----

TEST(ToDibPixels, SwapsRedAndBlueAndDropsAlphaInPlace) {
    // Four RGBA pixels; the third, (10,20,30,40), must become (30,20,10,255): red and blue swap
    // and alpha is overwritten with 255 whatever it was.
    Bytes rgba = {0, 0, 0, 0, 255, 255, 255, 0, 10, 20, 30, 40, 1, 2, 3, 255};
    // Taken before the move so the pointer check below can show that the output reuses the input's
    // storage.
    const std::uint8_t* buffer = rgba.data();
    Bytes dib = to_dib_pixels(std::move(rgba));
    // Transparent black prints black and transparent white prints white: no blending.
    EXPECT_EQ(dib, (Bytes{0, 0, 0, 255, 255, 255, 255, 255, 30, 20, 10, 255, 3, 2, 1, 255}));
    EXPECT_EQ(dib.data(), buffer);
}

}  // namespace
