/*
 * Places a label of given pixel size and dpi on a device page: converts it to device pixels,
 * shrinks it to fit keeping its aspect, rejects it when shrinking goes below three quarters, and
 * centres it.
 */
#include "host/label_layout.hpp"

#include <algorithm>

namespace tovenik::host {

HelperError err_media_mismatch() {
    return HelperError{error_code::MEDIA_MISMATCH,
                       "The selected Windows queue's paper size or orientation does not safely fit this label."};
}

std::expected<LabelPlacement, HelperError> fit_label_to_page(std::uint32_t width_px, std::uint32_t height_px,
                                                             std::uint32_t dpi, std::int32_t dpi_x,
                                                             std::int32_t dpi_y, std::int32_t page_w,
                                                             std::int32_t page_h) {
    if (dpi == 0) return std::unexpected(err_media_mismatch());
    // Physical size in device pixels, rounded down, then taken as a 32-bit device value.
    const auto tw = static_cast<std::int32_t>(std::int64_t{width_px} * dpi_x / std::int64_t{dpi});
    const auto th = static_cast<std::int32_t>(std::int64_t{height_px} * dpi_y / std::int64_t{dpi});
    if (page_h <= 0 || page_w <= 0 || tw <= 0 || th <= 0) return std::unexpected(err_media_mismatch());

    std::int32_t w = tw;
    std::int32_t h = th;
    if (tw > page_w || th > page_h) {
        // Cross-multiplied so the comparison of the two scale factors stays exact.
        const std::int64_t a = std::int64_t{page_h} * tw;
        const std::int64_t b = std::int64_t{page_w} * th;
        // E.g. tw 2400, th 1200 on a 2000 x 1500 page: a 3,600,000 is not below b 2,400,000, so
        // width binds: w 2000, h 1000.
        if (a < b) {
            h = page_h;
            w = std::max<std::int32_t>(static_cast<std::int32_t>(a / th), 1);
        } else {
            w = page_w;
            h = std::max<std::int32_t>(static_cast<std::int32_t>(b / tw), 1);
        }
    }
    // 4w < 3tw means w fell under 75 % of its unshrunk size; the example passes with 8000 ≥ 7200
    // and 4000 ≥ 3600.
    if (std::int64_t{4} * w < std::int64_t{3} * tw || std::int64_t{4} * h < std::int64_t{3} * th) {
        return std::unexpected(err_media_mismatch());
    }
    // The example lands at (0, 250); an odd gap leaves the extra pixel on the right or bottom.
    return LabelPlacement{(page_w - w) / 2, (page_h - h) / 2, w, h};
}

}  // namespace tovenik::host
