#pragma once
// The payload of a submit message.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace tovenik::host
