#pragma once
// The print host's request loop: one response for every request frame.

#include <cstdint>
#include <expected>
#include <span>

#include "host/envelope.hpp"
#include "host/helper_error.hpp"

namespace tovenik::host {

// Everything between reading a frame and encoding its response.
Response handle_message(std::span<const std::uint8_t> body);

// Runs until standard input ends at a frame boundary, or a frame fails to read or write.
std::expected<void, HelperError> run_host_loop();

}  // namespace tovenik::host
