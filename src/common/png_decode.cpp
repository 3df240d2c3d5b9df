#include "common/png_decode.hpp"

#include <spng.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace tovenik {
namespace {

// Text and colour-profile chunks are inflated while the header is read; this bounds what
// a small file can expand to before any pixel is looked at.
constexpr std::size_t METADATA_LIMIT_BYTES = 64 * 1024 * 1024;

// Adam7: first column and column step of each pass. The last pass covers whole rows,
// which is also how rows of a non-interlaced image are decoded.
constexpr std::uint32_t ADAM7_X_START[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr std::uint32_t ADAM7_X_STEP[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int WHOLE_ROW_PASS = 6;

struct SpngFree {
    void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

std::unexpected<PngDecodeError> spng_failure(int code) { return std::unexpected(PngDecodeError{false, code}); }

struct OpenedPng {
    SpngContext ctx;
    spng_ihdr ihdr{};
};

// Reads everything up to the image data and checks the budget before any pixel is decoded.
std::expected<OpenedPng, PngDecodeError> open_png(std::span<const std::uint8_t> png) {
    OpenedPng opened{SpngContext(spng_ctx_new(0))};
    spng_ctx* ctx = opened.ctx.get();
    if (!ctx) return spng_failure(SPNG_EMEM);
    if (int r = spng_set_chunk_limits(ctx, METADATA_LIMIT_BYTES, METADATA_LIMIT_BYTES)) return spng_failure(r);
    if (int r = spng_set_png_buffer(ctx, png.data(), png.size())) return spng_failure(r);
    if (int r = spng_get_ihdr(ctx, &opened.ihdr)) return spng_failure(r);
    spng_trns trns{};
    int trns_result = spng_get_trns(ctx, &trns);
    if (trns_result != 0 && trns_result != SPNG_ECHUNKAVAIL) return spng_failure(trns_result);

    const spng_ihdr& ihdr = opened.ihdr;
    if (png_decoded_bytes(ihdr.width, ihdr.height, ihdr.color_type, ihdr.bit_depth, trns_result == 0) >
        PNG_DECODE_BUDGET_BYTES) {
        return std::unexpected(PngDecodeError{true, 0});
    }
    return opened;
}

std::uint8_t narrow_sample(std::uint16_t v) { return static_cast<std::uint8_t>((std::uint32_t{v} + 128) / 257); }

// The pixels of one pass of a 16-bit RGBA row, rounded to 8 bits into the image row.
void narrow_row(const std::uint8_t* wide_row, std::uint8_t* out, std::uint32_t width, int pass) {
    for (std::uint32_t x = ADAM7_X_START[pass]; x < width; x += ADAM7_X_STEP[pass]) {
        for (std::size_t c = 0; c < 4; ++c) {
            std::uint16_t v;
            std::memcpy(&v, wide_row + (std::size_t{x} * 4 + c) * 2, 2);
            out[std::size_t{x} * 4 + c] = narrow_sample(v);
        }
    }
}

// Decodes every row and drops it. The rows stay as the file stores them, pass by pass, so a
// row costs its inflating and unfiltering only: converting or placing each pixel would cost
// seconds for a 1-bit label (eight pixels a byte) of a few kilobytes.
std::expected<void, PngDecodeError> check_rows(OpenedPng& png) {
    spng_ctx* ctx = png.ctx.get();
    std::size_t file_layout_bytes = 0;
    if (int r = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &file_layout_bytes)) return spng_failure(r);
    if (int r = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE)) return spng_failure(r);
    // No pass has a row wider than a row of the whole image.
    std::vector<std::uint8_t> scanline(file_layout_bytes / png.ihdr.height);
    for (;;) {
        int r = spng_decode_scanline(ctx, scanline.data(), scanline.size());
        if (r == SPNG_EOI) return {};
        if (r) return spng_failure(r);
    }
}

// Decodes every row of the image into `image` (width * 4 bytes per row) as 8-bit RGBA.
std::expected<void, PngDecodeError> decode_rows(OpenedPng& png, std::uint8_t* image) {
    spng_ctx* ctx = png.ctx.get();
    const spng_ihdr& ihdr = png.ihdr;
    // The library's own 16-to-8-bit output truncates; 16-bit samples are rounded here.
    const bool wide = ihdr.bit_depth == 16;
    const int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    if (int r = spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)) {
        return spng_failure(r);
    }

    const std::size_t image_row_bytes = std::size_t{ihdr.width} * 4;
    const std::size_t decoded_row_bytes = image_row_bytes * (wide ? 2 : 1);
    std::vector<std::uint8_t> scratch(wide ? decoded_row_bytes : 0);
    for (;;) {
        spng_row_info info{};
        int r = spng_get_row_info(ctx, &info);
        if (r == SPNG_EOI) return {};
        if (r) return spng_failure(r);

        std::uint8_t* image_row = image + std::size_t{info.row_num} * image_row_bytes;
        // Rows of an interlaced image come once per pass; each call fills only that pass's pixels.
        r = spng_decode_row(ctx, wide ? scratch.data() : image_row, decoded_row_bytes);
        if (r != 0 && r != SPNG_EOI) return spng_failure(r);
        if (wide) narrow_row(scratch.data(), image_row, ihdr.width, ihdr.interlace_method ? info.pass : WHOLE_ROW_PASS);
        if (r == SPNG_EOI) return {};
    }
}

}  // namespace

std::uint64_t png_decoded_bytes(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                std::uint8_t bit_depth, bool has_trns) {
    std::uint64_t channels = 0;
    switch (colour_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE: channels = has_trns ? 2 : 1; break;
        case SPNG_COLOR_TYPE_TRUECOLOR: channels = has_trns ? 4 : 3; break;
        case SPNG_COLOR_TYPE_INDEXED: channels = has_trns ? 4 : 3; break;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: channels = 2; break;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: channels = 4; break;
        default: channels = 4; break;  // the library refuses other types before this is asked
    }
    const std::uint64_t pixel_bytes = channels * (bit_depth == 16 ? 2 : 1);
    const std::uint64_t pixels = std::uint64_t{width} * height;  // below 2^64 for 32-bit sides
    if (pixels > std::numeric_limits<std::uint64_t>::max() / pixel_bytes) return std::numeric_limits<std::uint64_t>::max();
    return pixels * pixel_bytes;
}

// Buffers that cannot be had are a decoding failure like the library's own SPNG_EMEM, so
// no allocation failure leaves these functions as an exception.

std::expected<PngSize, PngDecodeError> check_png_decodes(std::span<const std::uint8_t> png) try {
    auto opened = open_png(png);
    if (!opened) return std::unexpected(opened.error());
    if (auto decoded = check_rows(*opened); !decoded) return std::unexpected(decoded.error());
    return PngSize{opened->ihdr.width, opened->ihdr.height};
} catch (const std::bad_alloc&) {
    return spng_failure(SPNG_EMEM);
}

std::expected<RgbaImage, PngDecodeError> decode_png_rgba8(std::span<const std::uint8_t> png) try {
    auto opened = open_png(png);
    if (!opened) return std::unexpected(opened.error());
    RgbaImage image{PngSize{opened->ihdr.width, opened->ihdr.height}, {}};
    image.rgba.resize(std::size_t{image.size.width} * image.size.height * 4);
    if (auto decoded = decode_rows(*opened, image.rgba.data()); !decoded) return std::unexpected(decoded.error());
    return image;
} catch (const std::bad_alloc&) {
    return spng_failure(SPNG_EMEM);
}

}  // namespace tovenik
