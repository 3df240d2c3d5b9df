/*
 * Lists the local and connected print queues through the active spooler, turning each name into
 * UTF-8 and reading each queue's state from its status word. The file also maps status words to
 * states and words, sorts entries by name, and reads the default printer's name. Each spooler
 * query is made twice: the first call passes no buffer and only reports the size needed, and the
 * second fills a buffer of that size.
 */
#include "common/print_queues.hpp"

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/spooler.hpp"
#include "common/text.hpp"

namespace tovenik {
namespace {

constexpr std::uint32_t PROBLEM_MASK = 0xFC18FF;
constexpr std::uint32_t BUSY_MASK = 0x1E700;
constexpr std::uint32_t STATUS_PAUSED = 0x1;
constexpr std::uint32_t STATUS_OFFLINE = 0x80;

constexpr DWORD ENUM_FLAGS = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;

// A zero-filled buffer of at least `size` bytes, a whole number of 8-byte words, aligned for
// the 8-byte members of the records the spooler writes into it.
class RecordBuffer {
public:
    // Rounds up to whole words: a size of 13 bytes gives 2 words, so 16 bytes. The vector
    // zero-fills them.
    explicit RecordBuffer(DWORD size) : words_((std::size_t{size} + 7) / 8) {}
    LPBYTE data() { return reinterpret_cast<LPBYTE>(words_.data()); }
    std::size_t size() const { return words_.size() * sizeof(std::uint64_t); }

private:
    std::vector<std::uint64_t> words_;
};

// The units of a name before its terminating 0, looking at no more than `limit` units and,
// when the name lies inside the buffer, not past its end. None when no 0 was found.
std::optional<std::wstring_view> terminated_name(const wchar_t* name, std::optional<std::size_t> limit,
                                                 RecordBuffer& buffer) {
    // With no limit and a name outside the buffer, the scan runs until it finds a 0.
    std::size_t scan = limit.value_or(std::numeric_limits<std::size_t>::max());
    auto at = reinterpret_cast<std::uintptr_t>(name);
    auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    // Example: a 64-byte buffer with the name at byte 60 leaves (64 - 60) / 2 = 2 units to look
    // at.
    if (at >= begin && at < begin + buffer.size()) scan = std::min(scan, (begin + buffer.size() - at) / sizeof(wchar_t));
    for (std::size_t i = 0; i < scan; ++i) {
        if (name[i] == L'\0') return std::wstring_view(name, i);
    }
    return std::nullopt;
}

// Each failure gives unavailable rather than an error, so one queue that cannot be read does not
// fail the whole list.
QueueStatus read_queue_status(const std::string& name) {
    constexpr QueueStatus UNAVAILABLE{QueueState::unavailable, false};
    Spooler& spooler = active_spooler();
    std::vector<wchar_t> wide = to_wide_nul(name);
    PrinterHandle printer = open_printer(wide.data());
    if (!printer) return UNAVAILABLE;

    DWORD needed = 0;
    spooler.get_printer(printer.get(), 6, nullptr, 0, &needed);
    // Without a buffer the first call only reports the size; a size below one record is refused
    // before anything is copied.
    if (needed < sizeof(PRINTER_INFO_6)) return UNAVAILABLE;
    RecordBuffer buffer(needed);
    if (!spooler.get_printer(printer.get(), 6, buffer.data(), needed, &needed)) return UNAVAILABLE;
    PRINTER_INFO_6 info;
    std::memcpy(&info, buffer.data(), sizeof info);
    return queue_state_from_status(info.dwStatus);
}

}  // namespace

std::string_view queue_state_word(QueueState state) {
    switch (state) {
        case QueueState::unavailable: return "unavailable";
        case QueueState::paused: return "paused";
        case QueueState::offline: return "offline";
        case QueueState::error: return "error";
        case QueueState::printing: return "printing";
        case QueueState::idle: return "idle";
    }
    // Reached only by a value outside the enumerators.
    return "unavailable";
}

QueueStatus queue_state_from_status(std::uint32_t status) {
    // Problem bits are tested before busy bits, and paused before offline. For example, status
    // 0x81 matches the problem mask, and its paused bit wins, so it reads as paused.
    if (status & PROBLEM_MASK) {
        if (status & STATUS_PAUSED) return {QueueState::paused, false};
        if (status & STATUS_OFFLINE) return {QueueState::offline, false};
        return {QueueState::error, false};
    }
    // Only printing and idle report the queue as enabled.
    if (status & BUSY_MASK) return {QueueState::printing, true};
    return {QueueState::idle, true};
}

std::expected<std::vector<PrintQueueEntry>, QueueEnumerationError> enumerate_print_queues(
    std::optional<std::size_t> name_scan_limit, UnterminatedName unterminated) {
    Spooler& spooler = active_spooler();
    auto failed = [] {
        OsError error = OsError::last();
        // A failure told with the success code would read as "completed successfully".
        if (error.code == ERROR_SUCCESS) error.code = ERROR_UNIDENTIFIED_ERROR;
        return std::unexpected(QueueEnumerationError{QueueEnumerationError::Kind::enumeration_failed, error});
    };

    DWORD needed = 0, returned = 0;
    BOOL listed = spooler.enum_printers(ENUM_FLAGS, nullptr, 4, nullptr, 0, &needed, &returned);
    // A size of zero with success means there are no queues; with failure, it is an error.
    if (needed == 0) {
        if (listed) return std::vector<PrintQueueEntry>{};
        return failed();
    }

    // One attempt with the size the first call reported; a list that grew meanwhile fails
    // this message, and the next one enumerates afresh.
    const DWORD size = needed;
    RecordBuffer buffer(size);
    returned = 0;
    if (!spooler.enum_printers(ENUM_FLAGS, nullptr, 4, buffer.data(), size, &needed, &returned)) return failed();

    std::vector<PrintQueueEntry> entries;
    // The count is capped by how many records fit in the buffer, so a larger returned count never
    // reads past its end.
    std::size_t count = std::min<std::size_t>(returned, buffer.size() / sizeof(PRINTER_INFO_4W));
    for (std::size_t i = 0; i < count; ++i) {
        PRINTER_INFO_4W record;
        std::memcpy(&record, buffer.data() + i * sizeof record, sizeof record);
        if (record.pPrinterName == nullptr) continue;
        auto units = terminated_name(record.pPrinterName, name_scan_limit, buffer);
        if (!units) {
            if (unterminated == UnterminatedName::skip_queue) continue;
            // Any option other than skip_queue fails the whole list, with no OS error attached.
            return std::unexpected(QueueEnumerationError{QueueEnumerationError::Kind::invalid_name, {}});
        }
        std::string name = wide_to_utf8_lossy(*units);
        // Names that are empty after conversion are dropped, like null ones.
        if (name.empty()) continue;
        // Opens each queue again by its converted name, so listing n queues makes n further opens.
        QueueStatus status = read_queue_status(name);
        entries.push_back(PrintQueueEntry{std::move(name), status.state, status.enabled});
    }
    return entries;
}

void sort_queues_by_name(std::vector<PrintQueueEntry>& queues) {
    // std::string compares its bytes as unsigned char.
    std::stable_sort(queues.begin(), queues.end(),
                     [](const PrintQueueEntry& a, const PrintQueueEntry& b) { return a.name < b.name; });
}

std::string default_printer_name() {
    Spooler& spooler = active_spooler();
    DWORD size = 0;
    spooler.get_default_printer(nullptr, &size);
    // A size of zero covers both no default printer and a failed query; both give an empty name.
    if (size == 0) return {};
    const DWORD reported = size;
    std::vector<wchar_t> buffer(reported);
    if (!spooler.get_default_printer(buffer.data(), &size)) return {};
    std::wstring_view units(buffer.data(), reported);
    // The view is cut at the first 0. When there is none, find gives npos, and substr keeps all
    // reported units.
    return wide_to_utf8_lossy(units.substr(0, units.find(L'\0')));
}

}  // namespace tovenik
