// Printing one label through the GDI seam: the calls in their order, the document, the
// bitmap, each failure with its answer, AbortDoc only once a document exists, and the
// device context deleted on every path.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "common/os_error.hpp"
#include "host/label_printing.hpp"
#include "support/fake_gdi.hpp"

namespace {

using namespace tovenik::host;
using tovenik::os_error_description;
using tovenik::testing::FakeGdi;
using tovenik::testing::ScopedGdi;
using Calls = std::vector<std::string>;

// A 4 x 3 label whose pixels all differ, already in the DIB layout.
std::vector<std::uint8_t> small_dib() {
    // 4 x 3 pixels of 4 bytes each make 48 bytes, the size the header must report.
    std::vector<std::uint8_t> dib(4 * 3 * 4);
    // Every fourth byte is 255 and the others are i * 7 cut to a byte, so a shifted copy of the
    // pixels compares unequal.
    for (std::size_t i = 0; i < dib.size(); ++i) dib[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 7);
    return dib;
}

// Only the copy count varies. The queue, the document name with its non-ASCII character and the
// pixels are fixed, so the fake's recorded names and bitmap can be checked against them.
PrintResult print_small(std::uint16_t copies) {
    // 4 x 3 pixels at 100 dpi on the fake's 300-dpi device: 12 x 9 device pixels.
    return print_label("Label queue", "Shipping label \xE2\x84\x96 7", copies, 100, 4, 3, small_dib());
}

// The indices are LOGPIXELSX, LOGPIXELSY, HORZRES and VERTRES, the same keys the device test sets:
// resolution first, then printable size.
const Calls DEVICE_CAPS = {"GetDeviceCaps 88", "GetDeviceCaps 90", "GetDeviceCaps 8", "GetDeviceCaps 10"};

// Joins call lists in order, so an expected sequence reads as opening, pages and closing.
Calls concat(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Three copies give three pages inside one document, each drawn from the same bitmap, and a
// successful print ends with EndDoc and then DeleteDC.
TEST(PrintLabel, SpoolsOneDocumentWithOnePagePerCopy) {
    FakeGdi gdi;
    ScopedGdi installed(gdi);
    auto printed = print_small(3);
    ASSERT_TRUE(printed) << printed.error().message;
    EXPECT_EQ(*printed, "42");

    const Calls page = {"StartPage", "StretchDIBits", "EndPage"};
    EXPECT_EQ(gdi.calls, concat({{"CreateDCW"}, DEVICE_CAPS, {"StartDocW"}, page, page, page, {"EndDoc", "DeleteDC"}}));
    // Every device context created was deleted, and the fake counted no use of an unknown one.
    EXPECT_TRUE(gdi.live_dcs.empty());
    EXPECT_EQ(gdi.unknown_dc_uses, 0);

    EXPECT_EQ(gdi.device_name, L"Label queue");
    EXPECT_TRUE(gdi.create_dc_device_only) << "the queue's own defaults must apply";
    // The UTF-8 document name must arrive as the matching wide string.
    EXPECT_EQ(gdi.doc_name, L"Shipping label \u2116 7");
    EXPECT_TRUE(gdi.doc_info_name_only);

    ASSERT_EQ(gdi.stretches.size(), 3u);
    // Each copy draws the whole 4 x 3 source into the same 12 x 9 device rectangle.
    for (const FakeGdi::Stretch& s : gdi.stretches) {
        // Centred in 2450 x 3200: (2450 - 12) / 2, (3200 - 9) / 2.
        EXPECT_EQ(std::vector<int>({s.x, s.y, s.w, s.h, s.src_x, s.src_y, s.src_w, s.src_h}),
                  std::vector<int>({1219, 1595, 12, 9, 0, 0, 4, 3}));
        EXPECT_EQ(s.usage, static_cast<UINT>(DIB_RGB_COLORS));
        EXPECT_EQ(s.rop, static_cast<DWORD>(SRCCOPY));
        const BITMAPINFOHEADER& h = s.header;
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, 4);
        EXPECT_EQ(h.biHeight, -3) << "top-down";
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, 32);
        EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
        // 4 x 3 pixels at 32 bits give 48 bytes.
        EXPECT_EQ(h.biSizeImage, 48u);
        EXPECT_EQ(h.biXPelsPerMeter, 0);
        EXPECT_EQ(h.biYPelsPerMeter, 0);
        EXPECT_EQ(h.biClrUsed, 0u);
        EXPECT_EQ(h.biClrImportant, 0u);
        EXPECT_EQ(s.pixels, small_dib());
    }
}

