#pragma once
// The status window's reading of ledger.json: the newest records, from the text alone.

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "bridge/snapshot.hpp"
#include "common/json_reader.hpp"

namespace tovenik::bridge {

inline constexpr std::size_t RECENT_JOBS_LIMIT = 8;

// ledger.json as the window reads it: any schema, the records in their window form, and
// `jobs` may be absent. Every record is read in full, so one bad record fails the whole.
// The newest records first, at most RECENT_JOBS_LIMIT; equal times in key order, and a
// repeated key keeps its last record.
std::expected<std::vector<JobRecord>, json::ReadError> recent_jobs_from_text(std::string_view text);

}  // namespace tovenik::bridge
