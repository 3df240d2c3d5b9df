// The PNG library under Wine, and our full decode on top of it: every colour type and depth
// to 8-bit RGBA, interlacing, refused images and the pixel budget.
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "common/png_decode.hpp"
#include "support/png_writer.hpp"

namespace {

using namespace tovenik;
using tovenik::test::TestPng;
using tovenik::test::test_png;
using Bytes = std::vector<std::uint8_t>;

// 2 x 2 RGBA: red, green / blue, transparent white.
const std::uint8_t TINY_PNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00,
    0x00, 0x00, 0x13, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x0c, 0x81,
    0x34, 0x08, 0x30, 0x00, 0x00, 0x48, 0xc9, 0x08, 0xf8, 0x71, 0xc5, 0x31, 0xe0, 0x00, 0x00, 0x00, 0x00,
    0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

using Context = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

// Uses libspng directly: the 2 x 2 header gives 2 * 2 * 4 = 16 bytes of RGBA8, returned row by
// row.
TEST(PngDecode, DecodesRgbaPixels) {
    Context ctx(spng_ctx_new(0), &spng_ctx_free);
    ASSERT_EQ(spng_set_png_buffer(ctx.get(), TINY_PNG, sizeof TINY_PNG), 0);
    spng_ihdr ihdr{};
    ASSERT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
    EXPECT_EQ(ihdr.width, 2u);
    EXPECT_EQ(ihdr.height, 2u);

    std::size_t size = 0;
    ASSERT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size), 0);
    ASSERT_EQ(size, 16u);
    std::vector<std::uint8_t> pixels(size);
    ASSERT_EQ(spng_decode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_RGBA8, 0), 0);
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0}));
}

// 50 bytes hold the 8-byte signature and the 25-byte IHDR chunk, so the size query succeeds from
// the header alone. The image data is cut short, so decoding must fail.
TEST(PngDecode, RefusesTruncatedData) {
    Context ctx(spng_ctx_new(0), &spng_ctx_free);
    ASSERT_EQ(spng_set_png_buffer(ctx.get(), TINY_PNG, 50), 0);
    std::size_t size = 0;
    ASSERT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size), 0);
    std::vector<std::uint8_t> pixels(size);
    EXPECT_NE(spng_decode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_RGBA8, 0), 0);
}

// ---- decoding to 8-bit RGBA ----

struct Decode {
    const char* name;
    TestPng png;
    // Expected decoder output: four bytes per pixel, row by row.
    Bytes rgba;
};
void PrintTo(const Decode& c, std::ostream* os) { *os << c.name; }

class DecodePngTest : public ::testing::TestWithParam<Decode> {};

// check_png_decodes must accept each image the full decode accepts and report the same size.
TEST_P(DecodePngTest, GivesRoundedRgba8) {
    const Decode& c = GetParam();
    const Bytes png = tovenik::test::encode_png(c.png);
    auto pixels = decode_png_rgba8(png);
    ASSERT_TRUE(pixels) << pixels.error().spng_error;
    EXPECT_EQ(pixels->size, (PngSize{c.png.width, c.png.height}));
    EXPECT_EQ(pixels->rgba, c.rgba);

    auto checked = check_png_decodes(png);
    ASSERT_TRUE(checked);
    EXPECT_EQ(*checked, (PngSize{c.png.width, c.png.height}));
}