struct Failure {
    const char* name;
    std::string call;
    // Which call of that name fails, counting from 1; for example, StretchDIBits with 3 fails the
    // third copy's drawing.
    int on;
    int result;  // what the failing call returns
    std::string_view code;
    std::string text;
    Calls calls;  // every call made, in order
};
void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

const Calls PAGE = {"StartPage", "StretchDIBits", "EndPage"};
const Calls STARTED = concat({{"CreateDCW"}, DEVICE_CAPS, {"StartDocW"}});
const std::string OPEN_TEXT = "Windows could not open the selected print queue";
const std::string REJECTED_TEXT = "Windows rejected the print job";
const std::string START_PAGE_TEXT = "Windows could not start the label page";
const std::string RENDER_TEXT = "Windows could not render the label to the print queue";
const std::string END_PAGE_TEXT = "Windows could not finish the label page";
const std::string END_DOC_TEXT = "Windows may have queued the label but did not acknowledge the completed document";

class PrintLabelFailureTest : public ::testing::TestWithParam<Failure> {};

// The fake fails the chosen call with the given result and error number. The test then checks the
// answer's code and text, the exact calls up to the failure, and the cleanup.
TEST_P(PrintLabelFailureTest, AnswersAbortsAndDeletesAsTheTableSays) {
    const Failure& c = GetParam();
    FakeGdi gdi;
    gdi.fail_call = c.call;
    gdi.fail_on = c.on;
    gdi.fail_result = c.result;
    // One error number serves every case; the expected text is the case's text, then ": ", then
    // its description.
    gdi.fail_error = ERROR_NOT_ENOUGH_MEMORY;
    ScopedGdi installed(gdi);

    auto printed = print_small(3);
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error().code, c.code);
    EXPECT_EQ(printed.error().message, c.text + ": " + os_error_description(ERROR_NOT_ENOUGH_MEMORY))
        << "the error number must be read right after the failing call";
    EXPECT_EQ(gdi.calls, c.calls);
    EXPECT_TRUE(gdi.live_dcs.empty()) << "the device context must be deleted";
    EXPECT_EQ(gdi.unknown_dc_uses, 0);
}

// Failures before StartDocW succeeds get their own codes and end with DeleteDC alone. Once a
// document has started, any failure is UNKNOWN_OUTCOME and AbortDoc comes before DeleteDC, even
// after a failed EndDoc. Both 0 and SP_ERROR refuse StartDocW and EndDoc, 0 and -1 refuse
// StartPage, and 0 and GDI_ERROR refuse StretchDIBits.
INSTANTIATE_TEST_SUITE_P(
    Failures, PrintLabelFailureTest,
    ::testing::Values(
        // No device context: nothing to delete.
        Failure{"CreateDC", "CreateDCW", 1, 0, error_code::PRE_SUBMIT_UNAVAILABLE, OPEN_TEXT, {"CreateDCW"}},
        // No document: no AbortDoc.
        Failure{"StartDocZero", "StartDocW", 1, 0, error_code::SUBMISSION_REJECTED, REJECTED_TEXT,
                concat({STARTED, {"DeleteDC"}})},
        Failure{"StartDocSpError", "StartDocW", 1, SP_ERROR, error_code::SUBMISSION_REJECTED, REJECTED_TEXT,
                concat({STARTED, {"DeleteDC"}})},
        // A started document is aborted; the first failing call ends the pages.
        Failure{"StartPage", "StartPage", 1, 0, error_code::UNKNOWN_OUTCOME, START_PAGE_TEXT,
                concat({STARTED, {"StartPage", "AbortDoc", "DeleteDC"}})},
        Failure{"StartPageNegative", "StartPage", 2, -1, error_code::UNKNOWN_OUTCOME, START_PAGE_TEXT,
                concat({STARTED, PAGE, {"StartPage", "AbortDoc", "DeleteDC"}})},
        Failure{"StretchDIBitsGdiError", "StretchDIBits", 1, static_cast<int>(GDI_ERROR),
                error_code::UNKNOWN_OUTCOME, RENDER_TEXT,
                concat({STARTED, {"StartPage", "StretchDIBits", "AbortDoc", "DeleteDC"}})},
        Failure{"StretchDIBitsZeroOnThirdCopy", "StretchDIBits", 3, 0, error_code::UNKNOWN_OUTCOME, RENDER_TEXT,
                concat({STARTED, PAGE, PAGE, {"StartPage", "StretchDIBits", "AbortDoc", "DeleteDC"}})},
        Failure{"EndPageOnSecondOfThree", "EndPage", 2, 0, error_code::UNKNOWN_OUTCOME, END_PAGE_TEXT,
                concat({STARTED, PAGE, PAGE, {"AbortDoc", "DeleteDC"}})},
        Failure{"EndDoc", "EndDoc", 1, 0, error_code::UNKNOWN_OUTCOME, END_DOC_TEXT,
                concat({STARTED, PAGE, PAGE, PAGE, {"EndDoc", "AbortDoc", "DeleteDC"}})},
        Failure{"EndDocNegative", "EndDoc", 1, SP_ERROR, error_code::UNKNOWN_OUTCOME, END_DOC_TEXT,
                concat({STARTED, PAGE, PAGE, PAGE, {"EndDoc", "AbortDoc", "DeleteDC"}})}),
    [](const auto& info) { return std::string(info.param.name); });

