// The print host where memory runs out, to show that no fault crosses its message loop.
// Printing goes to a fake GDI (every document becomes job 42).
//
//   scarce_memory_host.exe LIMIT [CALL]
//
// LIMIT: the largest single allocation in bytes; a larger one throws std::bad_alloc, as when
// memory is exhausted. CALL: a seam call that throws std::bad_alloc, as if an allocation
// inside it failed: "CreateDCW" or "StretchDIBits" of the GDI, or "spooler" for every call
// of the spooler.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "common/spooler.hpp"
#include "host/gdi_printing.hpp"
#include "host/host_main.hpp"
#include "support/allocation_limit.hpp"
#include "support/fake_gdi.hpp"

namespace {

// The fake GDI, with one of its calls throwing.
class ThrowingGdi final : public tovenik::host::GdiPrinting {
public:
    std::string throwing_call;

    HDC create_dc(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* init) override {
        fault("CreateDCW");
        return gdi_.create_dc(driver, device, output, init);
    }
    int get_device_caps(HDC dc, int index) override { return gdi_.get_device_caps(dc, index); }
    int start_doc(HDC dc, const DOCINFOW* info) override { return gdi_.start_doc(dc, info); }
    int start_page(HDC dc) override { return gdi_.start_page(dc); }
    int stretch_dib_bits(HDC dc, int x, int y, int w, int h, int src_x, int src_y, int src_w, int src_h,
                         const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) override {
        fault("StretchDIBits");
        return gdi_.stretch_dib_bits(dc, x, y, w, h, src_x, src_y, src_w, src_h, bits, info, usage, rop);
    }
    int end_page(HDC dc) override { return gdi_.end_page(dc); }
    int end_doc(HDC dc) override { return gdi_.end_doc(dc); }
    int abort_doc(HDC dc) override { return gdi_.abort_doc(dc); }
    BOOL delete_dc(HDC dc) override { return gdi_.delete_dc(dc); }

private:
    void fault(const char* call) const {
        if (throwing_call == call) throw std::bad_alloc();
    }

    tovenik::testing::FakeGdi gdi_;
};

class ThrowingSpooler final : public tovenik::Spooler {
public:
    BOOL enum_printers(DWORD, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD) override { throw std::bad_alloc(); }
    BOOL open_printer(LPWSTR, LPHANDLE, LPPRINTER_DEFAULTSW) override { throw std::bad_alloc(); }
    BOOL get_printer(HANDLE, DWORD, LPBYTE, DWORD, LPDWORD) override { throw std::bad_alloc(); }
    BOOL close_printer(HANDLE) override { throw std::bad_alloc(); }
    BOOL get_default_printer(LPWSTR, LPDWORD) override { throw std::bad_alloc(); }
    BOOL get_job(HANDLE, DWORD, DWORD, LPBYTE, DWORD, LPDWORD) override { throw std::bad_alloc(); }
};

}  // namespace

int main(int argc, char** argv) {
    static ThrowingGdi gdi;
    static ThrowingSpooler spooler;
    if (argc > 2) gdi.throwing_call = argv[2];
    if (gdi.throwing_call == "spooler") tovenik::install_spooler(&spooler);
    tovenik::host::install_gdi(&gdi);
    if (argc > 1) tovenik::testing::largest_allocation = std::strtoull(argv[1], nullptr, 10);
    return tovenik::host::host_main();
}
