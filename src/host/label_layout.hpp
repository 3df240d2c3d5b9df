#pragma once
// Where a label lands on the printed page.

#include <cstdint>
#include <expected>

#include "host/helper_error.hpp"

namespace tovenik::host {

// Device pixels, relative to the upper-left corner of the printable area.
struct LabelPlacement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;

    friend bool operator==(const LabelPlacement&, const LabelPlacement&) = default;
};

HelperError err_media_mismatch();

// The label at its physical size (width_px at dpi), centred in the printable area; shrunk
// keeping its aspect only when it does not fit, never enlarged and never below 75 % in
// either direction. Refused (MEDIA_MISMATCH) when it cannot be placed that way.
std::expected<LabelPlacement, HelperError> fit_label_to_page(std::uint32_t width_px, std::uint32_t height_px,
                                                             std::uint32_t dpi, std::int32_t dpi_x,
                                                             std::int32_t dpi_y, std::int32_t page_w,
                                                             std::int32_t page_h);

}  // namespace tovenik::host
