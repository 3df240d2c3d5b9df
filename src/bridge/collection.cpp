#include "bridge/collection.hpp"

#include <algorithm>
#include <utility>

#include "bridge/installation.hpp"
#include "common/bridge_activity.hpp"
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
// the spooler listed. The name scan has no bound, so only the listing itself can fail; a
// name that runs to the end of the spooler's answer without its 0 leaves out that queue.
QueueList read_print_queues() {
    auto entries = enumerate_print_queues(std::nullopt, UnterminatedName::skip_queue);
    if (!entries) return {{}, std::string(QUEUE_WARNING) + entries.error().os_error.description()};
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

RecentJobs read_recent_jobs(const std::filesystem::path& folder) {
    auto text = read_whole_file(folder / LEDGER_FILE);
    if (!text) {
        if (is_missing_file(text.error().os_error)) return {};
        return {{}, std::string(LEDGER_WARNING) + text.error().text()};
    }
    auto jobs = recent_jobs_from_text(*text);
    if (!jobs) return {{}, std::string(LEDGER_WARNING) + jobs.error().text()};
    return {std::move(*jobs), std::nullopt};
}

std::optional<std::uint64_t> read_bridge_activity(const std::filesystem::path& folder) {
    auto text = read_whole_file(folder / BRIDGE_STATUS_FILE);
    if (!text) return std::nullopt;
    return read_last_contact_ms(*text);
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
