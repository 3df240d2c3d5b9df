#pragma once
// A spooler for tests: lists the queues it is given, with chosen statuses and chosen odd
// answers, reports the jobs each queue holds, records every call, the printer handles left
// open and the buffers handed over, or hangs in EnumPrintersW or GetJobW.

#include <windows.h>
#include <winspool.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/spooler.hpp"

namespace tovenik::testing {

struct FakeQueue {
    enum class Name {
        in_buffer,                   // the units and a 0, at the end of the caller's buffer
        null,                        // pPrinterName is NULL
        unterminated_at_buffer_end,  // the units without a 0, ending exactly at the buffer's end
        outside_buffer,              // points at the fake's own copy (a 0 after the last unit)
    };
    std::wstring name;
    Name placement = Name::in_buffer;
    std::uint32_t status = 0;
    bool opens = true;                          // OpenPrinterW succeeds
    DWORD info_size = sizeof(PRINTER_INFO_6);   // what the GetPrinterW size query reports
    bool read_fails = false;                    // the second GetPrinterW call fails
    std::map<DWORD, DWORD> jobs{};              // job number -> JOB_INFO_1W Status, for GetJobW
};

class FakeSpooler final : public Spooler {
public:
    std::vector<FakeQueue> queues;
    // Queues as they are by the time of the second EnumPrintersW call (a queue added or
    // removed after the size was taken); none: unchanged.
    std::optional<std::vector<FakeQueue>> queues_after_size_query;
    // The first EnumPrintersW call fails with this (0 too: a failure without a reason), needed
    // stays 0; the second one fails with listing_error.
    std::optional<DWORD> size_query_error;
    std::optional<DWORD> listing_error;
    bool enum_printers_hangs = false;  // EnumPrintersW never returns

    std::optional<std::wstring> default_printer;
    bool default_unterminated = false;  // reports and writes the name without its 0
    bool default_read_fails = false;    // the second GetDefaultPrinterW call fails

    DWORD unknown_job_error = ERROR_INVALID_PARAMETER;  // GetJobW's error for a job the queue lacks
    DWORD job_read_error = 0;  // when not 0, the second GetJobW call fails with it
    bool get_job_hangs = false;  // GetJobW never returns

    // Every call in order: "EnumPrintersW", "OpenPrinterW <name>", "GetPrinterW",
    // "ClosePrinter", "GetDefaultPrinterW", "GetJobW <job>".
    std::vector<std::string> calls;
    std::set<HANDLE> open_handles;
    int closed_unknown_handles = 0;
    // A buffer handed to the spooler that was not zero-filled or not 8-aligned, or a size
    // other than the one the size query reported.
    int bad_buffers = 0;

    BOOL enum_printers(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                       LPDWORD returned) override;
    BOOL open_printer(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) override;
    BOOL get_printer(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override;
    BOOL close_printer(HANDLE printer) override;
    BOOL get_default_printer(LPWSTR buffer, LPDWORD size) override;
    BOOL get_job(HANDLE printer, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override;

private:
    const FakeQueue* queue_of(HANDLE printer) const;
    void check_buffer(const BYTE* buffer, DWORD size, DWORD reported);

    DWORD reported_enum_size_ = 0;
    DWORD reported_info_size_ = 0;
    DWORD reported_job_size_ = 0;
    std::uintptr_t next_handle_ = 0x1000;
    std::vector<std::pair<HANDLE, const FakeQueue*>> handle_queues_;
};

// Installs a spooler for the lifetime of this object.
class ScopedSpooler {
public:
    explicit ScopedSpooler(Spooler& spooler) { install_spooler(&spooler); }
    ~ScopedSpooler() { install_spooler(nullptr); }
    ScopedSpooler(const ScopedSpooler&) = delete;
    ScopedSpooler& operator=(const ScopedSpooler&) = delete;
};

}  // namespace tovenik::testing
