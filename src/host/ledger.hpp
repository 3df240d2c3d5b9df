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

}  // namespace tovenik::host
