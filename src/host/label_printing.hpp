#pragma once
// Printing one label through GDI: one document on the queue, one page per copy, the label
// at its physical size, centred in the printable area.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "host/helper_error.hpp"

namespace tovenik::host {

// The spooler's job number in decimal, or why the label was not (or maybe not) printed.
using PrintResult = std::expected<std::string, HelperError>;

// `dib` holds width_px x height_px pixels as blue, green, red, 255, rows top to bottom.
// Uses the queue's own default settings. Failures: PRE_SUBMIT_UNAVAILABLE (the queue did
// not open, nothing was started), MEDIA_MISMATCH and SUBMISSION_REJECTED (no document
// reached the spooler), UNKNOWN_OUTCOME (the document was started and then aborted; it
// may still print). A fault inside (an allocation failing) is answered in the same way:
// SUBMISSION_REJECTED before the document was started, UNKNOWN_OUTCOME after it, with the
// fault's description as the error text. The device context is deleted on every path.
PrintResult print_label(std::string_view printer, std::string_view title, std::uint16_t copies, std::uint32_t dpi,
                        std::uint32_t width_px, std::uint32_t height_px, std::span<const std::uint8_t> dib);

}  // namespace tovenik::host
