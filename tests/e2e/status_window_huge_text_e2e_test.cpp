// The status window over a ledger whose printer names run to many megabytes, as a damaged or
// hostile file may hold them: the window shows the rows, keeps answering through refresh
// after refresh, scrolls through the whole text and reacts to clicks, and does not end. On
// each renderer back end.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/host_ledger.hpp"
#include "common/state_folder.hpp"
#include "support/desktop.hpp"
#include "support/install_fixture.hpp"
#include "support/ledger_samples.hpp"
#include "support/state_folder.hpp"
#include "support/status_window.hpp"
#include "support/unix_shell.hpp"

namespace {

using namespace std::chrono_literals;
using tovenik::testing::OcrLine;
using tovenik::testing::Screenshot;
using tovenik::testing::Sight;
using tovenik::testing::StatusWindow;

constexpr tovenik::testing::Rgb OK_GREEN = tovenik::testing::OK_GREEN_RGB;

struct HugeCase {
    std::size_t huge_records;   // the newest ones
    std::size_t printer_bytes;  // of each huge record's printer name
    std::size_t small_records;  // older ones with a short name
};

// The most lines that show the phrase in one region of the sight.
std::size_t lines_showing(const Sight& sight, std::string_view phrase) {
    std::size_t most = 0;
    for (const auto& region : sight.regions) {
        const std::vector<OcrLine> lines = region.lines();
        most = std::max(most, static_cast<std::size_t>(std::ranges::count_if(
                                  lines, [&](const OcrLine& line) { return tovenik::testing::shows_text({line}, phrase); })));
    }
    return most;
}

class StatusWindowHugeText : public ::testing::TestWithParam<tovenik::testing::WindowProgram> {
protected:
    void SetUp() override {
        if (tovenik::testing::display_name().empty()) FAIL() << "no X display: set DISPLAY (scripts/test starts Xvfb)";
    }

    void write_ledger(const HugeCase& c) {
        const auto ledger =
            tovenik::testing::huge_text_ledger(c.huge_records, c.printer_bytes, c.small_records, tovenik::now_unix_ms());
        std::filesystem::create_directories(profile_.state_folder());
        tovenik::testing::write_file(profile_.state_folder() / tovenik::LEDGER_FILE, tovenik::encode_ledger(ledger));
    }

    // A point on the content's scroll bar, at a fraction of its track. The scroll area fills
    // the panel inside its 22-point margin; the bar, 14 points wide, runs along its right edge.
    static POINT scroll_bar_point(StatusWindow& window, double fraction) {
        const float scale = static_cast<float>(::GetDpiForWindow(window.handle())) / 96.0f;
        const auto& client = window.client();
        const int margin = static_cast<int>(22 * scale);
        const int track = client.height - 2 * margin;
        return {client.right() - margin - static_cast<int>(7 * scale),
                client.top + margin + std::clamp(static_cast<int>(fraction * track), 8, track - 8)};
    }

    // A click on the track: the view jumps there.
    static void click_scroll_bar(StatusWindow& window, double fraction) {
        const POINT at = scroll_bar_point(window, fraction);
        tovenik::testing::click_at(at.x, at.y);
    }

    // The grab dragged past the bar's end: the view at the content's end.
    static void drag_scroll_bar_to_end(StatusWindow& window) {
        const POINT at = scroll_bar_point(window, 0.5);
        click_scroll_bar(window, 0.5);  // the grab is under the pointer now
        const std::string x = std::to_string(at.x);
        tovenik::testing::run_unix_shell("xdotool mousemove " + x + " " + std::to_string(at.y) +
                                         " mousedown 1 sleep 0.2 mousemove " + x + " " +
                                         std::to_string(window.client().bottom() + 40) + " sleep 0.2 mouseup 1");
    }

    // Whether a refresh has completed within the time: the native helper card's dot turns
    // green with the first one (the installation is complete). Read off the pixels: under a
    // heavy load a refresh of a hundred megabytes can time out, and the next one comes later.
    static bool first_refresh_shown(StatusWindow& window, std::chrono::seconds limit) {
        const float scale = static_cast<float>(::GetDpiForWindow(window.handle())) / 96.0f;
        auto points = [scale](int value) { return static_cast<int>(static_cast<float>(value) * scale); };
        const tovenik::testing::ScreenRect first_card{points(22), points(123), points(268), points(117)};
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const Screenshot shot = window.shoot("refreshed");
            if (shot.count(OK_GREEN, first_card) > 10) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            ::Sleep(500);
        }
    }

