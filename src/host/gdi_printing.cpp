/*
 * Chooses the GDI printing implementation for the whole process: WindowsGdi forwards each call
 * unchanged to Win32, and active_gdi returns an installed replacement when there is one, otherwise
 * that real instance.
 */
#include "host/gdi_printing.hpp"

#include <atomic>

namespace tovenik::host {
namespace {

class WindowsGdi final : public GdiPrinting {
public:
    HDC create_dc(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* init) override {
        return ::CreateDCW(driver, device, output, init);
    }
    int get_device_caps(HDC dc, int index) override { return ::GetDeviceCaps(dc, index); }
    int start_doc(HDC dc, const DOCINFOW* info) override { return ::StartDocW(dc, info); }
    int start_page(HDC dc) override { return ::StartPage(dc); }
    int stretch_dib_bits(HDC dc, int x, int y, int w, int h, int src_x, int src_y, int src_w, int src_h,
                         const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) override {
        return ::StretchDIBits(dc, x, y, w, h, src_x, src_y, src_w, src_h, bits, info, usage, rop);
    }
    int end_page(HDC dc) override { return ::EndPage(dc); }
    int end_doc(HDC dc) override { return ::EndDoc(dc); }
    int abort_doc(HDC dc) override { return ::AbortDoc(dc); }
    BOOL delete_dc(HDC dc) override { return ::DeleteDC(dc); }
};

WindowsGdi windows_gdi;
// Release on store and acquire on load, so a thread that reads an installed pointer also sees the
// replacement's setup done before install_gdi.
std::atomic<GdiPrinting*> replacement_gdi{nullptr};

}  // namespace

GdiPrinting& active_gdi() {
    GdiPrinting* replacement = replacement_gdi.load(std::memory_order_acquire);
    // Loaded once, so the null check and the returned reference use the same pointer even if
    // another install happens meanwhile.
    return replacement != nullptr ? *replacement : windows_gdi;
}

void install_gdi(GdiPrinting* replacement) { replacement_gdi.store(replacement, std::memory_order_release); }

}  // namespace tovenik::host
