#pragma once
// The status worker's whole work: one snapshot of the installation, the registrations,
// the print queues and the host's state files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/recent_jobs.hpp"
#include "bridge/snapshot.hpp"

namespace tovenik::bridge {

// Never fails: every source that cannot be read leaves its member empty, at most with a
// warning line.
Snapshot collect_snapshot();

struct QueueList {
    std::vector<PrinterQueue> queues;  // ascending by name, no name twice
    std::optional<std::string> warning;
};

// The print queues as the worker lists them: no bound on a name's length, repeated names
// removed after sorting, and a failed listing turned into a warning line.
QueueList read_print_queues();

struct RecentJobs {
    std::vector<JobRecord> jobs;  // newest first, at most RECENT_JOBS_LIMIT
    std::optional<std::string> warning;
};

// ledger.json of the state folder, read without the lock, by recent_jobs_from_text. A
// missing file is no history; any other file or text that cannot be read, a warning line.
RecentJobs read_recent_jobs(const std::filesystem::path& folder);

// last_contact_ms of bridge-status.json; none when absent or unreadable.
std::optional<std::uint64_t> read_bridge_activity(const std::filesystem::path& folder);

}  // namespace tovenik::bridge
