#pragma once
// Host ledger records and ledger.json texts that the ledger tests build alike.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/host_ledger.hpp"

namespace tovenik::testing::ledger_texts {

inline const std::string SHA = std::string(64, 'a');

inline JobRecord record(std::string intent_id, std::string state, std::uint64_t updated_at_ms) {
    return JobRecord{intent_id, SHA, std::move(state), "Label Printer", "", 1000, updated_at_ms, "", ""};
}

// A record as a JSON object, with members added or replaced by `members` (raw JSON members).
inline std::string record_json(std::string_view members) {
    return R"({"intent_id":"a","payload_sha256":"s","state":"SUBMITTED","printer":"p","created_at_ms":1,)"
           R"("updated_at_ms":2)" +
           std::string(members) + "}";
}

inline std::string ledger_json(std::string_view jobs, std::string_view extra = "") {
    return R"({"schema":1,"updated_at_ms":7,"jobs":{)" + std::string(jobs) + "}" + std::string(extra) + "}";
}

}  // namespace tovenik::testing::ledger_texts
