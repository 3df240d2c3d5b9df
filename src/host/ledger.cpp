#include "host/ledger.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "common/clock.hpp"
#include "common/files.hpp"
#include "common/state_folder.hpp"
#include "host/ledger_rules.hpp"
#include "host/state.hpp"

namespace tovenik::host {
namespace {

// The ledger last parsed in this process, with the bytes it was parsed from. Parsing a
// full ledger costs more than all the rest of a message, and the file mostly holds the
// same bytes from one message to the next: bytes equal to the last ones give the same
// ledger without parsing them again. The file itself is still read whole for every
// message, so changes by this or any other process are seen at once. Never destroyed, so
// that no order of destruction at exit matters.
struct LastReading {
    std::mutex mutex;
    std::optional<HostLedger> ledger;
};

LastReading& last_reading() {
    static auto* last = new LastReading;
    return *last;
}

HostLedger shared_copy(const HostLedger& ledger) {
    return HostLedger{ledger.schema, ledger.updated_at_ms, ledger.jobs.share()};
}

}  // namespace

std::expected<HostLedger, HelperError> load_ledger(const std::filesystem::path& folder) {
    std::string text = take_ledger_buffer();
    if (auto read = read_whole_file(folder / LEDGER_FILE, text); !read) {
        give_back_ledger_buffer(std::move(text));
        if (is_missing_file(read.error().os_error)) return HostLedger{LEDGER_SCHEMA, now_unix_ms(), {}};
        return std::unexpected(
            HelperError{error_code::STATE_UNAVAILABLE, "Cannot read print-helper state: " + read.error().text()});
    }
    LastReading& last = last_reading();
    std::lock_guard lock(last.mutex);
    if (last.ledger && last.ledger->jobs.was_read_from(text)) {
        give_back_ledger_buffer(std::move(text));
        return shared_copy(*last.ledger);
    }
    auto ledger = parse_ledger(std::move(text));
    if (ledger) last.ledger = shared_copy(*ledger);
    return ledger;
}

std::expected<void, HelperError> save_ledger(const std::filesystem::path& folder, const HostLedger& ledger) {
    if (auto written = write_file_atomic(folder / LEDGER_FILE, encode_ledger(ledger)); !written) {
        return std::unexpected(
            HelperError{error_code::STATE_UNAVAILABLE, "Cannot save print-helper state: " + written.error().text()});
    }
    return {};
}

std::expected<HostLedger, HelperError> prepare_ledger(const std::filesystem::path& folder) {
    auto ledger = load_ledger(folder);
    if (!ledger) return ledger;
    if (refresh_ledger(*ledger, now_unix_ms())) {
        if (auto saved = save_ledger(folder, *ledger); !saved) return std::unexpected(saved.error());
    }
    return ledger;
}

}  // namespace tovenik::host
