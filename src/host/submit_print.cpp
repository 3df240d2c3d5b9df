#include "host/submit_print.hpp"

#include <windows.h>

#include <span>
#include <variant>

#include "common/clock.hpp"
#include "common/os_error.hpp"
#include "host/exception_boundary.hpp"
#include "host/png_label.hpp"
#include "host/state.hpp"
#include "host/watchdog.hpp"

namespace tovenik::host {
namespace {

HelperError media_unsupported() {
    return HelperError{error_code::MEDIA_UNSUPPORTED,
                       "Windows media tokens are not supported yet; select the label size in the queue preferences."};
}

HelperError undecodable_label() {
    return HelperError{error_code::BAD_REQUEST, "Windows could not decode the PNG label."};
}

// Everything between the saved DISPATCHING record and the outcome, under the watchdog.
// The pixels and the device context are gone before the guard is released on return.
PrintResult print_attempt(const SubmitRequest& request, std::span<const std::uint8_t> png) {
    WatchdogGuard guard = start_watchdog(SUBMIT_WATCHDOG_LABEL);
    if (request.media) return std::unexpected(media_unsupported());
    auto pixels = decode_png_rgba8(png);
    if (!pixels) return std::unexpected(undecodable_label());
    const PngSize size = pixels->size;
    // Converted in place: the decoded image becomes the DIB, never two copies at once.
    const std::vector<std::uint8_t> dib = to_dib_pixels(std::move(pixels->rgba));
    return print_label(request.printer, request.title, request.copies, request.dpi, size.width, size.height, dib);
}

// The stems of the answers to faults after the attempt was saved: those of the printing
// step that leaves the outcome unknown, and of a failed save.
constexpr std::string_view RENDER_FAULT_STEM = "Windows could not render the label to the print queue";
constexpr std::string_view SAVE_FAULT_STEM = "Cannot save print-helper state";

// save_ledger, with a fault while the ledger is written (an allocation failing) taken as
// the failed save it is.
std::expected<void, HelperError> save_ledger_contained(const LockedState& state) {
    try {
        return save_ledger(state.folder, state.ledger);
    } catch (...) {
        return std::unexpected(caught_exception_error(error_code::STATE_UNAVAILABLE, SAVE_FAULT_STEM));
    }
}

// The fault being handled as code, stem and its description; `prepared` when even that
// cannot be built.
HelperError described_fault(std::string_view code, std::string_view stem, HelperError& prepared) noexcept {
    try {
        return caught_exception_error(code, stem);
    } catch (...) {
        return std::move(prepared);
    }
}

}  // namespace

HelperError err_attempt_disappeared() {
    return HelperError{error_code::STATE_CORRUPT, "The durable print attempt disappeared."};
}

SubmitAnswer record_attempt_outcome(LockedState& state, std::string_view intent_id, PrintResult printed) {
    HostLedger& ledger = state.ledger;
    const std::uint64_t now = now_unix_ms();
    auto found = ledger.jobs.find(std::string(intent_id));

    // The queue did not open, so nothing was started: forget the attempt so it may be retried.
    if (!printed && printed.error().code == error_code::PRE_SUBMIT_UNAVAILABLE) {
        if (found != ledger.jobs.end()) ledger.jobs.erase(found);
        ledger.updated_at_ms = now;
        if (auto saved = save_ledger_contained(state); !saved) {
            return std::unexpected(HelperError{
                error_code::UNKNOWN_OUTCOME,
                "The print job was not submitted, but its retry state could not be saved: " + saved.error().message});
        }
        return std::unexpected(std::move(printed.error()));
    }

    if (found == ledger.jobs.end()) return std::unexpected(err_attempt_disappeared());
    JobRecord& record = found->second;
    if (printed) {
        record.state = job_state::SUBMITTED;
        record.os_job_id = *printed;
    } else {
        record.state = printed.error().code == error_code::UNKNOWN_OUTCOME ? job_state::UNKNOWN : job_state::FAILED;
        record.error_code = printed.error().code;
        record.error_message = printed.error().message;
    }
    record.updated_at_ms = now;
    ledger.updated_at_ms = now;
    // A failed save leaves the record DISPATCHING on disk; the next message makes it UNKNOWN.
    if (auto saved = save_ledger_contained(state); !saved) return std::unexpected(saved.error());
    if (!printed) return std::unexpected(std::move(printed.error()));
    return submit_result(false, intent_id, record.os_job_id, record.printer, job_state::SUBMITTED);
}

SubmitAnswer submit_print_job(LockedState& state, const SubmitRequest& request) {
    auto prepared = prepare_submit(state.ledger, request);
    if (auto* answer = std::get_if<SubmitAnswer>(&prepared)) return std::move(*answer);
    NewAttempt attempt = std::get<NewAttempt>(std::move(prepared));

    // Built while memory is at hand: the answers to a fault after the record is saved, for
    // when even describing the fault fails.
    HelperError print_fault{error_code::UNKNOWN_OUTCOME,
                            std::string(RENDER_FAULT_STEM) + ": " + OsError{ERROR_NOT_ENOUGH_MEMORY}.description()};
    HelperError save_fault{error_code::STATE_UNAVAILABLE,
                           std::string(SAVE_FAULT_STEM) + ": " + OsError{ERROR_NOT_ENOUGH_MEMORY}.description()};

    record_new_attempt(state.ledger, request, std::move(attempt.fingerprint), now_unix_ms());
    if (auto saved = save_ledger_contained(state); !saved) {
        // Only the discarded in-memory ledger holds the record: the attempt may be sent again.
        return std::unexpected(HelperError{error_code::PRE_SUBMIT_UNAVAILABLE, std::move(saved.error().message)});
    }

    // The attempt is on disk from here, so no fault may leave without its outcome: a fault
    // while printing is recorded like the printing step where it happened (see print_label;
    // UNKNOWN when not even that is known), one while saving the outcome is a failed save,
    // and any other while recording it answers as one (the record stays DISPATCHING on disk
    // until the next message).
    PrintResult printed = [&]() -> PrintResult {
        try {
            return print_attempt(request, attempt.png);
        } catch (...) {
            return std::unexpected(described_fault(error_code::UNKNOWN_OUTCOME, RENDER_FAULT_STEM, print_fault));
        }
    }();
    attempt.png = {};
    try {
        return record_attempt_outcome(state, request.intent_id, std::move(printed));
    } catch (...) {
        return std::unexpected(described_fault(error_code::STATE_UNAVAILABLE, SAVE_FAULT_STEM, save_fault));
    }
}

}  // namespace tovenik::host
