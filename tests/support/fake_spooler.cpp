/*
 * Fakes the spooler's two-call pattern: a call with a null buffer reports the size needed and
 * remembers it. The second call, given a buffer, has that buffer checked by check_buffer against
 * that size, zero fill and 8-byte alignment before any chosen failure or data applies.
 * EnumPrintersW puts PRINTER_INFO_4W records at the buffer's start and packs names from its end.
 * OpenPrinterW hands out handles bound to a queue, which GetPrinterW and GetJobW find through
 * queue_of until ClosePrinter drops them.
 */
#include "support/fake_spooler.hpp"

#include <algorithm>
#include <cstring>

#include "common/text.hpp"

namespace tovenik::testing {
namespace {

// Only these flags, a null name and level 4 are accepted; anything else fails with
// ERROR_INVALID_PARAMETER.
constexpr DWORD ENUM_FLAGS = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;

// The bytes a name takes inside the buffer: its units and a 0, or no 0 when unterminated; null and
// outside_buffer names take none. With 2-byte wchar_t, "HP" in_buffer takes 6.
DWORD name_bytes(const FakeQueue& queue) {
    switch (queue.placement) {
        case FakeQueue::Name::in_buffer: return static_cast<DWORD>((queue.name.size() + 1) * sizeof(wchar_t));
        case FakeQueue::Name::unterminated_at_buffer_end: return static_cast<DWORD>(queue.name.size() * sizeof(wchar_t));
        default: return 0;
    }
}

// Records first, names packed at the end, like the real spooler; a whole number of 8 bytes.
DWORD listing_size(const std::vector<FakeQueue>& queues) {
    // An empty list needs 0 bytes. Otherwise, if records take 48 bytes and names 18, the 66 rounds
    // up to 72.
    if (queues.empty()) return 0;
    DWORD size = static_cast<DWORD>(queues.size() * sizeof(PRINTER_INFO_4W));
    for (const FakeQueue& queue : queues) size += name_bytes(queue);
    return (size + 7) / 8 * 8;
}

}  // namespace

// A buffer of a size other than the one the last size query reported, a dirty one or a misaligned
// one is only counted in bad_buffers; the call goes on.
void FakeSpooler::check_buffer(const BYTE* buffer, DWORD size, DWORD reported) {
    bool aligned = reinterpret_cast<std::uintptr_t>(buffer) % 8 == 0;
    bool zeroed = std::all_of(buffer, buffer + size, [](BYTE b) { return b == 0; });
    if (!aligned || !zeroed || size != reported) ++bad_buffers;
}

BOOL FakeSpooler::enum_printers(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                                LPDWORD returned) {
    calls.push_back("EnumPrintersW");
    if (enum_printers_hangs) {
        for (;;) ::Sleep(INFINITE);
    }
    if (flags != ENUM_FLAGS || name != nullptr || level != 4) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The size query measures queues, not queues_after_size_query, so a list that grows afterwards
    // finds the buffer too small.
    if (buffer == nullptr) {
        if (size_query_error) {
            ::SetLastError(*size_query_error);
            return FALSE;
        }
        *needed = reported_enum_size_ = listing_size(queues);
        *returned = 0;
        // With no queues the size query succeeds with needed 0 instead of failing with
        // ERROR_INSUFFICIENT_BUFFER.
        if (*needed == 0) return TRUE;
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }

    check_buffer(buffer, size, reported_enum_size_);
    if (listing_error) {
        ::SetLastError(*listing_error);
        return FALSE;
    }
    const std::vector<FakeQueue>& list = queues_after_size_query ? *queues_after_size_query : queues;
    DWORD required = listing_size(list);
    // A list that grew since the size query fails here, with its new size in needed.
    if (required > size) {
        *needed = required;
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Names from the end of the buffer backwards; an unterminated one goes last so that it
    // ends exactly where the buffer ends.
    std::vector<PRINTER_INFO_4W> records(list.size());
    DWORD end = size;
    // Pass 0 writes only unterminated names, so such a name ends exactly at size; pass 1 packs the
    // rest below it. The passes split the queues, so each record is filled once.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const FakeQueue& queue = list[i];
            bool unterminated = queue.placement == FakeQueue::Name::unterminated_at_buffer_end;
            if (unterminated != (pass == 0)) continue;
            records[i].Attributes = PRINTER_ATTRIBUTE_LOCAL;
            records[i].pServerName = nullptr;
            switch (queue.placement) {
                case FakeQueue::Name::null: records[i].pPrinterName = nullptr; break;
                case FakeQueue::Name::outside_buffer:
                    records[i].pPrinterName = const_cast<LPWSTR>(queue.name.c_str());
                    break;
                default:
                    end -= name_bytes(queue);
                    // Only the units are copied; the 0 after an in_buffer name is whatever the
                    // caller's buffer held there.
                    std::memcpy(buffer + end, queue.name.data(), queue.name.size() * sizeof(wchar_t));
                    records[i].pPrinterName = reinterpret_cast<LPWSTR>(buffer + end);
                    break;
            }
        }
    }
    // The records are written last, over the start that listing_size kept free of names.
    std::memcpy(buffer, records.data(), records.size() * sizeof(PRINTER_INFO_4W));
    *needed = required;
    *returned = static_cast<DWORD>(list.size());
    return TRUE;
}

