#pragma once
// GDI printing for tests: a device with chosen measurements, one chosen call that fails
// (with an error number) or never returns, and a record of every call, the document name,
// the bitmap and the pixels handed over, and the device contexts left undeleted.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/gdi_printing.hpp"

namespace tovenik::testing {

class FakeGdi final : public host::GdiPrinting {
public:
    // What GetDeviceCaps answers; indexes not listed answer 0.
    std::map<int, int> caps{{LOGPIXELSX, 300}, {LOGPIXELSY, 300}, {HORZRES, 2450}, {VERTRES, 3200}};
    int job = 42;  // what a successful StartDocW returns

    // The call that fails: "CreateDCW", "StartDocW", "StartPage", "StretchDIBits",
    // "EndPage" or "EndDoc", on its fail_on-th use, returning fail_result with fail_error set.
    std::string fail_call;
    int fail_on = 1;
    int fail_result = 0;
    DWORD fail_error = ERROR_ACCESS_DENIED;
    // The call that never returns (same names).
    std::string hang_call;
    // Run inside StartDocW, while the document is being made (e.g. to break the state folder).
    std::function<void()> during_document;

    // Every call in order: "CreateDCW", "GetDeviceCaps <index>", "StartDocW",
    // "StartPage", "StretchDIBits", "EndPage", "EndDoc", "AbortDoc", "DeleteDC".
    std::vector<std::string> calls;
    std::set<HDC> live_dcs;  // created and not yet deleted
    int unknown_dc_uses = 0;  // calls with a device context this fake never made (or deleted)

    // What CreateDCW and StartDocW were given.
    std::wstring device_name;
    std::wstring doc_name;
    // CreateDCW got the device name alone: no driver, no output, no initialisation data.
    bool create_dc_device_only = false;
    // StartDocW got the document name alone: the structure's size, no output file, no
    // datatype, no flags.
    bool doc_info_name_only = false;

    struct Stretch {
        int x, y, w, h, src_x, src_y, src_w, src_h;
        UINT usage;
        DWORD rop;
        BITMAPINFOHEADER header;
        std::vector<std::uint8_t> pixels;  // biSizeImage bytes from `bits`
    };
    std::vector<Stretch> stretches;

    HDC create_dc(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* init) override;
    int get_device_caps(HDC dc, int index) override;
    int start_doc(HDC dc, const DOCINFOW* info) override;
    int start_page(HDC dc) override;
    int stretch_dib_bits(HDC dc, int x, int y, int w, int h, int src_x, int src_y, int src_w, int src_h,
                         const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) override;
    int end_page(HDC dc) override;
    int end_doc(HDC dc) override;
    int abort_doc(HDC dc) override;
    BOOL delete_dc(HDC dc) override;

    // How often a call (by its first word) was made.
    int count(const std::string& call) const;

private:
    // Records the call; true when this use is the one that fails. Hangs on the chosen call.
    bool enter(const std::string& call, HDC dc);

    std::map<std::string, int> uses_;
    std::uintptr_t next_dc_ = 0x5000;
};

// Installs a GDI for the lifetime of this object.
class ScopedGdi {
public:
    explicit ScopedGdi(host::GdiPrinting& gdi) { host::install_gdi(&gdi); }
    ~ScopedGdi() { host::install_gdi(nullptr); }
    ScopedGdi(const ScopedGdi&) = delete;
    ScopedGdi& operator=(const ScopedGdi&) = delete;
};

}  // namespace tovenik::testing
