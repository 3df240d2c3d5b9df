/*
 * Answers list_printers: enumerates the spooler's queues, sorts them by name, builds one JSON
 * entry per queue and adds the default queue's name. The whole listing runs while a watchdog guard
 * is held.
 */
#include "host/printers.hpp"

#include "common/os_error.hpp"
#include "common/print_queues.hpp"
#include "host/watchdog.hpp"

namespace tovenik::host {
namespace {

constexpr std::string_view QUEUE_URI = "winspool";

HelperError enumeration_error(const QueueEnumerationError& failure) {
    if (failure.kind == QueueEnumerationError::Kind::invalid_name) {
        return HelperError{error_code::PRINT_SYSTEM_UNAVAILABLE, "Windows returned an invalid print-queue name."};
    }
    return HelperError{error_code::PRINT_SYSTEM_UNAVAILABLE,
                       "Windows could not enumerate print queues: " + failure.os_error.description()};
}

std::expected<nlohmann::json, HelperError> list_printers() {
    // An unterminated name fails the whole listing instead of being skipped, so a partial list is
    // never returned.
    auto queues = enumerate_print_queues(QUEUE_NAME_MAX_UNITS, UnterminatedName::fail_listing);
    if (!queues) return std::unexpected(enumeration_error(queues.error()));
    sort_queues_by_name(*queues);  // repeated names stay

    nlohmann::json printers = nlohmann::json::array();
    for (const PrintQueueEntry& queue : *queues) {
        // Every entry carries the same uri; state is the word queue_state_word gives for the
        // spooler's state value.
        printers.push_back({{"enabled", queue.enabled},
                            {"name", queue.name},
                            {"state", queue_state_word(queue.state)},
                            {"uri", QUEUE_URI}});
    }
    return nlohmann::json{{"default_printer", default_printer_name()}, {"printers", std::move(printers)}};
}

}  // namespace

std::expected<nlohmann::json, HelperError> handle_list_printers() {
    std::expected<nlohmann::json, HelperError> outcome;
    {
        WatchdogGuard guard = start_watchdog(LIST_PRINTERS_WATCHDOG_LABEL);
        outcome = list_printers();
    }
    return outcome;
}

}  // namespace tovenik::host
