#include "bridge/recent_jobs.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <numeric>
#include <string>
#include <utility>

namespace tovenik::bridge {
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

std::expected<std::vector<JobRecord>, json::ReadError> recent_jobs_from_text(std::string_view text) {
    auto index = read_ledger_index(text);
    if (!index) return std::unexpected(index.error());
    return newest_jobs(text, index->entries);
}

}  // namespace tovenik::bridge
