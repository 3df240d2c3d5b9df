#pragma once
// Submitting a label: the tests of the request and its PNG (submit_request.hpp), the
// attempt's fingerprint, and what the ledger already knows about the attempt.
//
// submit_print_job (submit_print.hpp) composes these in order: prepare_submit; for a new attempt
// record_new_attempt and save (a failed save answers PRE_SUBMIT_UNAVAILABLE with the save's
// message); then the printing phase and the recorded outcome.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/helper_error.hpp"
#include "host/ledger.hpp"
#include "host/submit_request.hpp"

namespace tovenik::host {

// The answer of a submit: the result object, or the failure.
using SubmitAnswer = std::expected<nlohmann::json, HelperError>;

// The result object of a submit, also of a duplicate.
nlohmann::json submit_result(bool duplicate, std::string_view intent_id, std::string_view os_job_id,
                             std::string_view printer, std::string_view state);

// What to answer when the ledger already holds a record under intent_id, without
// printing and without changing anything; nothing when it holds none.
std::optional<SubmitAnswer> existing_attempt_answer(const HostLedger& ledger, std::string_view intent_id,
                                                    std::string_view fingerprint);

// An attempt that passed every test and has no record yet: it may print.
struct NewAttempt {
    std::vector<std::uint8_t> png;  // the decoded PNG file
    std::string fingerprint;
};

// Validation, fingerprint and ledger lookup: either the final answer (a refusal or the
// duplicate result) or the new attempt to record and print.
std::variant<SubmitAnswer, NewAttempt> prepare_submit(const HostLedger& ledger, const SubmitRequest& request);

// Stores the attempt in DISPATCHING under its intent_id and stamps the ledger with now.
void record_new_attempt(HostLedger& ledger, const SubmitRequest& request, std::string fingerprint,
                        std::uint64_t now_ms);

}  // namespace tovenik::host
