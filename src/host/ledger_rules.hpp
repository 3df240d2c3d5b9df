#pragma once
// What the host makes of its ledger in memory: the reading of its text, reconciliation and
// retention. No file and no clock here: the callers bring the text and the time.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/host_ledger.hpp"
#include "host/helper_error.hpp"

namespace tovenik::host {

inline constexpr std::size_t LEDGER_MAX_RECORDS = 5000;
inline constexpr std::uint64_t LEDGER_RETENTION_MS = 2'592'000'000;  // 30 days

inline constexpr std::string_view HOST_RESTARTED_MESSAGE =
    "The helper restarted before the operating system acknowledged this job.";

// Reads ledger.json text: STATE_CORRUPT when it breaks the reader rules, STATE_VERSION
// when it is readable but of another schema. The ledger keeps the text.
std::expected<HostLedger, HelperError> parse_ledger(std::string text);

// Attempts that an ended process left in DISPATCHING become UNKNOWN / HOST_RESTARTED.
// Returns whether any record changed.
bool reconcile_dispatching(HostLedger& ledger, std::uint64_t now);

// Drops records older than 30 days, then all but the newest 5000 (DISPATCHING records
// are never dropped). Returns whether any record went.
bool apply_retention(HostLedger& ledger, std::uint64_t now);

// The pure part of the per-message preparation: reconcile, retention, stamp now.
// Returns whether the ledger must be saved.
bool refresh_ledger(HostLedger& ledger, std::uint64_t now);

}  // namespace tovenik::host
