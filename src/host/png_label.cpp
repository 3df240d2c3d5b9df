/*
 * Checks a PNG label's first 24 bytes for its signature, first chunk type and size, and reorders
 * already-decoded RGBA pixels in place into the byte order the DIB printing step takes.
 */
#include "host/png_label.hpp"

#include <cstring>
#include <utility>

namespace tovenik::host {
namespace {

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t read_u32_be(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

}  // namespace

std::expected<PngSize, HelperError> check_png_header(std::span<const std::uint8_t> png) {
    // Bytes 12 to 15 hold the first chunk's type and bytes 16 to 23 its width and height, so
    // anything shorter than 24 bytes is refused before any of them is read.
    if (png.size() < 24 || std::memcmp(png.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) != 0 ||
        std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
        return std::unexpected(HelperError{error_code::BAD_REQUEST, "The raster payload is not a PNG."});
    }
    PngSize size{read_u32_be(png.data() + 16), read_u32_be(png.data() + 20)};
    if (size.width == 0 || size.height == 0) {
        return std::unexpected(HelperError{error_code::BAD_REQUEST, "The PNG has invalid dimensions."});
    }
    return size;
}

std::vector<std::uint8_t> to_dib_pixels(std::vector<std::uint8_t> rgba) {
    // Steps four bytes at a time; a trailing partial pixel, when the size is not a multiple of
    // four, is left untouched.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        std::swap(rgba[i], rgba[i + 2]);
        rgba[i + 3] = 255;
    }
    return rgba;
}

}  // namespace tovenik::host
