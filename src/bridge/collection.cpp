#include "bridge/collection.hpp"

#include <algorithm>
#include <map>

#include "bridge/installation.hpp"
#include "common/files.hpp"
#include "common/module_path.hpp"
#include "common/os_error.hpp"
#include "common/print_queues.hpp"
#include "common/state_folder.hpp"

namespace tovenik::bridge {
namespace {

constexpr std::string_view QUEUE_WARNING = "Operating-system printer queues could not be read: ";
constexpr std::string_view LEDGER_WARNING = "Recent job history could not be read: ";

}  // namespace

// Every queue once: sorted by name, and of several queues with one name only the first
// the spooler listed. The name scan has no bound, so only the listing itself can fail.
QueueList read_print_queues() {
    auto entries = enumerate_print_queues(std::nullopt);
    if (!entries) return {{}, std::string(QUEUE_WARNING) + os_error_description(entries.error().os_error)};
    sort_queues_by_name(*entries);
    auto repeated = std::ranges::unique(*entries, {}, &PrintQueueEntry::name);
    entries->erase(repeated.begin(), repeated.end());

    QueueList list;
    list.queues.reserve(entries->size());
    for (PrintQueueEntry& entry : *entries) {
        list.queues.push_back(PrinterQueue{std::move(entry.name), entry.enabled, std::string(queue_state_word(entry.state))});
    }
    return list;
}

namespace {

// ledger.json as the window reads it: any schema, the records in their window form, and
// `jobs` may be absent. A repeated key keeps its last record; keys only order the records.
std::expected<std::map<std::string, JobRecord>, json::ReadError> read_host_ledger(std::string_view text) {
    std::map<std::string, JobRecord> jobs;
    auto read = json::read_document(text, [&](json::Reader& r) {
        return r.read_record("struct HostLedger", {
            json::required("schema", [](json::Reader& r) {
                std::uint32_t ignored = 0;  // another version's records read the same
                return r.read_u32(ignored);
            }),
            json::optional("jobs", [&](json::Reader& r) {
                return r.read_map("a map", [&](std::string_view key, json::Reader& r) {
                    std::string owned_key(key);  // the key's bytes may not outlive the next string
                    JobRecord job;
                    if (!read_job_record(r, job)) return false;
                    jobs.insert_or_assign(std::move(owned_key), std::move(job));
                    return true;
                });
            }),
        });
    });
    if (!read) return std::unexpected(read.error());
    return jobs;
}

}  // namespace

RecentJobs read_recent_jobs(const std::filesystem::path& folder) {
    auto text = read_whole_file(folder / LEDGER_FILE);
    if (!text) {
        if (is_missing_file(text.error().os_code)) return {};
        return {{}, std::string(LEDGER_WARNING) + text.error().text()};
    }
    auto ledger = read_host_ledger(*text);
    if (!ledger) return {{}, std::string(LEDGER_WARNING) + ledger.error().text()};

    std::vector<JobRecord> jobs;
    jobs.reserve(ledger->size());
    for (auto& [key, job] : *ledger) jobs.push_back(std::move(job));
    // Newest first; equal times stay in key order.
    std::ranges::stable_sort(jobs, std::ranges::greater{}, &JobRecord::updated_at_ms);
    if (jobs.size() > RECENT_JOBS_LIMIT) jobs.resize(RECENT_JOBS_LIMIT);
    return {std::move(jobs), std::nullopt};
}

std::optional<std::uint64_t> read_bridge_activity(const std::filesystem::path& folder) {
    auto text = read_whole_file(folder / BRIDGE_STATUS_FILE);
    if (!text) return std::nullopt;
    std::uint64_t last_contact_ms = 0;
    auto read = json::read_document(*text, [&](json::Reader& r) {
        return r.read_record("struct BridgeActivity", {
            json::required("last_contact_ms", [&](json::Reader& r) { return r.read_u64(last_contact_ms); }),
        });
    });
    if (!read) return std::nullopt;
    return last_contact_ms;
}

Snapshot collect_snapshot() {
    Snapshot snapshot;
    snapshot.host_path = current_install_paths();
    snapshot.host_installed = check_installation(snapshot.host_path);

    if (auto paths = install_paths(running_executable_path())) {
        snapshot.browser_registered = check_native_manifest(*paths, current_install_paths()) &&
                                      check_browser_registration(paths->manifest_path);
    }

    // Only located, never created: the window reads what the host left and writes nothing.
    std::optional<std::filesystem::path> folder = locate_state_folder();

    QueueList queues = read_print_queues();
    snapshot.queues = std::move(queues.queues);

    std::optional<std::string> ledger_warning;
    if (folder) {
        RecentJobs recent = read_recent_jobs(*folder);
        snapshot.jobs = std::move(recent.jobs);
        ledger_warning = std::move(recent.warning);
        snapshot.last_contact_ms = read_bridge_activity(*folder);
    }

    if (queues.warning && ledger_warning) {
        snapshot.warning = *queues.warning + "\n" + *ledger_warning;
    } else {
        snapshot.warning = queues.warning ? std::move(queues.warning) : std::move(ledger_warning);
    }
    return snapshot;
}

}  // namespace tovenik::bridge
