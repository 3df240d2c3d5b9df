#pragma once
// The print queues this user can print to, with the state of each, as the print host and
// the status worker both list them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/os_error.hpp"

namespace tovenik {

enum class QueueState { unavailable, paused, offline, error, printing, idle };

// The lower-case word a queue state is written as.
std::string_view queue_state_word(QueueState state);

struct QueueStatus {
    QueueState state;
    bool enabled;  // true exactly for idle and printing

    friend bool operator==(const QueueStatus&, const QueueStatus&) = default;
};

// Maps PRINTER_INFO_6::dwStatus: any problem bit disables the queue (paused before offline
// before error); otherwise a busy bit reads "printing"; every other bit is ignored.
QueueStatus queue_state_from_status(std::uint32_t status);

struct PrintQueueEntry {
    std::string name;  // UTF-8
    QueueState state;
    bool enabled;

    friend bool operator==(const PrintQueueEntry&, const PrintQueueEntry&) = default;
};

struct QueueEnumerationError {
    enum class Kind {
        enumeration_failed,  // EnumPrintersW failed; os_error is its error
        invalid_name,        // a queue name has no terminating 0 where one was looked for
    };
    Kind kind;
    OsError os_error;  // enumeration_failed only; never 0 (ERROR_UNIDENTIFIED_ERROR when the
                       // spooler failed without saying why)
};

// What the listing makes of a name without a terminating 0 where one was looked for.
enum class UnterminatedName {
    fail_listing,  // the whole listing fails with invalid_name
    skip_queue,    // that queue is left out, the others are listed
};

// Lists the queues in spooler order. A name is looked for its terminating 0 within at most
// name_scan_limit units (none: no bound) and never past the spooler's buffer; queues with a
// NULL or empty name are skipped. A queue that cannot be opened or read is "unavailable".
std::expected<std::vector<PrintQueueEntry>, QueueEnumerationError> enumerate_print_queues(
    std::optional<std::size_t> name_scan_limit, UnterminatedName unterminated);

// Ascending by the bytes of the UTF-8 name; queues of equal names keep spooler order.
void sort_queues_by_name(std::vector<PrintQueueEntry>& queues);

// The default queue's name, or "" when there is none or it cannot be read.
std::string default_printer_name();

}  // namespace tovenik