struct Device {
    const char* name;
    int dpi_x, dpi_y, page_w, page_h;
    std::optional<std::vector<int>> placement;  // x, y, w, h; none: MEDIA_MISMATCH
};
void PrintTo(const Device& c, std::ostream* os) { *os << c.name; }

class PrintLabelDeviceTest : public ::testing::TestWithParam<Device> {};

// An 812 x 1218 label drawn at 203 dpi: four by six inches.
TEST_P(PrintLabelDeviceTest, PlacesTheLabelOnTheDevice) {
    const Device& c = GetParam();
    FakeGdi gdi;
    // Sets the four capabilities print_label reads: resolution per axis, and printable width and
    // height in device pixels.
    gdi.caps = {{LOGPIXELSX, c.dpi_x}, {LOGPIXELSY, c.dpi_y}, {HORZRES, c.page_w}, {VERTRES, c.page_h}};
    ScopedGdi installed(gdi);
    // All bytes are 255, four per pixel; the first factor is std::size_t so the product is formed
    // in the vector's size type.
    const std::vector<std::uint8_t> dib(std::size_t{812} * 1218 * 4, 255);

    auto printed = print_label("Label queue", "Label", 1, 203, 812, 1218, dib);
    EXPECT_TRUE(gdi.live_dcs.empty());
    if (!c.placement) {
        ASSERT_FALSE(printed);
        EXPECT_EQ(printed.error().code, error_code::MEDIA_MISMATCH);
        EXPECT_EQ(printed.error().message,
                  "The selected Windows queue's paper size or orientation does not safely fit this label.");
        // A refusal comes after the capability queries and before StartDocW.
        EXPECT_EQ(gdi.calls, concat({{"CreateDCW"}, DEVICE_CAPS, {"DeleteDC"}})) << "no document, so no AbortDoc";
        return;
    }
    ASSERT_TRUE(printed) << printed.error().message;
    ASSERT_EQ(gdi.stretches.size(), 1u);
    const FakeGdi::Stretch& s = gdi.stretches[0];
    // Only the destination rectangle is compared; the source and header are checked in the
    // single-label test.
    EXPECT_EQ(std::vector<int>({s.x, s.y, s.w, s.h}), *c.placement);
}

// The target is the label's size in inches at the device resolution, 812 / 203 * 300 = 1200 by
// 1800 at 300 dpi, centred on the page at (2450 - 1200) / 2 = 625 and (3200 - 1800) / 2 = 700.
// With no usable resolution an axis keeps 203, so NoHorizontalResolution is 812 wide and 1218 *
// 406 / 203 = 2436 high, placed at (1000 - 812) / 2 = 94 and (2500 - 2436) / 2 = 32.
INSTANTIATE_TEST_SUITE_P(
    Devices, PrintLabelDeviceTest,
    ::testing::Values(Device{"ExactFitAt600Dpi", 600, 600, 2400, 3600, std::vector<int>{0, 0, 2400, 3600}},
                      Device{"ShrunkAt300Dpi", 300, 300, 1200, 1750, std::vector<int>{17, 0, 1166, 1750}},
                      Device{"LetterAt300Dpi", 300, 300, 2450, 3200, std::vector<int>{625, 700, 1200, 1800}},
                      // A resolution of 0 or less is the label's own: one raster pixel, one dot.
                      Device{"NoResolutionReported", 0, -1, 1000, 1300, std::vector<int>{94, 41, 812, 1218}},
                      Device{"NoHorizontalResolution", 0, 406, 1000, 2500, std::vector<int>{94, 32, 812, 2436}},
                      Device{"TooSmall", 203, 203, 406, 203, std::nullopt},
                      Device{"NoPrintableArea", 300, 300, 0, 3200, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
