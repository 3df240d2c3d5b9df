#pragma once
// The list_printers message: the print queues, their states and the default queue.

#include <cstddef>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/helper_error.hpp"

namespace tovenik::host {

inline constexpr std::string_view LIST_PRINTERS_WATCHDOG_LABEL = "list_printers";

// A queue name longer than this many UTF-16 units is taken for a corrupt spooler answer.
inline constexpr std::size_t QUEUE_NAME_MAX_UNITS = 32768;

// {"default_printer": name or "", "printers": [{"enabled", "name", "state", "uri"}...]},
// queues in byte order of their names, repeated names kept; or PRINT_SYSTEM_UNAVAILABLE.
// Runs under the "list_printers" watchdog.
std::expected<nlohmann::json, HelperError> handle_list_printers();

}  // namespace tovenik::host
