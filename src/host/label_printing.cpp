#include "host/label_printing.hpp"

#include <windows.h>

#include <vector>

#include "common/os_error.hpp"
#include "common/text.hpp"
#include "host/exception_boundary.hpp"
#include "host/gdi_printing.hpp"
#include "host/label_layout.hpp"

namespace tovenik::host {
namespace {

// Reads GetLastError, so it must be built right after the failing call.
HelperError last_error_failure(std::string_view code, std::string_view text) {
    const OsError error = OsError::last();
    return HelperError{code, std::string(text) + ": " + error.description()};
}

// A top-down 32-bit DIB: a negative height puts the first row at the top.
BITMAPINFO top_down_dib(std::uint32_t width_px, std::uint32_t height_px) {
    BITMAPINFO info{};
    BITMAPINFOHEADER& header = info.bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = static_cast<LONG>(width_px);
    header.biHeight = -static_cast<LONG>(height_px);
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = width_px * height_px * 4;  // at most 400,000,000
    return info;
}

// A device that does not report its resolution is taken to draw at the label's own.
int resolution_or(int reported, std::uint32_t dpi) { return reported > 0 ? reported : static_cast<int>(dpi); }

// The started document: aborted when it is left without EndDoc having acknowledged it, on
// a failed call and on a fault alike. Ends before the device context is deleted.
class StartedDocument {
public:
    explicit StartedDocument(HDC dc) : dc_(dc) {}
    ~StartedDocument() {
        if (dc_) active_gdi().abort_doc(dc_);
    }
    StartedDocument(const StartedDocument&) = delete;
    StartedDocument& operator=(const StartedDocument&) = delete;

    void ended() { dc_ = nullptr; }

private:
    HDC dc_;
};

// print_label's steps; `document_started` tells its caller, when a fault leaves here as an
// exception, whether a document reached the spooler.
PrintResult print_document(std::string_view printer, std::string_view title, std::uint16_t copies,
                           std::uint32_t dpi, std::uint32_t width_px, std::uint32_t height_px,
                           std::span<const std::uint8_t> dib, bool& document_started) {
    GdiPrinting& gdi = active_gdi();
    const std::vector<wchar_t> device = to_wide_nul(printer);
    const std::vector<wchar_t> document_name = to_wide_nul(title);

    // No initialisation data: the queue's own paper size and orientation apply.
    DeviceContext dc(gdi.create_dc(nullptr, device.data(), nullptr, nullptr));
    if (!dc) {
        return std::unexpected(
            last_error_failure(error_code::PRE_SUBMIT_UNAVAILABLE, "Windows could not open the selected print queue"));
    }
    const int dpi_x = resolution_or(gdi.get_device_caps(dc.get(), LOGPIXELSX), dpi);
    const int dpi_y = resolution_or(gdi.get_device_caps(dc.get(), LOGPIXELSY), dpi);
    const int page_w = gdi.get_device_caps(dc.get(), HORZRES);
    const int page_h = gdi.get_device_caps(dc.get(), VERTRES);
    auto placement = fit_label_to_page(width_px, height_px, dpi, dpi_x, dpi_y, page_w, page_h);
    if (!placement) return std::unexpected(placement.error());

    const DOCINFOW doc_info{sizeof(DOCINFOW), document_name.data(), nullptr, nullptr, 0};
    const int job = gdi.start_doc(dc.get(), &doc_info);
    if (job <= 0) {
        return std::unexpected(last_error_failure(error_code::SUBMISSION_REJECTED, "Windows rejected the print job"));
    }

    // From here the document exists: a failure aborts it, and whether anything of it
    // prints can no longer be known.
    document_started = true;
    StartedDocument document(dc.get());
    auto abandon = [&](std::string_view text) {
        return std::unexpected(last_error_failure(error_code::UNKNOWN_OUTCOME, text));  // before AbortDoc
    };
    const BITMAPINFO bitmap = top_down_dib(width_px, height_px);
    const LabelPlacement& at = *placement;
    for (std::uint16_t copy = 0; copy < copies; ++copy) {
        if (gdi.start_page(dc.get()) <= 0) return abandon("Windows could not start the label page");
        const int drawn = gdi.stretch_dib_bits(dc.get(), at.x, at.y, at.w, at.h, 0, 0, static_cast<int>(width_px),
                                               static_cast<int>(height_px), dib.data(), &bitmap, DIB_RGB_COLORS,
                                               SRCCOPY);
        if (drawn == 0 || drawn == static_cast<int>(GDI_ERROR)) {
            return abandon("Windows could not render the label to the print queue");
        }
        if (gdi.end_page(dc.get()) <= 0) return abandon("Windows could not finish the label page");
    }
    if (gdi.end_doc(dc.get()) <= 0) {
        return abandon("Windows may have queued the label but did not acknowledge the completed document");
    }
    document.ended();
    return std::to_string(job);
}

}  // namespace

PrintResult print_label(std::string_view printer, std::string_view title, std::uint16_t copies, std::uint32_t dpi,
                        std::uint32_t width_px, std::uint32_t height_px, std::span<const std::uint8_t> dib) {
    bool document_started = false;
    try {
        return print_document(printer, title, copies, dpi, width_px, height_px, dib, document_started);
    } catch (...) {
        // A fault (an allocation failing) part-way: the document, if there was one, has been
        // aborted on the way out. Answered like the calls that fail at the same point.
        if (document_started) {
            return std::unexpected(
                caught_exception_error(error_code::UNKNOWN_OUTCOME, "Windows could not render the label to the print queue"));
        }
        return std::unexpected(caught_exception_error(error_code::SUBMISSION_REJECTED, "Windows rejected the print job"));
    }
}

}  // namespace tovenik::host