BOOL FakeSpooler::open_printer(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) {
    calls.push_back("OpenPrinterW " + wide_to_utf8_lossy(name));
    // Handles bind to the list in effect, so a queue that appears only after the size query can
    // still be opened.
    const std::vector<FakeQueue>& list = queues_after_size_query ? *queues_after_size_query : queues;
    auto queue = std::find_if(list.begin(), list.end(), [&](const FakeQueue& q) { return q.name == name; });
    // A name not listed, a queue whose opens is false and any non-null defaults all fail alike
    // with ERROR_INVALID_PRINTER_NAME.
    if (queue == list.end() || !queue->opens || defaults != nullptr) {
        ::SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(next_handle_++);
    open_handles.insert(handle);
    handle_queues_.emplace_back(handle, &*queue);
    *printer = handle;
    return TRUE;
}

// A closed handle is not found even though handle_queues_ keeps its pair, because open_handles is
// checked first.
const FakeQueue* FakeSpooler::queue_of(HANDLE printer) const {
    if (!open_handles.contains(printer)) return nullptr;
    for (const auto& [handle, queue] : handle_queues_) {
        if (handle == printer) return queue;
    }
    return nullptr;
}

BOOL FakeSpooler::get_printer(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    calls.push_back("GetPrinterW");
    const FakeQueue* queue = queue_of(printer);
    if (queue == nullptr || level != 6) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The size query always fails with ERROR_INSUFFICIENT_BUFFER and reports info_size, which a
    // test may set larger than the structure.
    if (buffer == nullptr) {
        *needed = reported_info_size_ = queue->info_size;
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    check_buffer(buffer, size, reported_info_size_);
    if (queue->read_fails) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (size < sizeof(PRINTER_INFO_6)) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // PRINTER_INFO_6 holds only the status, so aggregate initialisation fills it.
    PRINTER_INFO_6 info{queue->status};
    std::memcpy(buffer, &info, sizeof info);
    return TRUE;
}

BOOL FakeSpooler::close_printer(HANDLE printer) {
    calls.push_back("ClosePrinter");
    // Closing a handle twice, or one never opened, counts in closed_unknown_handles yet reports
    // success.
    if (open_handles.erase(printer) == 0) ++closed_unknown_handles;
    return TRUE;
}

BOOL FakeSpooler::get_default_printer(LPWSTR buffer, LPDWORD size) {
    calls.push_back("GetDefaultPrinterW");
    if (!default_printer) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // For L"Office", 7 units, or 6 when default_unterminated.
    DWORD units = static_cast<DWORD>(default_printer->size() + (default_unterminated ? 0 : 1));
    // The size check comes before default_read_fails, so the read failure only hits a call with
    // room enough.
    if (buffer == nullptr || *size < units) {
        *size = units;
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (default_read_fails) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // When terminated, units includes the 0 that c_str provides, so it is copied too.
    std::memcpy(buffer, default_printer->c_str(), units * sizeof(wchar_t));
    *size = units;
    return TRUE;
}

BOOL FakeSpooler::get_job(HANDLE printer, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    calls.push_back("GetJobW " + std::to_string(job_id));
    if (get_job_hangs) {
        for (;;) ::Sleep(INFINITE);
    }
    const FakeQueue* queue = queue_of(printer);
    if (queue == nullptr || level != 1) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A job the queue lacks fails before the size query, so the caller sees unknown_job_error on
    // its first call.
    auto job = queue->jobs.find(job_id);
    if (job == queue->jobs.end()) {
        ::SetLastError(unknown_job_error);
        return FALSE;
    }
    if (buffer == nullptr) {
        // Room for the structure and the texts its pointers refer to, as the spooler reports.
        *needed = reported_job_size_ = sizeof(JOB_INFO_1W) + 52;
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    check_buffer(buffer, size, reported_job_size_);
    if (job_read_error != 0) {
        ::SetLastError(job_read_error);
        return FALSE;
    }
    // Even after a size query the buffer must hold the whole structure; only the job number and
    // status are filled in.
    if (size < sizeof(JOB_INFO_1W)) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    JOB_INFO_1W info{};
    info.JobId = job_id;
    info.Status = job->second;
    std::memcpy(buffer, &info, sizeof info);
    return TRUE;
}

}  // namespace tovenik::testing
