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

// A printer name of `bytes` bytes, as a damaged or hostile ledger may hold one:
// "HugePrinter-N " and then "wide label printer " again and again.
inline std::string huge_printer_name(std::size_t n, std::size_t bytes) {
    constexpr std::string_view FILLER = "wide label printer ";
    std::string name = "HugePrinter-" + std::to_string(n) + " ";
    name.reserve(bytes);
    while (name.size() + FILLER.size() <= bytes) name += FILLER;
    return name;
}

// `huge` records whose printer names have `printer_bytes` bytes each (huge_printer_name 1,
// 2, ...), then `small` ones printing to "Labels"; keys "huge-text-1000" upwards, the first
// updated at `now` and each next one a second earlier.
inline HostLedger huge_text_ledger(std::size_t huge, std::size_t printer_bytes, std::size_t small, std::uint64_t now) {
    HostLedger ledger{LEDGER_SCHEMA, now, {}};
    for (std::size_t i = 0; i < huge + small; ++i) {
        std::string key = "huge-text-" + std::to_string(1000 + i);
        std::string printer = i < huge ? huge_printer_name(i + 1, printer_bytes) : "Labels";
        ledger.jobs.emplace_hint(ledger.jobs.end(), key,
                                 JobRecord{key, std::string(64, 'c'), std::string(job_state::SUBMITTED), std::move(printer),
                                           std::to_string(i + 1), now - 60'000, now - 1000 * i, "", ""});
    }
    return ledger;
}

}  // namespace tovenik::testing
