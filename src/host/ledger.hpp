#pragma once
// The durable ledger of print attempts, ledger.json in the state folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "host/helper_error.hpp"

namespace tovenik::host {

namespace job_state {
inline constexpr std::string_view DISPATCHING = "DISPATCHING";
inline constexpr std::string_view SUBMITTED = "SUBMITTED";
inline constexpr std::string_view OBSERVED = "OBSERVED";
inline constexpr std::string_view COMPLETED = "COMPLETED";
inline constexpr std::string_view UNKNOWN = "UNKNOWN";
inline constexpr std::string_view FAILED = "FAILED";
}  // namespace job_state

inline constexpr std::uint32_t LEDGER_SCHEMA = 1;
inline constexpr std::size_t LEDGER_MAX_RECORDS = 5000;
inline constexpr std::uint64_t LEDGER_RETENTION_MS = 2'592'000'000;  // 30 days

// One print attempt. Texts are stored as read; an unset text is "".
struct JobRecord {
    std::string intent_id;
    std::string payload_sha256;
    std::string state;
    std::string printer;
    std::string os_job_id;
    std::uint64_t created_at_ms = 0;
    std::uint64_t updated_at_ms = 0;
    std::string error_code;
    std::string error_message;

    friend bool operator==(const JobRecord&, const JobRecord&) = default;
};

struct HostLedger {
    std::uint32_t schema = LEDGER_SCHEMA;
    std::uint64_t updated_at_ms = 0;
    std::map<std::string, JobRecord> jobs;  // by key, ascending byte order

    friend bool operator==(const HostLedger&, const HostLedger&) = default;
};

inline constexpr wchar_t LEDGER_FILE[] = L"ledger.json";
inline constexpr std::string_view HOST_RESTARTED_MESSAGE =
    "The helper restarted before the operating system acknowledged this job.";

// Reads ledger.json text: STATE_CORRUPT when it breaks the reader rules, STATE_VERSION
// when it is readable but of another schema.
std::expected<HostLedger, HelperError> parse_ledger(std::string_view text);

// The indented layout: nine members per record, keys in byte order, no final line break.
std::string encode_ledger(const HostLedger& ledger);

// Reads ledger.json from the state folder; a missing file is an empty ledger.
std::expected<HostLedger, HelperError> load_ledger(const std::filesystem::path& folder);

// Writes ledger.json whole. Callers stamp the ledger's updated_at_ms first.
std::expected<void, HelperError> save_ledger(const std::filesystem::path& folder, const HostLedger& ledger);

// Attempts that an ended process left in DISPATCHING become UNKNOWN / HOST_RESTARTED.
// Returns whether any record changed.
bool reconcile_dispatching(HostLedger& ledger, std::uint64_t now);

// Drops records older than 30 days, then all but the newest 5000 (DISPATCHING records
// are never dropped). Returns whether any record went.
bool apply_retention(HostLedger& ledger, std::uint64_t now);

// The pure part of the per-message preparation: reconcile, retention, stamp now.
// Returns whether the ledger must be saved.
bool refresh_ledger(HostLedger& ledger, std::uint64_t now);

// The per-message preparation, run under the lock: load, refresh, save when changed.
std::expected<HostLedger, HelperError> prepare_ledger(const std::filesystem::path& folder);

}  // namespace tovenik::host