    // The window answers a message within a limit that only a hang exceeds, and runs on.
    void expect_answering(StatusWindow& window) {
        DWORD_PTR result = 0;
        EXPECT_NE(::SendMessageTimeoutW(window.handle(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 20'000, &result), 0)
            << "the window did not answer";
        EXPECT_FALSE(window.process().wait(0ms).has_value()) << "the window ended";
    }

    void check(const HugeCase& c);

    tovenik::testing::IsolatedProfile profile_;
    tovenik::testing::Installation installation_{tovenik::testing::manifest_text(),
                                                 tovenik::testing::sibling_executable(GetParam().executable)};
};

// Shows the rows, keeps answering through refreshes, scrolls through the whole text and
// reacts to clicks.
void StatusWindowHugeText::check(const HugeCase& c) {
    write_ledger(c);
    StatusWindow window(installation_, GetParam().arguments);

    // After the first refresh, the newest row: its identifier (OCR reads the monospace zeros
    // of its number unreliably: the printer's number tells the row) and the beginning of its
    // name, wrapped over the lines the panel shows. The machine's queues come first, as many as
    // it has: the view goes down a few wheel notches at a time, each step seen, until the row
    // shows. The rows read here are taller than the window: regions cut by its edge are read
    // too.
    auto newest_row_shows = [](const Sight& sight) {
        return sight.showing({"huge-text-", "HugePrinter-1 wide label printer"}) != nullptr &&
               lines_showing(sight, "wide label printer") >= 4;
    };
    ASSERT_TRUE(first_refresh_shown(window, 180s)) << "no refresh completed";
    const auto refreshed = std::chrono::steady_clock::now();
    Sight rows = window.look("rows", "eng", true);
    for (int step = 0; step < 80 && !newest_row_shows(rows); ++step) {
        expect_answering(window);
        rows = window.read(window.scroll(3, rows.shot, "rows"), "eng", true);
    }
    EXPECT_TRUE(rows.showing({"huge-text-", "HugePrinter-1 wide label printer"})) << rows.text();
    EXPECT_GE(lines_showing(rows, "wide label printer"), 4u) << rows.text();

    // Through the next refreshes (one every 5 s after the last), the window keeps answering.
    while (std::chrono::steady_clock::now() - refreshed < 20s) {
        expect_answering(window);
        ::Sleep(1000);
    }

    // Halfway down, deep inside the long names, the text is there too.
    click_scroll_bar(window, 0.5);
    const Sight middle = window.look_until(
        "middle", [](const Sight& sight) { return lines_showing(sight, "wide label printer") >= 8; }, 60s, true);
    EXPECT_GE(lines_showing(middle, "wide label printer"), 8u) << middle.text();
    EXPECT_FALSE(middle.showing({"Printing stays under your control"}));
    expect_answering(window);

    // At the bottom, the action row: "Copy diagnostics" puts the diagnostics on the clipboard.
    // The end of the last row shows above it. A refresh that completes can move the row a
    // little between the screenshot and the click, and this thread can be held up past the
    // moment the text can be read: the click is given again, up to three times.
    const std::size_t count = c.huge_records + c.small_records;
    const std::string last_row_end = "OS job " + std::to_string(count);
    const std::string jobs_line = "Recent jobs: " + std::to_string(count);
    std::optional<std::string> clipboard;
    for (int click = 0; click < 3 && !(clipboard && clipboard->ends_with(jobs_line)); ++click) {
        drag_scroll_bar_to_end(window);
        const Sight bottom = window.look_until(
            "bottom",
            [&](const Sight& sight) { return sight.find("Copy diagnostics").has_value() && sight.showing({last_row_end}); },
            60s, true);
        EXPECT_TRUE(bottom.showing({last_row_end})) << bottom.text();
        auto copy = bottom.find("Copy diagnostics");
        ASSERT_TRUE(copy) << bottom.text();
        if (window.shoot("before-click").pixels_differing(bottom.shot, *copy) != 0) continue;
        // Read at once: under Wine the X clipboard has been seen to give this window's text for
        // only about three seconds after the click.
        window.click(*copy);
        for (int i = 0; i < 100 && !(clipboard && clipboard->ends_with(jobs_line)); ++i, ::Sleep(100)) {
            clipboard = tovenik::testing::clipboard_text();
        }
        window.shoot("copied");
    }
    ASSERT_TRUE(clipboard.has_value());
    EXPECT_TRUE(clipboard->starts_with("Tovenik Diviz Odevud ")) << clipboard->substr(0, 200);
    EXPECT_TRUE(clipboard->ends_with(jobs_line)) << clipboard->substr(0, 400);

    expect_answering(window);
    EXPECT_EQ(window.close(), 0u);
    EXPECT_EQ(window.process().error_output(), "");
}

TEST_P(StatusWindowHugeText, EightRecordsOfSixMegabytes) { check({8, 6'000'000, 0}); }

TEST_P(StatusWindowHugeText, OneRecordOfOneHundredMegabytes) { check({1, 100'000'000, 7}); }

INSTANTIATE_TEST_SUITE_P(Roads, StatusWindowHugeText, ::testing::ValuesIn(tovenik::testing::WINDOW_PROGRAMS),
                         [](const auto& program) { return program.param.name; });

}  // namespace
