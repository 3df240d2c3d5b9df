#include "host/ledger_rules.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace tovenik::host {
namespace {

HelperError ledger_unreadable() { return HelperError{error_code::STATE_CORRUPT, "The print-helper ledger is unreadable."}; }

bool is_dispatching(const JobMap::value_type& entry) { return entry.second.state == job_state::DISPATCHING; }

}  // namespace

std::expected<HostLedger, HelperError> parse_ledger(std::string text) {
    // Which rule the file breaks is not told: every fault gets the one answer.
    auto ledger = read_host_ledger(std::move(text));
    if (!ledger) return std::unexpected(ledger_unreadable());
    if (ledger->schema != LEDGER_SCHEMA) {
        return std::unexpected(
            HelperError{error_code::STATE_VERSION, "The print-helper state was created by an incompatible version."});
    }
    return std::move(*ledger);
}

bool reconcile_dispatching(HostLedger& ledger, std::uint64_t now) {
    // Looked for before anything is touched: records shared with the last reading are
    // copied at the first change, and most preparations change nothing.
    const JobMap& records = ledger.jobs;
    if (std::none_of(records.begin(), records.end(), is_dispatching)) return false;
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
    auto aged = [&](const JobMap::value_type& entry) {
        return !is_dispatching(entry) && entry.second.updated_at_ms < cutoff;
    };
    // As in reconcile_dispatching: nothing is touched when nothing goes.
    const JobMap& records = jobs;
    if (before <= LEDGER_MAX_RECORDS && std::none_of(records.begin(), records.end(), aged)) return false;
    jobs.erase_if(aged);
    if (jobs.size() > LEDGER_MAX_RECORDS) {
        // Positions in key order, oldest first; equal times keep key order.
        std::vector<std::size_t> candidates;
        std::size_t position = 0;
        for (const auto& entry : jobs) {
            if (!is_dispatching(entry)) candidates.push_back(position);
            ++position;
        }
        std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
            return (jobs.begin() + a)->second.updated_at_ms < (jobs.begin() + b)->second.updated_at_ms;
        });
        std::vector<bool> removed(jobs.size());
        const std::size_t excess = std::min(jobs.size() - LEDGER_MAX_RECORDS, candidates.size());
        for (std::size_t i = 0; i < excess; ++i) removed[candidates[i]] = true;
        jobs.erase_if([&, next = std::size_t{0}](const auto&) mutable { return removed[next++]; });
    }
    return jobs.size() != before;
}

bool refresh_ledger(HostLedger& ledger, std::uint64_t now) {
    bool changed = reconcile_dispatching(ledger, now);
    changed = apply_retention(ledger, now) || changed;
    ledger.updated_at_ms = now;
    return changed;
}

}  // namespace tovenik::host
