#include "host/ledger.hpp"

#include <algorithm>
#include <vector>

#include "common/clock.hpp"
#include "common/files.hpp"
#include "common/state_folder.hpp"
#include "host/state.hpp"

namespace tovenik::host {
namespace {

HelperError ledger_unreadable() { return HelperError{error_code::STATE_CORRUPT, "The print-helper ledger is unreadable."}; }

}  // namespace

std::expected<HostLedger, HelperError> parse_ledger(std::string_view text) {
    // Which rule the file breaks is not told: every fault gets the one answer.
    auto ledger = read_host_ledger(text);
    if (!ledger) return std::unexpected(ledger_unreadable());
    if (ledger->schema != LEDGER_SCHEMA) {
        return std::unexpected(
            HelperError{error_code::STATE_VERSION, "The print-helper state was created by an incompatible version."});
    }
    return std::move(*ledger);
}

std::expected<HostLedger, HelperError> load_ledger(const std::filesystem::path& folder) {
    auto text = read_whole_file(folder / LEDGER_FILE);
    if (!text) {
        if (is_missing_file(text.error().os_code)) return HostLedger{LEDGER_SCHEMA, now_unix_ms(), {}};
        return std::unexpected(
            HelperError{error_code::STATE_UNAVAILABLE, "Cannot read print-helper state: " + text.error().text()});
    }
    return parse_ledger(*text);
}

std::expected<void, HelperError> save_ledger(const std::filesystem::path& folder, const HostLedger& ledger) {
    if (auto written = write_file_atomic(folder / LEDGER_FILE, encode_ledger(ledger)); !written) {
        return std::unexpected(
            HelperError{error_code::STATE_UNAVAILABLE, "Cannot save print-helper state: " + written.error().text()});
    }
    return {};
}

bool reconcile_dispatching(HostLedger& ledger, std::uint64_t now) {
    bool changed = false;
    for (auto& [key, record] : ledger.jobs) {
        if (record.state != job_state::DISPATCHING) continue;
        record.state = job_state::UNKNOWN;
        record.error_code = error_code::HOST_RESTARTED;
        record.error_message = HOST_RESTARTED_MESSAGE;
        record.updated_at_ms = now;
        changed = true;
    }
    return changed;
}

bool apply_retention(HostLedger& ledger, std::uint64_t now) {
    auto& jobs = ledger.jobs;
    const std::size_t before = jobs.size();
    const std::uint64_t cutoff = now > LEDGER_RETENTION_MS ? now - LEDGER_RETENTION_MS : 0;
    std::erase_if(jobs, [&](const auto& entry) {
        return entry.second.state != job_state::DISPATCHING && entry.second.updated_at_ms < cutoff;
    });
    if (jobs.size() > LEDGER_MAX_RECORDS) {
        // Oldest first; equal times keep key order.
        std::vector<decltype(jobs.begin())> candidates;
        for (auto it = jobs.begin(); it != jobs.end(); ++it) {
            if (it->second.state != job_state::DISPATCHING) candidates.push_back(it);
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](auto a, auto b) { return a->second.updated_at_ms < b->second.updated_at_ms; });
        std::size_t excess = std::min(jobs.size() - LEDGER_MAX_RECORDS, candidates.size());
        for (std::size_t i = 0; i < excess; ++i) jobs.erase(candidates[i]);
    }
    return jobs.size() != before;
}

bool refresh_ledger(HostLedger& ledger, std::uint64_t now) {
    bool changed = reconcile_dispatching(ledger, now);
    changed = apply_retention(ledger, now) || changed;
    ledger.updated_at_ms = now;
    return changed;
}

std::expected<HostLedger, HelperError> prepare_ledger(const std::filesystem::path& folder) {
    auto ledger = load_ledger(folder);
    if (!ledger) return ledger;
    if (refresh_ledger(*ledger, now_unix_ms())) {
        if (auto saved = save_ledger(folder, *ledger); !saved) return std::unexpected(saved.error());
    }
    return ledger;
}

}  // namespace tovenik::host
