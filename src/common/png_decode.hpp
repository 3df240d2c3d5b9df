#pragma once
// Full PNG decoding within a fixed pixel budget: the print host's labels and the status
// window's icon go through the same decoder.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace tovenik {

// Largest decoded image, counted in the decoder's own output form (below).
inline constexpr std::uint64_t PNG_DECODE_BUDGET_BYTES = 536'870'912;

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const PngSize&, const PngSize&) = default;
};

// Why the decoder refused an image. Callers answer with texts of their own.
struct PngDecodeError {
    bool over_budget = false;  // the pixels would need more than PNG_DECODE_BUDGET_BYTES
    int spng_error = 0;        // otherwise libspng's code (negative ones exist too); SPNG_EMEM
                               // also when our own buffers cannot be had
};

// Bytes of the decoded pixels in the decoder's output form: palette expanded to 8-bit RGB,
// grey of 1, 2 or 4 bits to 8 bits, a transparency chunk adding alpha to colour types
// without one, 16-bit samples kept at 16 bits.
std::uint64_t png_decoded_bytes(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                std::uint8_t bit_depth, bool has_trns);

// Decodes the whole image but drops every row as soon as it is decoded, so proving that
// an image decodes costs no image-sized buffer. Yields the decoded image's size.
std::expected<PngSize, PngDecodeError> check_png_decodes(std::span<const std::uint8_t> png);

// 8-bit RGBA, rows top to bottom without gaps: size.width * size.height * 4 bytes.
struct RgbaImage {
    PngSize size;
    std::vector<std::uint8_t> rgba;
};

// Grey is copied into red, green and blue; a 16-bit sample v becomes (v + 128) / 257;
// an image without alpha gets 255. Only one image-sized buffer is allocated.
std::expected<RgbaImage, PngDecodeError> decode_png_rgba8(std::span<const std::uint8_t> png);

}  // namespace tovenik
