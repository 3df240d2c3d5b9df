// The status window as a user sees it: screenshots checked for colours and read back by OCR,
// its buttons clicked and the clipboard read.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bridge/snapshot.hpp"
#include "common/bridge_activity.hpp"
#include "common/clock.hpp"
#include "common/host_ledger.hpp"
#include "common/state_folder.hpp"
#include "support/desktop.hpp"
#include "support/host_process.hpp"
#include "support/install_fixture.hpp"
#include "support/status_window.hpp"
#include "support/state_folder.hpp"
#include "support/unix_shell.hpp"

namespace {

using namespace std::chrono_literals;
using tovenik::testing::BrowserRegistrations;
using tovenik::testing::HostProcess;
using tovenik::testing::Installation;
using tovenik::testing::IsolatedProfile;
using tovenik::testing::Region;
using tovenik::testing::Rgb;
using tovenik::testing::ScreenRect;
using tovenik::testing::Screenshot;
using tovenik::testing::Sight;
using tovenik::testing::Sightings;
using tovenik::testing::StatusWindow;
using tovenik::testing::WindowProgram;
namespace fs = std::filesystem;

constexpr Rgb PANEL_FILL = tovenik::testing::PANEL_FILL_RGB;
constexpr Rgb OK_GREEN = tovenik::testing::OK_GREEN_RGB;
constexpr Rgb WARN_YELLOW = tovenik::testing::WARN_YELLOW_RGB;
constexpr Rgb CONTROL_FILL = tovenik::testing::CONTROL_FILL_RGB;
const std::array<std::string, 3> CARD_TITLES{"NATIVE HELPER", "BROWSER INTEGRATION", "PRINTER QUEUES"};

// Times half an hour into their hour: the window shows "2h ago" for the next half hour, so
// that a busy machine cannot age a text before the test has read it.
std::uint64_t hours_ago(std::uint64_t hours) { return tovenik::now_unix_ms() - (hours * 60 + 30) * 60 * 1000; }

tovenik::JobRecord attempt(std::string id, std::string state, std::string os_job_id, std::uint64_t updated_at_ms,
                           std::string error_code = "") {
    std::string error_message = error_code.empty() ? "" : "the queue refused the job";
    return {std::move(id), std::string(64, 'a'), std::move(state), "Labels", std::move(os_job_id),
            updated_at_ms - 1000, updated_at_ms, std::move(error_code), std::move(error_message)};
}

// What one card shows: its state and detail texts and the colour of its dot.
struct CardLook {
    std::string state;
    std::string detail;
    Rgb dot;
};

// The card whose title is `title`: its dot, left of the title on the title's line, and its
// texts, all read inside the card.
void expect_card(const Sight& sight, const std::string& title, const CardLook& card) {
    SCOPED_TRACE(title);
    const Region* region = sight.showing({title});
    ASSERT_NE(region, nullptr) << sight.text();
    auto found = tovenik::testing::find_phrase(region->lines(), title);
    ASSERT_TRUE(found) << sight.text();
    const ScreenRect dot_area{found->box.left - 30, found->box.top - 6, 30, found->box.height + 12};
    const Rgb other = card.dot == OK_GREEN ? WARN_YELLOW : OK_GREEN;
    EXPECT_GE(sight.shot.count(card.dot, dot_area), 10u);
    EXPECT_EQ(sight.shot.count(other, dot_area), 0u);
    EXPECT_TRUE(region->shows(card.state)) << card.state << " in\n" << sight.text();
    EXPECT_TRUE(region->shows(card.detail)) << card.detail << " in\n" << sight.text();
}

// The row that showed `phrase` ends in the state word, drawn in `colour`.
void expect_state_word(const Sightings& seen, std::string_view phrase, std::string_view word, Rgb colour) {
    SCOPED_TRACE(std::string(phrase));
    const Region* row = seen.region_of(phrase);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->row);
    EXPECT_EQ(row->right_text(), word) << seen.of(phrase)->text();
    EXPECT_GT(seen.of(phrase)->shot.count_drawn(colour, CONTROL_FILL, row->right_part()), 0u);
}

