#pragma once
// A thin seam over the GDI printing calls, so that tests can make each of them fail or
// hang. The real implementation calls Win32 one to one; callers read GetLastError right
// after a failed call, so a replacement reports its failures with SetLastError.

#include <windows.h>

#include "common/handles.hpp"

namespace tovenik::host {

class GdiPrinting {
public:
    virtual ~GdiPrinting() = default;

    virtual HDC create_dc(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* init) = 0;
    virtual int get_device_caps(HDC dc, int index) = 0;
    virtual int start_doc(HDC dc, const DOCINFOW* info) = 0;
    virtual int start_page(HDC dc) = 0;
    virtual int stretch_dib_bits(HDC dc, int x, int y, int w, int h, int src_x, int src_y, int src_w, int src_h,
                                 const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) = 0;
    virtual int end_page(HDC dc) = 0;
    virtual int end_doc(HDC dc) = 0;
    virtual int abort_doc(HDC dc) = 0;
    virtual BOOL delete_dc(HDC dc) = 0;
};

// The GDI every caller uses: the real one unless a replacement was installed.
GdiPrinting& active_gdi();

// Installs a replacement for the whole process (tests and their helper programs), or the
// real GDI again with nullptr. Done before any printing, never concurrently with it.
void install_gdi(GdiPrinting* replacement);

// A device context from CreateDCW, deleted through the seam.
inline void delete_through_gdi(HDC dc) noexcept { active_gdi().delete_dc(dc); }
using DeviceContext = UniqueHandle<NullHandleTraits<HDC, delete_through_gdi>>;

}  // namespace tovenik::host
