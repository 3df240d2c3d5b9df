#pragma once
// The snapshot document: what the status worker writes and the window reads back.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_reader.hpp"

namespace tovenik::bridge {

struct PrinterQueue {
    std::string name;
    bool enabled = false;  // true exactly for "idle" and "printing"
    std::string state;

    friend bool operator==(const PrinterQueue&, const PrinterQueue&) = default;
};

// The window's form of a print attempt: the host's record without its fingerprint,
// creation time and error message. An empty text means "not set".
struct JobRecord {
    std::string intent_id;
    std::string state;
    std::string printer;
    std::string os_job_id;
    std::uint64_t updated_at_ms = 0;
    std::string error_code;

    friend bool operator==(const JobRecord&, const JobRecord&) = default;
};

struct Snapshot {
    std::filesystem::path host_path;
    bool host_installed = false;
    bool browser_registered = false;
    std::vector<PrinterQueue> queues;
    std::vector<JobRecord> jobs;
    std::optional<std::uint64_t> last_contact_ms;
    std::optional<std::string> warning;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Where write_snapshot sends its pieces. A failed write reports its message text.
class ByteOutput {
public:
    virtual ~ByteOutput() = default;
    virtual std::expected<void, std::string> write(std::string_view bytes) = 0;
};

// Writes the compact document piece by piece; stops at the first failure with its text.
// A host path that is not valid Unicode fails with "path contains invalid UTF-8
// characters" after `{"host_path":` has gone out.
std::expected<void, std::string> write_snapshot(ByteOutput& out, const Snapshot& snapshot);

// Reads the worker's whole output; the error text carries its line and column. The attempts
// of `recycled`, a snapshot no longer needed, are read over in order: a text equal to the one
// it is read over is only compared, so a huge snapshot read again costs no writing. Nothing
// of its content stays.
std::expected<Snapshot, std::string> read_snapshot(std::string_view text, Snapshot recycled = {});

// Member readers (also used for the records of ledger.json).
bool read_host_path(json::Reader& reader, std::filesystem::path& out);
bool read_printer_queues(json::Reader& reader, std::vector<PrinterQueue>& out);
// Reads the records into those `out` holds, in order (their memory reused), adding or
// dropping records to match.
bool read_job_list(json::Reader& reader, std::vector<JobRecord>& out);
// Whatever `out` held is replaced; a member the record lacks is left empty.
bool read_job_record(json::Reader& reader, JobRecord& out);

}  // namespace tovenik::bridge