std::size_t available(const tovenik::bridge::Snapshot& snapshot) {
    return static_cast<std::size_t>(std::ranges::count_if(snapshot.queues, [](const auto& queue) { return queue.enabled; }));
}

// Parameterised by the program that draws the window: each renderer back end in turn.
class StatusWindowCups : public ::testing::TestWithParam<WindowProgram> {
protected:
    void SetUp() override {
        if (tovenik::testing::display_name().empty()) FAIL() << "no X display: set DISPLAY (scripts/test starts Xvfb)";
    }
    void write_state(const wchar_t* name, std::string_view text) {
        fs::create_directories(profile_.state_folder());
        tovenik::testing::write_file(profile_.state_folder() / name, text);
    }
    void write_ledger(const std::vector<tovenik::JobRecord>& jobs) {
        tovenik::HostLedger ledger;
        ledger.updated_at_ms = tovenik::now_unix_ms();
        for (const auto& job : jobs) ledger.jobs[job.intent_id] = job;
        write_state(tovenik::LEDGER_FILE, tovenik::encode_ledger(ledger));
    }
    // The worker's own view of this machine, as the window will show it.
    tovenik::bridge::Snapshot worker_snapshot() {
        HostProcess worker(installation_.bridge_path().wstring(), {.arguments = L"--tovenik-status-snapshot-worker"});
        EXPECT_EQ(worker.wait(120s), 0u);
        auto snapshot = tovenik::bridge::read_snapshot(worker.unread_output());
        EXPECT_TRUE(snapshot.has_value());
        return snapshot.value_or(tovenik::bridge::Snapshot{});
    }
    // The window shows the worker's queue counts. The spooler is shared: other builds add and
    // remove queues while a test runs, and the window refreshes every few seconds, so fresh
    // snapshots are compared with the window until the two agree (at once while the queues
    // hold still). The last snapshot, and what the window showed of it (complete when they
    // agreed).
    struct ShownCounts {
        tovenik::bridge::Snapshot snapshot;
        Sightings seen;
    };
    ShownCounts counts_shown(StatusWindow& window) {
        const auto deadline = std::chrono::steady_clock::now() + 300s;
        for (;;) {
            tovenik::bridge::Snapshot snapshot = worker_snapshot();
            const std::string count = std::to_string(snapshot.queues.size());
            Sightings seen = window.find_while_scrolling(
                "counts",
                {{"PRINTER QUEUES", count, std::to_string(available(snapshot)) + " available"}, {count + " detected"}},
                30s);
            if (seen.complete() || std::chrono::steady_clock::now() > deadline) return {std::move(snapshot), std::move(seen)};
        }
    }
    // The printer card as the window showed the counts.
    static void expect_printer_card(const ShownCounts& shown) {
        ASSERT_TRUE(shown.seen.complete()) << shown.seen.report();
        expect_card(*shown.seen.of("PRINTER QUEUES"), "PRINTER QUEUES",
                    CardLook{std::to_string(shown.snapshot.queues.size()),
                             std::to_string(available(shown.snapshot)) + " available", OK_GREEN});
    }

    IsolatedProfile profile_;
    Installation installation_{tovenik::testing::manifest_text(),
                               tovenik::testing::sibling_executable(GetParam().executable)};
    BrowserRegistrations registrations_;
};

