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
// released before this returns, so it is never held while the response is written. A fault
// (an exception, mostly a failed allocation) in the state steps or before anything was
// stored is answered as a state step that cannot read the state ("Cannot read print-helper
// state: " and its description; PRE_SUBMIT_UNAVAILABLE for a submit).
Response handle_message(std::span<const std::uint8_t> body);

// Runs until standard input ends at a frame boundary, or a frame fails to read or write.
// No exception leaves: a frame whose body cannot be held, or whose answer cannot even be
// built, is a transport failure.
std::expected<void, HelperError> run_host_loop();

}  // namespace tovenik::host
