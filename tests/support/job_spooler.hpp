#pragma once
// A spooler for job observation tests: one queue that opens, the jobs it knows with their
// status, chosen GetJobW failures or a GetJobW that never returns, and a record of the calls
// and of the printer handles left open.

#include <windows.h>
#include <winspool.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/spooler.hpp"

namespace tovenik::testing {

class JobSpooler final : public Spooler {
public:
    std::wstring queue = L"Label queue";  // the only name OpenPrinterW accepts
    std::map<DWORD, DWORD> jobs;          // job number -> JOB_INFO_1W Status
    DWORD unknown_job_error = ERROR_INVALID_PARAMETER;  // GetJobW's error for a job not in `jobs`
    DWORD read_error = 0;  // when not 0, the second GetJobW call fails with it
    bool hang = false;     // GetJobW never returns

    // Every call in order: "OpenPrinterW <name>", "GetJobW <job>", "ClosePrinter".
    std::vector<std::string> calls;
    std::set<HANDLE> open_handles;
    // A buffer that was not zero-filled or not 8-aligned, or a size other than the one the
    // size query reported.
    int bad_buffers = 0;

    BOOL enum_printers(DWORD, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD) override;
    BOOL open_printer(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) override;
    BOOL get_printer(HANDLE, DWORD, LPBYTE, DWORD, LPDWORD) override;
    BOOL close_printer(HANDLE printer) override;
    BOOL get_default_printer(LPWSTR, LPDWORD) override;
    BOOL get_job(HANDLE printer, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override;

private:
    DWORD reported_size_ = 0;
    std::uintptr_t next_handle_ = 0x2000;
};

}  // namespace tovenik::testing
