/*
 * Each fake GDI call records itself in calls and, through enter, counts its uses, so the chosen
 * call can fail on its fail_on-th use or hang. Arguments are captured before enter runs, so a call
 * that fails still leaves what it was given for the test to read.
 */
#include "support/fake_gdi.hpp"

#include <cstring>

namespace tovenik::testing {

// CreateDCW alone passes no context; any other call whose context is not in live_dcs counts as
// unknown. The hang comes before the use count, so a hung call is never counted.
bool FakeGdi::enter(const std::string& call, HDC dc) {
    calls.push_back(call);
    if (call != "CreateDCW" && !live_dcs.contains(dc)) ++unknown_dc_uses;
    if (call == hang_call) {
        for (;;) ::Sleep(INFINITE);
    }
    // Uses are counted per name: with fail_call "EndPage" and fail_on 2, the first EndPage
    // succeeds and the second returns fail_result.
    const int use = ++uses_[call];
    if (call == fail_call && use == fail_on) {
        ::SetLastError(fail_error);
        return true;
    }
    return false;
}

// A name followed by a space also matches, so count("GetDeviceCaps") sums the calls for every
// index.
int FakeGdi::count(const std::string& call) const {
    int n = 0;
    for (const std::string& made : calls) {
        if (made == call || made.starts_with(call + " ")) ++n;
    }
    return n;
}

HDC FakeGdi::create_dc(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* init) {
    create_dc_device_only = driver == nullptr && output == nullptr && init == nullptr;
    device_name = device ? device : L"";
    if (enter("CreateDCW", nullptr)) return nullptr;
    HDC dc = reinterpret_cast<HDC>(next_dc_++);
    live_dcs.insert(dc);
    return dc;
}

// GetDeviceCaps skips enter, so it can neither fail nor hang, though it still records the call and
// checks the context.
int FakeGdi::get_device_caps(HDC dc, int index) {
    calls.push_back("GetDeviceCaps " + std::to_string(index));
    if (!live_dcs.contains(dc)) ++unknown_dc_uses;
    auto found = caps.find(index);
    return found == caps.end() ? 0 : found->second;
}

int FakeGdi::start_doc(HDC dc, const DOCINFOW* info) {
    doc_name = info->lpszDocName ? info->lpszDocName : L"";
    doc_info_name_only = info->cbSize == sizeof(DOCINFOW) && info->lpszOutput == nullptr &&
                         info->lpszDatatype == nullptr && info->fwType == 0;
    if (during_document) during_document();
    if (enter("StartDocW", dc)) return fail_result;
    return job;
}

int FakeGdi::start_page(HDC dc) { return enter("StartPage", dc) ? fail_result : 1; }

int FakeGdi::stretch_dib_bits(HDC dc, int x, int y, int w, int h, int src_x, int src_y, int src_w, int src_h,
                              const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    Stretch stretch{x, y, w, h, src_x, src_y, src_w, src_h, usage, rop, info->bmiHeader, {}};
    const auto* bytes = static_cast<const std::uint8_t*>(bits);
    stretch.pixels.assign(bytes, bytes + info->bmiHeader.biSizeImage);
    stretches.push_back(std::move(stretch));
    if (enter("StretchDIBits", dc)) return fail_result;
    return src_h;  // the number of scan lines, as GDI answers
}

int FakeGdi::end_page(HDC dc) { return enter("EndPage", dc) ? fail_result : 1; }

int FakeGdi::end_doc(HDC dc) { return enter("EndDoc", dc) ? fail_result : 1; }

// AbortDoc and DeleteDC ignore enter's answer and always succeed; DeleteDC erases the context even
// when it was unknown.
int FakeGdi::abort_doc(HDC dc) {
    enter("AbortDoc", dc);
    return 1;
}

BOOL FakeGdi::delete_dc(HDC dc) {
    enter("DeleteDC", dc);
    live_dcs.erase(dc);
    return TRUE;
}

}  // namespace tovenik::testing
