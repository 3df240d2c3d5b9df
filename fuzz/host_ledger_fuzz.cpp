// Any bytes as the state files. As bridge-status.json: a contact time read, written again,
// reads the same. As ledger.json, read by the host and by the status window: a refusal names
// its line and column, and the host answers it with one of its two state errors; an accepted
// ledger, encoded, reads again to the same ledger and encodes to the same bytes, also after
// the host's reconciliation and retention; the window lists at most its eight newest
// records, newest first.

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/recent_jobs.hpp"
#include "check.hpp"
#include "common/bridge_activity.hpp"
#include "common/host_ledger.hpp"
#include "host/ledger_rules.hpp"

namespace {

using namespace tovenik;

void check_round_trip(const HostLedger& ledger) {
    const std::string first = encode_ledger(ledger);
    auto again = read_host_ledger(first);
    FUZZ_CHECK(again.has_value(), "an encoded ledger reads again");
    FUZZ_CHECK(*again == ledger, "an encoded ledger reads to the same records");
    FUZZ_CHECK(encode_ledger(*again) == first, "encode, read, encode gives the same bytes");
}

void check_window_reading(std::string_view text) {
    auto jobs = bridge::recent_jobs_from_text(text);
    if (!jobs) {
        FUZZ_CHECK(fuzz::ends_with_position(jobs.error().text()), "a refusal names its line and column");
        return;
    }
    FUZZ_CHECK(jobs->size() <= bridge::RECENT_JOBS_LIMIT, "at most the newest eight");
    for (std::size_t i = 1; i < jobs->size(); ++i) {
        FUZZ_CHECK((*jobs)[i - 1].updated_at_ms >= (*jobs)[i].updated_at_ms, "newest first");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto contact = read_last_contact_ms(text)) {
        const std::string written = "{\"last_contact_ms\":" + std::to_string(*contact) + "}";
        FUZZ_CHECK(read_last_contact_ms(written) == contact, "a contact time written again reads the same");
    }
    check_window_reading(text);

    auto ledger = read_host_ledger(text);
    auto hosts = host::parse_ledger(text);
    if (!ledger) {
        FUZZ_CHECK(!ledger.error().message.empty(), "an error has a message");
        FUZZ_CHECK(fuzz::ends_with_position(ledger.error().text()), "a refusal names its line and column");
        FUZZ_CHECK(!hosts && hosts.error().code == host::error_code::STATE_CORRUPT, "the host finds it corrupt");
        return 0;
    }
    check_round_trip(*ledger);
    if (ledger->schema != LEDGER_SCHEMA) {
        FUZZ_CHECK(!hosts && hosts.error().code == host::error_code::STATE_VERSION, "another schema is refused");
        return 0;
    }
    FUZZ_CHECK(hosts.has_value() && *hosts == *ledger, "the host reads the ledger the same");

    // A day after the newest stamp: reconciliation and retention both have work to do.
    host::refresh_ledger(*hosts, ledger->updated_at_ms + 86'400'000);
    for (const auto& [key, record] : hosts->jobs) {
        FUZZ_CHECK(record.state != job_state::DISPATCHING, "no attempt is left dispatching");
    }
    FUZZ_CHECK(hosts->jobs.size() <= host::LEDGER_MAX_RECORDS, "retention keeps at most the limit");
    check_round_trip(*hosts);
    return 0;
}
