#pragma once
// Ledgers of a given size that tests and their helper programs build alike.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/host_ledger.hpp"

namespace tovenik::testing {

// `count` settled records updated at `time`, keys "intent-000000" upwards; `printer`
// tells two otherwise equal ledgers apart.
inline HostLedger sample_ledger(std::size_t count, std::uint64_t time, std::string_view printer) {
    HostLedger ledger{LEDGER_SCHEMA, time, {}};
    for (std::size_t i = 0; i < count; ++i) {
        std::string digits = std::to_string(i);
        std::string key = "intent-" + std::string(6 - std::min<std::size_t>(6, digits.size()), '0') + digits;
        ledger.jobs.emplace_hint(ledger.jobs.end(), key,
                                 JobRecord{key, std::string(64, 'c'), std::string(job_state::COMPLETED),
                                                 std::string(printer), std::to_string(i), time - 1, time, "", ""});
    }
    return ledger;
}

}  // namespace tovenik::testing
