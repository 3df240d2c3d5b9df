#include "host/submit_print.hpp"

#include <span>
#include <variant>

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
        if (auto saved = save_ledger(state.folder, ledger); !saved) {
            return std::unexpected(HelperError{
                error_code::UNKNOWN_OUTCOME,
                "The print job was not submitted, but its retry state could not be saved: " + saved.error().message});
        }
        return std::unexpected(std::move(printed.error()));
    }

    if (found == ledger.jobs.end()) return std::unexpected(err_attempt_disappeared());
    JobRecord& record = found->second;
    if (printed) {
        record.state = submitted_state;
        record.os_job_id = *printed;
    } else {
        record.state = printed.error().code == error_code::UNKNOWN_OUTCOME ? job_state::UNKNOWN : job_state::FAILED;
        record.error_code = printed.error().code;
        record.error_message = printed.error().message;
    }
    record.updated_at_ms = now;
    ledger.updated_at_ms = now;
    // A failed save leaves the record DISPATCHING on disk; the next message makes it UNKNOWN.
    if (auto saved = save_ledger(state.folder, ledger); !saved) return std::unexpected(saved.error());
    if (!printed) return std::unexpected(std::move(printed.error()));
    return submit_result(false, intent_id, record.os_job_id, record.printer, submitted_state);
}

SubmitAnswer submit_print_job(LockedState& state, const SubmitRequest& request) {
    auto prepared = prepare_submit(state.ledger, request);
    if (auto* answer = std::get_if<SubmitAnswer>(&prepared)) return std::move(*answer);
    NewAttempt attempt = std::get<NewAttempt>(std::move(prepared));

    record_new_attempt(state.ledger, request, std::move(attempt.fingerprint), now_unix_ms());
    if (auto saved = save_ledger(state.folder, state.ledger); !saved) {
        // Only the discarded in-memory ledger holds the record: the attempt may be sent again.
        return std::unexpected(HelperError{error_code::PRE_SUBMIT_UNAVAILABLE, saved.error().message});
    }
    PrintResult printed = print_attempt(request, attempt.png);
    attempt.png = {};
    return record_attempt_outcome(state, request.intent_id, std::move(printed));
}

}  // namespace tovenik::host
