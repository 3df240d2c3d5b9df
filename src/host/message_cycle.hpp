#pragma once
// The print host's request loop: one response for every request frame.

#include <cstdint>
#include <expected>
#include <span>

#include "host/envelope.hpp"
#include "host/helper_error.hpp"
#include "host/locked_state.hpp"

namespace tovenik::host {

// The state steps every frame runs first: locate and create the state folder, take the
// lock, load and prepare the ledger. On failure the lock is already released.
std::expected<LockedState, HelperError> prepare_state();

// Everything between reading a frame and encoding its response. The lock taken here is
// released before this returns, so it is never held while the response is written.
Response handle_message(std::span<const std::uint8_t> body);

// Runs until standard input ends at a frame boundary, or a frame fails to read or write.
std::expected<void, HelperError> run_host_loop();

}  // namespace tovenik::host
