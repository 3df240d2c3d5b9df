#include "bridge/collection.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <numeric>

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

// One record of ledger.json, kept as where it stands in the text: enough to order it, and
// to read it again once it is known to be among the newest. Thousands of records are
// checked, eight are kept; this way the others cost no copies.
struct LedgerEntry {
    std::string_view key;  // into the text, or into LedgerIndex::escaped_keys
    std::uint64_t updated_at_ms;
    std::size_t begin, end;  // the record's value in the text
};

struct LedgerIndex {
    std::vector<LedgerEntry> entries;  // file order, repeated keys included
    std::deque<std::string> escaped_keys;
};

// ledger.json as the window reads it: any schema, the records in their window form, and
// `jobs` may be absent. Every record is read in full, so one bad record fails the whole.
// The `jobs` object of the ledger: every record read in full by read_job_record, each kept
// as its place in `text`.
bool read_job_map(json::Reader& reader, std::string_view text, LedgerIndex& index) {
    JobRecord scratch;  // reused: only its time is kept
    auto in_text = [&](std::string_view key) {
        return std::less_equal<>{}(text.data(), key.data()) && std::less_equal<>{}(key.data() + key.size(), text.data() + text.size());
    };
    return reader.read_map("a map", [&](std::string_view key, json::Reader& r) {
        // An unescaped key points into the text; an escaped one would not outlive the next
        // string read.
        if (!in_text(key)) key = index.escaped_keys.emplace_back(key);
        std::size_t begin = r.offset();
        if (!read_job_record(r, scratch)) return false;
        index.entries.push_back(LedgerEntry{key, scratch.updated_at_ms, begin, r.offset()});
        return true;
    });
}

std::expected<LedgerIndex, json::ReadError> read_ledger_index(std::string_view text) {
    LedgerIndex index;
    auto read = json::read_document(text, [&](json::Reader& r) {
        return r.read_record("struct HostLedger", {
            json::required("schema", [](json::Reader& r) {
                std::uint32_t ignored = 0;  // another version's records read the same
                return r.read_u32(ignored);
            }),
            json::optional("jobs", [&](json::Reader& r) { return read_job_map(r, text, index); }),
        });
    });
    if (!read) return std::unexpected(read.error());
    return index;
}

// The newest records, equal times in key order; a repeated key keeps its last record and
// the key only orders.
std::vector<JobRecord> newest_jobs(std::string_view text, const std::vector<LedgerEntry>& entries) {
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto key_of = [&](std::size_t i) { return entries[i].key; };
    // The host writes its keys in ascending order, so there is usually nothing to remove.
    if (std::ranges::adjacent_find(order, std::ranges::greater_equal{}, key_of) != order.end()) {
        std::ranges::stable_sort(order, {}, key_of);
        std::vector<std::size_t> last_of_each;
        for (std::size_t n = 0; n < order.size(); ++n) {
            if (n + 1 == order.size() || key_of(order[n]) != key_of(order[n + 1])) last_of_each.push_back(order[n]);
        }
        order = std::move(last_of_each);
    }
    // With unique keys, newest first and then key order is the stable sort by time of the
    // records in key order.
    std::size_t kept = std::min(order.size(), RECENT_JOBS_LIMIT);
    std::ranges::partial_sort(order, order.begin() + static_cast<std::ptrdiff_t>(kept), [&](std::size_t a, std::size_t b) {
        const LedgerEntry &x = entries[a], &y = entries[b];
        return x.updated_at_ms != y.updated_at_ms ? x.updated_at_ms > y.updated_at_ms : x.key < y.key;
    });
    std::vector<JobRecord> jobs(kept);
    for (std::size_t n = 0; n < kept; ++n) {
        const LedgerEntry& entry = entries[order[n]];
        // Read once already, so this cannot fail.
        (void)json::read_document(text.substr(entry.begin, entry.end - entry.begin),
                                  [&](json::Reader& r) { return read_job_record(r, jobs[n]); });
    }
    return jobs;
}

}  // namespace

RecentJobs read_recent_jobs(const std::filesystem::path& folder) {
    auto text = read_whole_file(folder / LEDGER_FILE);
    if (!text) {
        if (is_missing_file(text.error().os_code)) return {};
        return {{}, std::string(LEDGER_WARNING) + text.error().text()};
    }
    auto index = read_ledger_index(*text);
    if (!index) return {{}, std::string(LEDGER_WARNING) + index.error().text()};
    return {newest_jobs(*text, index->entries), std::nullopt};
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
