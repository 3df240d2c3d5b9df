#pragma once
// The payload of a submit message: reading it and testing it, up to the full decode of its PNG.
// Platform-free; the fingerprint and the ledger come after this (submit.hpp).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/helper_error.hpp"

namespace tovenik::host {

struct RasterPayload {
    std::string format;
    std::string base64;  // the PNG file
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
};

struct SubmitRequest {
    std::string intent_id;
    std::string printer;
    std::string title;
    std::uint16_t copies = 1;
    std::optional<std::string> media;
    std::uint32_t dpi = 0;
    RasterPayload payload;
};

HelperError err_submit_mismatch();

// Reads the payload's JSON text (checked already by the envelope reader): an object
// (unknown members skipped, a repeated member keeping its last value, `copies` 1 and
// `media` none when absent) or an array of all members in declared order, for the request
// and for its raster payload alike. Numbers must be written as non-negative integers in
// range. Anything else is err_submit_mismatch().
std::expected<SubmitRequest, HelperError> parse_submit_request(std::string_view payload);

inline constexpr std::size_t PRINTER_MAX_BYTES = 256;
inline constexpr std::size_t TITLE_MAX_BYTES = 200;
inline constexpr std::uint16_t COPIES_MIN = 1;
inline constexpr std::uint16_t COPIES_MAX = 10;
inline constexpr std::uint32_t DPI_MIN = 72;
inline constexpr std::uint32_t DPI_MAX = 1200;
inline constexpr std::uint32_t RASTER_MIN_PX = 16;
inline constexpr std::uint32_t RASTER_MAX_PX = 10'000;
inline constexpr std::size_t MEDIA_MAX_BYTES = 128;
inline constexpr std::size_t BASE64_MAX_BYTES = 6'990'522;
inline constexpr std::size_t PNG_MAX_BYTES = 5'242'880;

HelperError err_invalid_base64();
// A PNG that does not decode in full; the decoder's reason is not passed on.
HelperError err_invalid_png();

// 1 to 128 bytes, each an ASCII letter or digit, '.', '_' or '-'.
std::expected<void, HelperError> check_media_token(std::string_view media);

// Every test of the request, in a fixed order; the first failure is the answer. The PNG
// is decoded in full once and its pixels dropped. Yields the decoded PNG file bytes.
std::expected<std::vector<std::uint8_t>, HelperError> validate_submit_request(const SubmitRequest& request);

}  // namespace tovenik::host