TEST_P(StatusWindowCups, ShowsTheInstallationQueuesAndAttemptsCopiesDiagnosticsAndRefreshesOnRequest) {
    registrations_.set_all(installation_.manifest_path().wstring());
    write_ledger({attempt("label-0001-submitted", "SUBMITTED", "17", hours_ago(3)),
                  attempt("label-0002-failed", "FAILED", "", hours_ago(2), "SUBMISSION_REJECTED")});
    write_state(tovenik::BRIDGE_STATUS_FILE, tovenik::encode_bridge_activity(hours_ago(2)));

    StatusWindow window(installation_, GetParam().arguments);
    // The first frame, before anything else, to see it before the first refresh if possible:
    // the panel fill over the whole window and the fixed texts at its top.
    const Sight first_sight = window.read(window.first_frame());
    const Screenshot& first = first_sight.shot;
    // Inner size 860 x 800 points at the display's scale.
    const int dpi = static_cast<int>(::GetDpiForWindow(window.handle()));
    EXPECT_EQ(window.client().width, 860 * dpi / 96);
    EXPECT_EQ(window.client().height, 800 * dpi / 96);
    // The X server has the window under the same title, once.
    auto found = tovenik::testing::run_unix_shell("xdotool search --name '^Tovenik Diviz Odevud$'");
    EXPECT_EQ(found.exit_code, 0u);
    EXPECT_EQ(std::count(found.output.begin(), found.output.end(), '\n'), 1) << found.output;
    const ScreenRect all{0, 0, window.client().width, window.client().height};
    for (auto [x, y] : {std::pair{1, 1}, {all.width - 2, 1}, {1, all.height - 2}, {all.width - 2, all.height - 2}}) {
        EXPECT_EQ(first.at(x, y), PANEL_FILL) << x << "," << y;
    }
    // The margins around the content are all panel fill, however many queues fill the rest.
    const int margin = 20 * dpi / 96;
    for (const ScreenRect& strip : {ScreenRect{0, 0, all.width, margin}, ScreenRect{0, all.height - margin, all.width, margin},
                                    ScreenRect{0, 0, margin, all.height}, ScreenRect{all.width - margin, 0, margin, all.height}}) {
        EXPECT_EQ(first.count(PANEL_FILL, strip), std::size_t(strip.width) * strip.height)
            << strip.left << "," << strip.top << " " << strip.width << "x" << strip.height;
    }
    for (std::string text : {"TOVENIK", "Diviz Odevud", "NATIVE HELPER", "BROWSER INTEGRATION", "PRINTER QUEUES",
                             "Printing stays under your control", "Printer queues"}) {
        EXPECT_TRUE(first_sight.showing({text})) << text << " in\n" << first_sight.text();
    }
    if (first_sight.showing({"Reading local installation"})) {
        // No queue is listed yet: the whole content fits the window.
        std::cout << "the first screenshot caught the window before its first refresh" << std::endl;
        const std::array<CardLook, 3> checking{CardLook{"Checking...", "Reading local installation", WARN_YELLOW},
                                               CardLook{"Checking...", "Reading browser registration", WARN_YELLOW},
                                               CardLook{"Checking...", "Reading operating-system status", WARN_YELLOW}};
        for (std::size_t i = 0; i < checking.size(); ++i) expect_card(first_sight, CARD_TITLES[i], checking[i]);
        for (std::string text : {"Recent bridge jobs", "checking...", "Checking operating-system printer queues...",
                                 "Reading recent local bridge activity...", "Refreshing..."}) {
            EXPECT_TRUE(first_sight.showing({text})) << text << " in\n" << first_sight.text();
        }
    }

    // After the first refresh: what the worker found, wherever it stands in the window.
    const Sightings refreshed = window.find_while_scrolling(
        "first-refresh", {{"NATIVE HELPER", "Installed", "Ready for the extension"},
                          {"BROWSER INTEGRATION", "Registered", "Activity 2h ago"},
                          // The build's token in the names is hex, which OCR reads unreliably;
                          // the clipboard below has it exact.
                          {"Zeta-tovenik-test-", "IDLE"},
                          {"alpha-tovenik-test-"},
                          {"Recent bridge jobs"},
                          {"label-0002-failed", "Labels · 2h ago", "SUBMISSION_REJECTED", "FAILED"},
                          {"label-0001-submitted", "Labels · OS job 17 · 3h ago"},
                          {"Refresh now"},
                          {"Copy diagnostics"}});
    ASSERT_TRUE(refreshed.complete()) << refreshed.report();
    expect_card(*refreshed.of("NATIVE HELPER"), "NATIVE HELPER",
                CardLook{"Installed", "Ready for the extension", OK_GREEN});
    expect_card(*refreshed.of("BROWSER INTEGRATION"), "BROWSER INTEGRATION",
                CardLook{"Registered", "Activity 2h ago", OK_GREEN});
    expect_state_word(refreshed, "Zeta-tovenik-test-", "IDLE", OK_GREEN);
    expect_state_word(refreshed, "label-0001-submitted", "SUBMITTED", OK_GREEN);
    expect_state_word(refreshed, "label-0002-failed", "FAILED", WARN_YELLOW);
    // The error code, on the third line of the failed attempt's row.
    const Region* failed = refreshed.region_of("label-0002-failed");
    auto error_code = tovenik::testing::find_phrase(failed->lines(), "SUBMISSION_REJECTED");
    ASSERT_TRUE(error_code) << refreshed.of("label-0002-failed")->text();
    EXPECT_GT(refreshed.of("label-0002-failed")->shot.count_drawn(WARN_YELLOW, CONTROL_FILL, error_code->box), 0u);
    const ShownCounts counts = counts_shown(window);
    expect_printer_card(counts);
    // This build's own queues, as the clipboard must list them.
    std::vector<std::string> own_queues;
    for (const auto& queue : counts.snapshot.queues) {
        if (queue.name.ends_with("-tovenik-test-" TOVENIK_TEST_QUEUE_TOKEN)) {
            own_queues.push_back(queue.name + " (" + queue.state + ")");
        }
    }
    EXPECT_EQ(own_queues.size(), 3u);

    // "Copy diagnostics" puts the seven lines on the system clipboard, and "Copied" shows in
    // green beside the button for three seconds: too short for OCR, so its colour is checked.
    auto beside_copy = [](const Sight& sight) -> std::optional<ScreenRect> {
        auto copy = sight.find("Copy diagnostics");
        if (!copy) return std::nullopt;
        return ScreenRect{copy->right() + 4, copy->top - 4, 120, copy->height + 8};
    };
    // The window draws the note a moment after xdotool has sent the click: quick screenshots
    // until one shows it beside the button where it was clicked. Should a refresh have moved
    // the button since, OCR finds it on the last one. Should this thread be held up past the
    // three seconds, the note is gone before it looks: the click is given again (a click
    // restarts the three seconds), up to three clicks.
    std::size_t green = 0;
    for (int click = 0; click < 3 && green <= 20; ++click) {
        const Sightings at_copy = window.click_phrase("copy", "Copy diagnostics");
        ASSERT_TRUE(at_copy.complete()) << at_copy.report();
        const Sight& before_copy = *at_copy.of("Copy diagnostics");
        const ScreenRect clicked_beside = *beside_copy(before_copy);
        // Before the first click, no note.
        if (click == 0) EXPECT_EQ(before_copy.shot.count_drawn(OK_GREEN, PANEL_FILL, clicked_beside), 0u);
        Screenshot copied = window.shoot("copied");
        for (int i = 0; (green = copied.count_drawn(OK_GREEN, PANEL_FILL, clicked_beside)) <= 20 && i < 10; ++i) {
            copied = window.shoot("copied");
        }
        if (green <= 20) {
            const Sight copied_sight = window.read(copied);
            auto copied_beside = beside_copy(copied_sight);
            ASSERT_TRUE(copied_beside) << copied_sight.text();
            green = copied.count_drawn(OK_GREEN, PANEL_FILL, *copied_beside);
        }
    }
    EXPECT_GT(green, 20u);
    // The queue line lists the window's snapshot of the moment, which follows the shared
    // spooler: it must hold this build's queues as "name (state)", among any others.
    const std::string head = "Tovenik Diviz Odevud 1.0.0\n"
                             "Platform: windows x86_64\n"
                             "Native helper: " + installation_.host_path().string() + "\n"
                             "Browser registration: installed\n"
                             "Queues: ";
    const std::string tail = "\nExtension activity: 2h ago\n"
                             "Recent jobs: 2";
    auto as_copied = [&](const std::optional<std::string>& text) {
        if (!text || !text->starts_with(head) || !text->ends_with(tail) || text->size() < head.size() + tail.size()) {
            return false;
        }
        const std::string queues = ", " + text->substr(head.size(), text->size() - head.size() - tail.size()) + ", ";
        return queues.find('\n') == std::string::npos && std::ranges::all_of(own_queues, [&](const std::string& queue) {
                   return queues.find(", " + queue + ", ") != std::string::npos;
               });
    };
    std::optional<std::string> clipboard;
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         !as_copied(clipboard) && std::chrono::steady_clock::now() < deadline; ::Sleep(100)) {
        clipboard = tovenik::testing::clipboard_text();
    }
    EXPECT_TRUE(as_copied(clipboard)) << clipboard.value_or("(no text on the clipboard)");

    // A new attempt in the ledger shows after "Refresh now".
    write_ledger({attempt("label-0001-submitted", "SUBMITTED", "17", hours_ago(3)),
                  attempt("label-0002-failed", "FAILED", "", hours_ago(2), "SUBMISSION_REJECTED"),
                  attempt("label-0003-refreshed", "COMPLETED", "18", hours_ago(1))});
    const Sightings at_refresh = window.click_phrase("refresh", "Refresh now");
    ASSERT_TRUE(at_refresh.complete()) << at_refresh.report();
    const Sightings after_refresh = window.find_while_scrolling(
        "refreshed", {{"label-0003-refreshed", "Labels · OS job 18 · 1h ago", "COMPLETED"}});
    ASSERT_TRUE(after_refresh.complete()) << after_refresh.report();
    expect_state_word(after_refresh, "label-0003-refreshed", "COMPLETED", OK_GREEN);

    // Its icon (read last: reading it takes seconds) is the window icon carried by the
    // executable, as decoded: one image of 2133 x 2133 in _NET_WM_ICON, largely the
    // printer's blue rgb(43,108,176), opaque. Printed as width, height, pixel count and
    // blue pixel count.
    auto icon = tovenik::testing::run_unix_shell(
        "xprop -len 100000000 -id $(xdotool search --name '^Tovenik Diviz Odevud$') -notype 32x _NET_WM_ICON"
        " | awk -v RS=, 'NR <= 2 { printf $NF FS } $NF == b { n++ } END { print NR - 2, n + 0 }' b=0xff2b6cb0");
    constexpr std::size_t ICON_SIDE = 2133;
    char width[16] = {}, height[16] = {};
    std::size_t pixels = 0, blue = 0;
    EXPECT_EQ(std::sscanf(icon.output.c_str(), "%15s %15s %zu %zu", width, height, &pixels, &blue), 4) << icon.output;
    EXPECT_EQ(std::string(width) + " " + height, "0x855 0x855");  // 2133
    EXPECT_EQ(pixels, ICON_SIDE * ICON_SIDE);
    EXPECT_GE(blue, pixels / 5);
    EXPECT_EQ(window.close(), 0u);
    EXPECT_EQ(window.process().error_output(), "");
    EXPECT_EQ(window.process().unread_output(), "");
}

TEST_P(StatusWindowCups, ShowsAMissingInstallationInYellow) {
    // No registration (the fixture removed them), no manifest, no host, no history.
    fs::remove(installation_.manifest_path());
    fs::remove(installation_.host_path());
    StatusWindow window(installation_, GetParam().arguments);
    const Sightings found = window.find_while_scrolling(
        "missing", {{"NATIVE HELPER", "Missing", "Reinstall Diviz Odevud"},
                    {"BROWSER INTEGRATION", "Missing", "No extension activity yet"},
                    {"No labels have been submitted by this installation yet."}});
    ASSERT_TRUE(found.complete()) << found.report();
    expect_card(*found.of("NATIVE HELPER"), "NATIVE HELPER", CardLook{"Missing", "Reinstall Diviz Odevud", WARN_YELLOW});
    expect_card(*found.of("BROWSER INTEGRATION"), "BROWSER INTEGRATION",
                CardLook{"Missing", "No extension activity yet", WARN_YELLOW});
    expect_printer_card(counts_shown(window));
    EXPECT_EQ(window.close(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Roads, StatusWindowCups, ::testing::ValuesIn(tovenik::testing::WINDOW_PROGRAMS),
                         [](const auto& program) { return program.param.name; });

}  // namespace
