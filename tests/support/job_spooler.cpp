/*
 * A fake Spooler in which printer listing and the default printer always fail, while opening,
 * closing and reading jobs follow the public fields and record each call. get_job follows the
 * two-call pattern: a query with no buffer reports a size and remembers it, and the filling call
 * checks its buffer against that size.
 */
#include "support/job_spooler.hpp"

#include <algorithm>
#include <cstring>

#include "common/text.hpp"

namespace tovenik::testing {
namespace {

// Sets the last error so callers reading GetLastError see the chosen code.
BOOL fail(DWORD error) {
    ::SetLastError(error);
    return FALSE;
}

}  // namespace

BOOL JobSpooler::enum_printers(DWORD, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD) {
    return fail(ERROR_NOT_SUPPORTED);
}

BOOL JobSpooler::get_printer(HANDLE, DWORD, LPBYTE, DWORD, LPDWORD) { return fail(ERROR_NOT_SUPPORTED); }

BOOL JobSpooler::get_default_printer(LPWSTR, LPDWORD) { return fail(ERROR_FILE_NOT_FOUND); }

BOOL JobSpooler::open_printer(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) {
    // Recorded before the checks, so failed opens appear in calls too.
    calls.push_back("OpenPrinterW " + wide_to_utf8_lossy(name));
    if (name != queue || defaults != nullptr) return fail(ERROR_INVALID_PRINTER_NAME);
    // Handles are distinct counters from 0x2000 up, never dereferenced, used only as keys in
    // open_handles.
    HANDLE handle = reinterpret_cast<HANDLE>(next_handle_++);
    open_handles.insert(handle);
    *printer = handle;
    return TRUE;
}

BOOL JobSpooler::close_printer(HANDLE printer) {
    calls.push_back("ClosePrinter");
    open_handles.erase(printer);
    return TRUE;
}

BOOL JobSpooler::get_job(HANDLE printer, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    calls.push_back("GetJobW " + std::to_string(job_id));
    if (hang) {
        // Blocks forever after recording the call, for tests of a caller's time-out.
        for (;;) ::Sleep(INFINITE);
    }
    if (!open_handles.contains(printer) || level != 1) return fail(ERROR_INVALID_HANDLE);
    auto job = jobs.find(job_id);
    if (job == jobs.end()) return fail(unknown_job_error);
    if (buffer == nullptr) {
        // Room for the structure and the texts its pointers refer to, as the spooler reports.
        *needed = reported_size_ = sizeof(JOB_INFO_1W) + 52;
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    bool aligned = reinterpret_cast<std::uintptr_t>(buffer) % 8 == 0;
    bool zeroed = std::all_of(buffer, buffer + size, [](BYTE b) { return b == 0; });
    // A bad buffer is only counted; the call goes on.
    if (!aligned || !zeroed || size != reported_size_) ++bad_buffers;
    // Only the filling call can fail this way, after the size query succeeded.
    if (read_error != 0) return fail(read_error);
    if (size < sizeof(JOB_INFO_1W)) return fail(ERROR_INSUFFICIENT_BUFFER);
    JOB_INFO_1W info{};
    info.JobId = job_id;
    info.Status = job->second;
    // Only JobId and Status are set; the text pointers stay null.
    std::memcpy(buffer, &info, sizeof info);
    return TRUE;
}

}  // namespace tovenik::testing