// Colour types follow PNG: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. Low depths scale
// by 255 over the top value, so 2-bit 1 and 2 become 85 and 170 and 4-bit 1 becomes 17.
// Transparency matches samples at full depth, before reduction, so 16-bit grey 2000 becomes 8 with
// alpha 0. Palette entries past the transparency list stay opaque. In the (v + 128) / 257
// reduction, 128 gives 0, 32767 gives 127 and 65406 gives 254.
INSTANTIATE_TEST_SUITE_P(
    ColourTypesAndDepths, DecodePngTest,
    ::testing::Values(
        Decode{"Rgba8", test_png(2, 1, 6, 8, {1, 2, 3, 4, 250, 251, 252, 0}), {1, 2, 3, 4, 250, 251, 252, 0}},
        Decode{"Rgb8GetsOpaqueAlpha", test_png(2, 1, 2, 8, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 255, 4, 5, 6, 255}},
        Decode{"Rgb8Transparency", test_png(2, 1, 2, 8, {1, 2, 3, 4, 5, 6}, {}, {4, 5, 6}), {1, 2, 3, 255, 4, 5, 6, 0}},
        Decode{"Grey8CopiedToRgb", test_png(3, 1, 0, 8, {0, 77, 255}),
               {0, 0, 0, 255, 77, 77, 77, 255, 255, 255, 255, 255}},
        Decode{"GreyAlpha8", test_png(2, 1, 4, 8, {10, 20, 30, 0}), {10, 10, 10, 20, 30, 30, 30, 0}},
        Decode{"Grey1", test_png(4, 1, 0, 1, {0, 1, 1, 0}),
               {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
        Decode{"Grey2Transparency", test_png(4, 1, 0, 2, {0, 1, 2, 3}, {}, {2}),
               {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 0, 255, 255, 255, 255}},
        Decode{"Grey4", test_png(3, 1, 0, 4, {0, 1, 15}), {0, 0, 0, 255, 17, 17, 17, 255, 255, 255, 255, 255}},
        Decode{"Palette2Transparency",
               test_png(3, 1, 3, 2, {2, 0, 1}, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {0, 128}),
               {70, 80, 90, 255, 10, 20, 30, 0, 40, 50, 60, 128}},
        Decode{"Palette8Opaque", test_png(2, 1, 3, 8, {1, 0}, {{1, 2, 3}, {4, 5, 6}}), {4, 5, 6, 255, 1, 2, 3, 255}},
        // (v + 128) / 257: 129 and 386 round up where truncation would not.
        Decode{"Rgba16Rounded", test_png(2, 1, 6, 16, {0, 128, 129, 385, 386, 32767, 32768, 65535}),
               {0, 0, 1, 1, 2, 127, 128, 255}},
        Decode{"Grey16Rounded", test_png(2, 1, 0, 16, {129, 65406}), {1, 1, 1, 255, 254, 254, 254, 255}},
        Decode{"Grey16Transparency", test_png(2, 1, 0, 16, {1000, 2000}, {}, {2000}), {4, 4, 4, 255, 8, 8, 8, 0}},
        Decode{"GreyAlpha16", test_png(1, 1, 4, 16, {65535, 386}), {255, 255, 255, 2}},
        Decode{"Rgb16Transparency", test_png(2, 1, 2, 16, {1, 2, 3, 4, 5, 6}, {}, {4, 5, 6}),
               {0, 0, 0, 255, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Interlaced images decode to the same pixels as their non-interlaced twins, also at
// sizes where some of the seven passes are empty.
struct Interlaced {
    const char* name;
    std::uint8_t colour_type, bit_depth;
    std::uint32_t width, height;
};
void PrintTo(const Interlaced& c, std::ostream* os) { *os << c.name; }

class InterlacedPngTest : public ::testing::TestWithParam<Interlaced> {};

// Fills the image with deterministic pseudo-random samples, decodes it plain and Adam7-interlaced,
// and requires identical RGBA.
TEST_P(InterlacedPngTest, MatchesTheNonInterlacedImage) {
    const Interlaced& c = GetParam();
    TestPng image = test_png(c.width, c.height, c.colour_type, c.bit_depth, {});
    // Channels per colour type: RGBA 4, RGB 3, grey with alpha 2, grey or palette index 1.
    const std::size_t channels = c.colour_type == 6 ? 4 : c.colour_type == 2 ? 3 : c.colour_type == 4 ? 2 : 1;
    // The top sample value at this depth: 1 for 1-bit, 15 for 4-bit, 65535 for 16-bit.
    const std::uint32_t max_sample = (1u << c.bit_depth) - 1;
    if (c.colour_type == 3) {
        // One palette entry per possible index, so every sample drawn below is a valid index.
        for (std::uint32_t i = 0; i <= max_sample; ++i) {
            image.palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7});
        }
    }
    image.samples.resize(std::size_t{c.width} * c.height * channels);
    for (std::size_t i = 0; i < image.samples.size(); ++i) {
        // Reducing modulo max_sample + 1 keeps every sample within the depth.
        image.samples[i] = static_cast<std::uint16_t>((i * 2654435761u >> 7) % (max_sample + 1));
    }
    auto flat = decode_png_rgba8(tovenik::test::encode_png(image));
    image.interlaced = true;
    const Bytes interlaced_png = tovenik::test::encode_png(image);
    // The 8 signature bytes, IHDR's length and type (8), then width, height, depth, colour type,
    // compression and filter (12) place the interlace byte at offset 28.
    ASSERT_EQ(interlaced_png[28], 1);  // the interlace method byte of IHDR
    auto interlaced = decode_png_rgba8(interlaced_png);
    ASSERT_TRUE(flat);
    ASSERT_TRUE(interlaced);
    EXPECT_EQ(interlaced->rgba, flat->rgba);
    EXPECT_TRUE(check_png_decodes(interlaced_png));
}

// These sizes leave passes empty: at 1 x 1 only the first of seven passes has a pixel, and at
// height 2 the passes starting at rows 2 and 4 have no rows.
INSTANTIATE_TEST_SUITE_P(Images, InterlacedPngTest,
                         ::testing::Values(Interlaced{"Rgba8", 6, 8, 13, 11}, Interlaced{"Rgba16", 6, 16, 13, 11},
                                           Interlaced{"Grey16", 0, 16, 9, 17}, Interlaced{"Grey1", 0, 1, 13, 11},
                                           Interlaced{"Palette4", 3, 4, 13, 11}, Interlaced{"OnePixel16", 6, 16, 1, 1},
                                           Interlaced{"TwoRows", 2, 8, 20, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- refused images ----

Bytes valid_png() { return tovenik::test::rgba_png(20, 30); }

// find_chunk gives the offset of a chunk's length field, so + 8 skips length and type. That keeps
// 20 data bytes and drops the rest and the checksum.
Bytes truncated_in_image_data() {
    Bytes png = valid_png();
    png.resize(tovenik::test::find_chunk(png, "IDAT") + 8 + 20);
    return png;
}

// Cut inside the last of the seven passes (the odd rows, about half of the data), as the
// rows are read pass by pass when only their decoding is proved.
Bytes interlaced_truncated_in_last_pass() {
    std::minstd_rand random;  // noise, so that the data is hardly compressed
    std::vector<std::uint16_t> samples(64 * 64);
    for (auto& sample : samples) sample = (random() >> 15) & 1;
    TestPng image = test_png(64, 64, 0, 1, samples);
    image.interlaced = true;
    Bytes png = tovenik::test::encode_png(image);
    const std::size_t idat = tovenik::test::find_chunk(png, "IDAT");
    // The low two bytes of the big-endian length. The upper two are zero, since a 64 x 64 1-bit
    // image holds only 576 bytes of raw rows.
    const std::size_t length = std::size_t{png[idat + 2]} << 8 | png[idat + 3];
    png.resize(idat + 8 + length * 3 / 4);
    return png;
}

Bytes image_data_crc_broken() {
    Bytes png = valid_png();
    std::size_t idat = tovenik::test::find_chunk(png, "IDAT");
    png[idat + 8 + 10] ^= 0x01;  // the stored checksum no longer matches
    return png;
}

// Changes the compressed data and then recomputes the checksum, so only the content is wrong.
Bytes image_data_corrupt() {
    Bytes png = valid_png();
    std::size_t idat = tovenik::test::find_chunk(png, "IDAT");
    png[idat + 8 + 10] ^= 0x55;
    tovenik::test::refresh_crc(png, idat);
    return png;
}

Bytes header_crc_broken() {
    Bytes png = valid_png();
    // IHDR starts at 8: 8 bytes of length and type plus 13 of data put its checksum at 29.
    png[29] ^= 0x01;
    return png;
}

Bytes bad_bit_depth() {
    Bytes png = valid_png();
    // Offset 24 is IHDR's bit depth, after 8 bytes of signature, 8 of length and type, and 8 of
    // width and height. The recomputed checksum leaves only the depth rule to refuse it.
    png[24] = 4;  // RGBA has no 4-bit form
    tovenik::test::refresh_crc(png, 8);
    return png;
}

Bytes palette_missing() {
    Bytes png = valid_png();
    // Offset 25 is the colour type. Type 3 at depth 8 is a valid pairing, so the refusal comes
    // from the missing palette.
    png[25] = 3;  // claims a palette the file does not have
    tovenik::test::refresh_crc(png, 8);
    return png;
}

// A compressed text chunk that inflates to 80 MiB.
Bytes metadata_bomb() {
    // 80 << 20 is 83,886,080 bytes of 'x', deflated at level 9 into a small chunk.
    Bytes text(80u << 20, 'x');
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    Bytes deflated(size);
    compress2(deflated.data(), &size, text.data(), static_cast<uLong>(text.size()), 9);
    deflated.resize(size);
    // zTXt data layout: the keyword, a null separator, compression method 0, then the deflated
    // text.
    Bytes data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    data.insert(data.end(), deflated.begin(), deflated.end());
    Bytes png = valid_png();
    tovenik::test::insert_chunk(png, "IDAT", "zTXt", data);
    return png;
}

struct Refused {
    const char* name;
    Bytes png;
    // Tells whether the refusal comes from the pixel budget. RGBA8 at 11585 squared (536,848,900
    // bytes) fits, but 11586 squared (536,941,584) does not. Grey1 at 20000 squared is one byte
    // per pixel, 400,000,000, and fits, while Palette1 at three bytes per pixel does not.
    bool over_budget;
};
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class RefusedPngTest : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedPngTest, FailsToDecode) {
    auto checked = check_png_decodes(GetParam().png);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().over_budget, GetParam().over_budget);
}

// Headers of huge images followed by a few bytes of data: the budget is decided before any
// pixel buffer exists, so these cost no memory either way.
INSTANTIATE_TEST_SUITE_P(
    Images, RefusedPngTest,
    ::testing::Values(Refused{"TruncatedImageData", truncated_in_image_data(), false},
                      Refused{"InterlacedTruncatedInLastPass", interlaced_truncated_in_last_pass(), false},
                      Refused{"ImageDataChecksumWrong", image_data_crc_broken(), false},
                      Refused{"ImageDataCorrupt", image_data_corrupt(), false},
                      Refused{"HeaderChecksumWrong", header_crc_broken(), false},
                      Refused{"InvalidBitDepth", bad_bit_depth(), false},
                      Refused{"PaletteMissing", palette_missing(), false},
                      Refused{"MetadataInflatesTooFar", metadata_bomb(), false},
                      Refused{"Rgba8Of10000SquaredWithinBudget", tovenik::test::png_with_header_size(10000, 10000, 6, 8), false},
                      Refused{"Rgba8Of11585SquaredWithinBudget", tovenik::test::png_with_header_size(11585, 11585, 6, 8), false},
                      Refused{"Rgba8Of11586SquaredOverBudget", tovenik::test::png_with_header_size(11586, 11586, 6, 8), true},
                      Refused{"Rgba16Of10000SquaredOverBudget", tovenik::test::png_with_header_size(10000, 10000, 6, 16), true},
                      Refused{"Rgb16Of10000SquaredOverBudget", tovenik::test::png_with_header_size(10000, 10000, 2, 16), true},
                      Refused{"GreyAlpha16Of10000SquaredWithinBudget", tovenik::test::png_with_header_size(10000, 10000, 4, 16), false},
                      Refused{"Palette1Of20000SquaredOverBudget", tovenik::test::png_with_header_size(20000, 20000, 3, 1), true},
                      Refused{"Grey1Of20000SquaredWithinBudget", tovenik::test::png_with_header_size(20000, 20000, 0, 1), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The flipped byte sits after the chunk's length, type and data, so it is the first checksum byte.
// A bad checksum on this ancillary chunk must not stop the image from decoding.
TEST(PngDecode, IgnoresAnAncillaryChunkWithABadChecksum) {
    Bytes png = valid_png();
    const Bytes text = {'T', 'i', 't', 'l', 'e', 0, 'x'};
    tovenik::test::insert_chunk(png, "IDAT", "tEXt", text);
    png[tovenik::test::find_chunk(png, "tEXt") + 8 + text.size()] ^= 0x01;
    auto checked = check_png_decodes(png);
    ASSERT_TRUE(checked);
    EXPECT_EQ(*checked, (PngSize{20, 30}));
}

struct Budget {
    const char* name;
    std::uint32_t width, height;
    std::uint8_t colour_type, bit_depth;
    bool trns;
    std::uint64_t bytes;
};
void PrintTo(const Budget& c, std::ostream* os) { *os << c.name; }

class DecodedBytesTest : public ::testing::TestWithParam<Budget> {};

TEST_P(DecodedBytesTest, CountsTheDecoderOutputForm) {
    const Budget& c = GetParam();
    // Bytes per pixel are output channels times 1 for depths up to 8, or times 2 for 16. Sub-8-bit
    // grey widens to one byte, palettes become RGB, or RGBA with transparency, and transparency
    // adds alpha, so Grey4 with it counts 2 bytes and Rgb16 with it 8.
    EXPECT_EQ(png_decoded_bytes(c.width, c.height, c.colour_type, c.bit_depth, c.trns), c.bytes);
}

// For LargestDimensions, (2^32 - 1) squared times 8 bytes is about 1.5e20, beyond the 64-bit
// maximum of about 1.8e19.
INSTANTIATE_TEST_SUITE_P(
    Forms, DecodedBytesTest,
    ::testing::Values(Budget{"Rgba8", 10000, 10000, 6, 8, false, 400'000'000},
                      Budget{"Rgba16", 10000, 10000, 6, 16, false, 800'000'000},
                      Budget{"Rgb8", 10000, 10000, 2, 8, false, 300'000'000},
                      Budget{"Rgb16Transparency", 10000, 10000, 2, 16, true, 800'000'000},
                      Budget{"Grey1ExpandedTo8", 10000, 10000, 0, 1, false, 100'000'000},
                      Budget{"Grey4Transparency", 10000, 10000, 0, 4, true, 200'000'000},
                      Budget{"Grey16", 10000, 10000, 0, 16, false, 200'000'000},
                      Budget{"GreyAlpha16", 10000, 10000, 4, 16, false, 400'000'000},
                      Budget{"Palette1ToRgb", 10000, 10000, 3, 1, false, 300'000'000},
                      Budget{"Palette8TransparencyToRgba", 10000, 10000, 3, 8, true, 400'000'000},
                      Budget{"LargestDimensions", 0xFFFFFFFF, 0xFFFFFFFF, 6, 16, false,
                             UINT64_MAX}),  // saturates instead of wrapping
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
