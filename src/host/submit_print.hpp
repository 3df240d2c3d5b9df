#pragma once
// The whole submit: the attempt is recorded in DISPATCHING and saved before anything
// reaches the print system, then printed under the "submit" watchdog, and what became of
// it is stored, so that an intent_id prints at most once while its record is kept.

#include <string_view>

#include "host/helper_error.hpp"
#include "host/label_printing.hpp"
#include "host/locked_state.hpp"
#include "host/submit.hpp"
#include "host/submit_request.hpp"

namespace tovenik::host {

inline constexpr std::string_view SUBMIT_WATCHDOG_LABEL = "submit";

HelperError err_attempt_disappeared();

// Stores the print result on the attempt's record and saves the ledger once:
//   job number             -> SUBMITTED with os_job_id; answers the submit result
//   PRE_SUBMIT_UNAVAILABLE -> the record is removed, so the same intent_id may be retried
//   UNKNOWN_OUTCOME        -> UNKNOWN with the error
//   any other error        -> FAILED with the error
// Errors are answered unchanged once saved. A failed save answers the save's error, except
// that a removal that could not be saved answers UNKNOWN_OUTCOME. A record that is gone
// answers STATE_CORRUPT and nothing is saved.
SubmitAnswer record_attempt_outcome(LockedState& state, std::string_view intent_id, PrintResult printed);

// Validation, fingerprint and the ledger's earlier answer; then, for a new attempt, the
// DISPATCHING record and its save (PRE_SUBMIT_UNAVAILABLE when that fails), printing under
// the "submit" watchdog, and the recorded outcome. Changes and saves state.ledger. Once the
// DISPATCHING record is saved no exception leaves: a fault while printing is recorded as a
// failed print (UNKNOWN_OUTCOME when it is not known whether a document reached the
// spooler), and one while recording the outcome answers as a failed save. A fault before
// that leaves nothing on disk.
SubmitAnswer submit_print_job(LockedState& state, const SubmitRequest& request);

}  // namespace tovenik::host
