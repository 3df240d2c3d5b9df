// The PNG library builds for Windows and decodes to 8-bit RGBA under Wine.
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// 2 x 2 RGBA: red, green / blue, transparent white.
const std::uint8_t TINY_PNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00,
    0x00, 0x00, 0x13, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x0c, 0x81,
    0x34, 0x08, 0x30, 0x00, 0x00, 0x48, 0xc9, 0x08, 0xf8, 0x71, 0xc5, 0x31, 0xe0, 0x00, 0x00, 0x00, 0x00,
    0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

using Context = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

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

TEST(PngDecode, RefusesTruncatedData) {
    Context ctx(spng_ctx_new(0), &spng_ctx_free);
    ASSERT_EQ(spng_set_png_buffer(ctx.get(), TINY_PNG, 50), 0);
    std::size_t size = 0;
    ASSERT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size), 0);
    std::vector<std::uint8_t> pixels(size);
    EXPECT_NE(spng_decode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_RGBA8, 0), 0);
}

}  // namespace
