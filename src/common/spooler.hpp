#pragma once
// A thin seam over the Windows spooler calls, so that tests can make them fail, lie or hang.
// The real implementation calls Win32 one to one; callers read GetLastError right after a
// failed call, so a replacement reports its failures with SetLastError.

#include <windows.h>
#include <winspool.h>

#include "common/handles.hpp"

namespace tovenik {

class Spooler {
public:
    virtual ~Spooler() = default;

    virtual BOOL enum_printers(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                               LPDWORD returned) = 0;
    virtual BOOL open_printer(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) = 0;
    virtual BOOL get_printer(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) = 0;
    virtual BOOL close_printer(HANDLE printer) = 0;
    virtual BOOL get_default_printer(LPWSTR buffer, LPDWORD size) = 0;
    virtual BOOL get_job(HANDLE printer, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) = 0;
};

// The spooler every caller uses: the real one unless a replacement was installed.
Spooler& active_spooler();

// Installs a replacement for the whole process (tests and their helper programs), or the
// real spooler again with nullptr. Done before any spooler call, never concurrently with one.
void install_spooler(Spooler* replacement);

// A printer handle from OpenPrinterW, closed through the seam.
inline void close_through_spooler(HANDLE printer) noexcept { active_spooler().close_printer(printer); }
using PrinterHandle = UniqueHandle<NullHandleTraits<HANDLE, close_through_spooler>>;

// OpenPrinterW with no defaults; an empty handle when the queue cannot be opened (the
// caller reads GetLastError at once if it needs the reason).
PrinterHandle open_printer(const wchar_t* name_nul);

}  // namespace tovenik
