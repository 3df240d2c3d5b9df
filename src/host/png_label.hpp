#pragma once
// PNG labels: the quick header test that answers a submit, and the conversion of decoded
// pixels to the 32-bit DIB layout that GDI prints. The full decode is common/png_decode.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "common/png_decode.hpp"
#include "host/helper_error.hpp"

namespace tovenik::host {

// Signature, "IHDR" as the first chunk type and non-zero dimensions, from the first 24
// bytes only; the chunk length and checksum are not looked at.
std::expected<PngSize, HelperError> check_png_header(std::span<const std::uint8_t> png);

// Each pixel becomes blue, green, red, 255: the label's alpha is dropped, not blended.
// Converts in place and hands the same buffer back.
std::vector<std::uint8_t> to_dib_pixels(std::vector<std::uint8_t> rgba);

}  // namespace tovenik::host
