#pragma once
// The get_job message: the stored attempt, refreshed from the spooler while it is
// SUBMITTED or OBSERVED.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/helper_error.hpp"
#include "host/locked_state.hpp"

namespace tovenik::host {

inline constexpr std::string_view OBSERVE_JOB_WATCHDOG_LABEL = "observe_job";

// JOB_INFO_1W Status: deleted wins over printed or complete; anything else is still OBSERVED.
std::string_view job_state_from_status(std::uint32_t status);

// A stored os_job_id as the spooler's job number: an optional '+', then only digits, at
// most 4294967295 (leading zeros allowed); nothing when it is anything else.
std::optional<std::uint32_t> parse_os_job_id(std::string_view text);

// The record under intent_id as the result object (nine members in byte order of their
// names), or JOB_NOT_FOUND. A SUBMITTED or OBSERVED record is first refreshed from the
// spooler under the "observe_job" watchdog; a changed record is stamped and saved, and a
// failed save answers its error. Spooler failures leave the record as it is.
std::expected<nlohmann::json, HelperError> handle_get_job(LockedState& state, const std::string& intent_id);

}  // namespace tovenik::host
