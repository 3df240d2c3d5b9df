#pragma once
// ledger.json: the print host's durable record of its print attempts, as the host reads
// and writes it. The status window reads the same file with rules of its own.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "common/json_reader.hpp"

namespace tovenik {

namespace job_state {
inline constexpr std::string_view DISPATCHING = "DISPATCHING";
inline constexpr std::string_view SUBMITTED = "SUBMITTED";
inline constexpr std::string_view OBSERVED = "OBSERVED";
inline constexpr std::string_view COMPLETED = "COMPLETED";
inline constexpr std::string_view UNKNOWN = "UNKNOWN";
inline constexpr std::string_view FAILED = "FAILED";
}  // namespace job_state

inline constexpr std::uint32_t LEDGER_SCHEMA = 1;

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

// The ledger as the host wrote it: every member the host writes is required except the
// three texts of a record that read as "" when absent; a repeated key keeps its last
// record. The schema is not checked here.
std::expected<HostLedger, json::ReadError> read_host_ledger(std::string_view text);

// The indented layout: nine members per record, keys in byte order, no final line break.
std::string encode_ledger(const HostLedger& ledger);

}  // namespace tovenik
