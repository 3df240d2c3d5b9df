/*
 * Decides what a submit does with the ledger. prepare_submit validates the request, fingerprints
 * it and looks up its intent, answering at once when a record exists. Otherwise record_new_attempt
 * stores it as DISPATCHING for the caller to save and print. submit_result shapes the JSON answer
 * for new and duplicate submits alike.
 */
#include "host/submit.hpp"

#include "host/fingerprint.hpp"

namespace tovenik::host {

nlohmann::json submit_result(bool duplicate, std::string_view intent_id, std::string_view os_job_id,
                             std::string_view printer, std::string_view state) {
    return nlohmann::json{
        {"duplicate", duplicate}, {"intent_id", intent_id}, {"os_job_id", os_job_id},
        {"printer", printer},     {"state", state},
    };
}

std::optional<SubmitAnswer> existing_attempt_answer(const HostLedger& ledger, std::string_view intent_id,
                                                    std::string_view fingerprint) {
    // Records are keyed by intent_id, so at most one earlier attempt can match.
    auto found = ledger.jobs.find(intent_id);
    if (found == ledger.jobs.end()) return std::nullopt;
    const JobRecord& record = found->second;

    // Other output under the same identifier is refused whatever the stored state.
    if (record.payload_sha256 != fingerprint) {
        return std::unexpected(HelperError{error_code::INTENT_CONFLICT,
                                           "This print-attempt identifier was already used for different output."});
    }
    const std::string_view state = record.state;
    if (state == job_state::FAILED) {
        return std::unexpected(HelperError{
            error_code::ATTEMPT_FAILED,
            "This attempt already failed. Use a deliberate reprint attempt with a new identifier."});
    }
    // Either state may mean a job reached the queue, so neither is sent again.
    if (state == job_state::UNKNOWN || state == job_state::DISPATCHING) {
        return std::unexpected(HelperError{error_code::UNKNOWN_OUTCOME,
                                           "This attempt may already be in the operating-system queue. Use a "
                                           "deliberate reprint attempt instead of resubmitting it."});
    }
    if (state == job_state::SUBMITTED || state == job_state::OBSERVED || state == job_state::COMPLETED) {
        // A duplicate is answered with the stored job id, printer and state, marked duplicate
        // true, and nothing is printed.
        return submit_result(true, record.intent_id, record.os_job_id, record.printer, record.state);
    }
    // Reached by any stored state string other than those above.
    return std::unexpected(HelperError{error_code::STATE_CORRUPT, "The stored print attempt has an invalid state."});
}

std::variant<SubmitAnswer, NewAttempt> prepare_submit(const HostLedger& ledger, const SubmitRequest& request) {
    auto png = validate_submit_request(request);
    // Wrapped explicitly so the returned variant holds a SubmitAnswer.
    if (!png) return SubmitAnswer(std::unexpected(png.error()));
    auto fingerprint = attempt_fingerprint(*png, request.printer, request.media, request.dpi, request.copies);
    if (!fingerprint) return SubmitAnswer(std::unexpected(fingerprint.error()));
    // Any existing record ends the submit here, whether with a refusal or with the duplicate
    // result.
    if (auto answer = existing_attempt_answer(ledger, request.intent_id, *fingerprint)) return std::move(*answer);
    return NewAttempt{std::move(*png), std::move(*fingerprint)};
}

void record_new_attempt(HostLedger& ledger, const SubmitRequest& request, std::string fingerprint,
                        std::uint64_t now_ms) {
    JobRecord record;
    record.intent_id = request.intent_id;
    record.payload_sha256 = std::move(fingerprint);
    record.state = job_state::DISPATCHING;
    record.printer = request.printer;
    record.created_at_ms = now_ms;
    record.updated_at_ms = now_ms;
    // insert_or_assign would replace a record under the same key, but prepare_submit yields a
    // NewAttempt only when none exists.
    ledger.jobs.insert_or_assign(request.intent_id, std::move(record));
    ledger.updated_at_ms = now_ms;
}

}  // namespace tovenik::host
