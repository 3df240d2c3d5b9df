// The status window as a user sees it: screenshots checked for colours and read back by OCR,
// its buttons clicked and the clipboard read.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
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
using tovenik::testing::FoundPhrase;
using tovenik::testing::HostProcess;
using tovenik::testing::Installation;
using tovenik::testing::IsolatedProfile;
using tovenik::testing::OcrLine;
using tovenik::testing::Rgb;
using tovenik::testing::ScreenRect;
using tovenik::testing::Screenshot;
using tovenik::testing::StatusWindow;
namespace fs = std::filesystem;

constexpr Rgb PANEL_FILL = tovenik::testing::PANEL_FILL_RGB;
constexpr Rgb OK_GREEN{57, 204, 138};
constexpr Rgb WARN_YELLOW{255, 255, 0};
constexpr Rgb CONTROL_FILL{25, 36, 51};
const std::array<std::string, 3> CARD_TITLES{"NATIVE HELPER", "BROWSER INTEGRATION", "PRINTER QUEUES"};

std::uint64_t minutes_ago(std::uint64_t minutes, std::uint64_t extra_seconds = 0) {
    return tovenik::now_unix_ms() - (minutes * 60 + extra_seconds) * 1000;
}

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

bool shows(const std::vector<OcrLine>& lines, std::string_view phrase) {
    return tovenik::testing::shows_text(lines, phrase);
}

// The dot of each card stands left of its title, on the title's line.
void expect_cards(const Screenshot& shot, const std::vector<OcrLine>& lines, const std::array<CardLook, 3>& cards) {
    const std::string text = tovenik::testing::joined_text(lines);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(CARD_TITLES[i]);
        auto title = tovenik::testing::find_phrase(lines, CARD_TITLES[i]);
        ASSERT_TRUE(title) << text;
        const ScreenRect dot_area{title->box.left - 30, title->box.top - 6, 30, title->box.height + 12};
        const Rgb other = cards[i].dot == OK_GREEN ? WARN_YELLOW : OK_GREEN;
        EXPECT_GE(shot.count(cards[i].dot, dot_area), 10u);
        EXPECT_EQ(shot.count(other, dot_area), 0u);
        EXPECT_TRUE(shows(lines, cards[i].state)) << cards[i].state << " in\n" << text;
        EXPECT_TRUE(shows(lines, cards[i].detail)) << cards[i].detail << " in\n" << text;
    }
}

// Pixels drawn in `colour` over `background` in the box of the word, which must be on the
// screenshot.
std::size_t colour_of_word(const Screenshot& shot, const std::vector<OcrLine>& lines, std::string_view word, Rgb colour,
                           Rgb background = CONTROL_FILL) {
    auto found = tovenik::testing::find_phrase(lines, word);
    if (!found) {
        ADD_FAILURE() << word << " not found in\n" << tovenik::testing::joined_text(lines);
        return 0;
    }
    return shot.count_drawn(colour, background, found->box);
}

class StatusWindowCups : public ::testing::Test {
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
        EXPECT_EQ(worker.wait(30s), 0u);
        auto snapshot = tovenik::bridge::read_snapshot(worker.unread_output());
        EXPECT_TRUE(snapshot.has_value());
        return snapshot.value_or(tovenik::bridge::Snapshot{});
    }

    IsolatedProfile profile_;
    Installation installation_{tovenik::testing::manifest_text(),
                               tovenik::testing::sibling_executable(L"tovenik-print-bridge.exe")};
    BrowserRegistrations registrations_;
};

TEST_F(StatusWindowCups, ShowsTheInstallationQueuesAndAttemptsCopiesDiagnosticsAndRefreshesOnRequest) {
    registrations_.set_all(installation_.manifest_path().wstring());
    write_ledger({attempt("label-0001-submitted", "SUBMITTED", "17", minutes_ago(3)),
                  attempt("label-0002-failed", "FAILED", "", minutes_ago(2), "SUBMISSION_REJECTED")});
    write_state(tovenik::BRIDGE_STATUS_FILE, tovenik::encode_bridge_activity(minutes_ago(2, 30)));
    const tovenik::bridge::Snapshot expected = worker_snapshot();
    std::size_t enabled = 0;
    for (const auto& queue : expected.queues) enabled += queue.enabled;
    ASSERT_GT(enabled, 0u) << "the test queues are missing";

    StatusWindow window(installation_);
    // The first frame, before anything else, to see it before the first refresh if possible:
    // the panel fill over the whole window and the fixed texts.
    const Screenshot first = window.first_frame();
    const std::vector<OcrLine> first_text = first.read_text();
    // Inner size 860 x 800 points at the display's scale.
    const int dpi = static_cast<int>(::GetDpiForWindow(window.handle()));
    EXPECT_EQ(window.client().width, 860 * dpi / 96);
    EXPECT_EQ(window.client().height, 800 * dpi / 96);
    // The X server has the window under the same title, once.
    auto found = tovenik::testing::run_unix_shell("xdotool search --name '^Tovenik Diviz Odevud$'");
    EXPECT_EQ(found.exit_code, 0u);
    EXPECT_EQ(std::count(found.output.begin(), found.output.end(), '\n'), 1) << found.output;
    // Its icon is the window icon carried by the executable: 32 x 32 (the first image of
    // _NET_WM_ICON), largely the printer's blue rgb(43,108,176), opaque.
    auto icon = tovenik::testing::run_unix_shell(
        "xprop -id $(xdotool search --name '^Tovenik Diviz Odevud$') -notype 32x _NET_WM_ICON");
    EXPECT_TRUE(icon.output.starts_with("_NET_WM_ICON = 0x20, 0x20, ")) << icon.output.substr(0, 200);
    std::size_t blue = 0;
    for (std::size_t at = 0; (at = icon.output.find("0xff2b6cb0", at)) != std::string::npos; ++at) ++blue;
    EXPECT_GE(blue, 100u);
    const ScreenRect all{0, 0, window.client().width, window.client().height};
    for (auto [x, y] : {std::pair{1, 1}, {all.width - 2, 1}, {1, all.height - 2}, {all.width - 2, all.height - 2}}) {
        EXPECT_EQ(first.at(x, y), PANEL_FILL) << x << "," << y;
    }
    EXPECT_GT(first.count(PANEL_FILL, all), std::size_t(all.width) * all.height / 3);
    for (std::string_view text : {"TOVENIK", "Diviz Odevud", "NATIVE HELPER", "BROWSER INTEGRATION",
                                  "PRINTER QUEUES", "Printing stays under your control", "Printer queues",
                                  "Recent bridge jobs"}) {
        EXPECT_TRUE(shows(first_text, text)) << text << " in\n" << tovenik::testing::joined_text(first_text);
    }
    if (shows(first_text, "Reading local installation")) {
        std::cout << "the first screenshot caught the window before its first refresh" << std::endl;
        expect_cards(first, first_text,
                     {CardLook{"Checking...", "Reading local installation", WARN_YELLOW},
                      CardLook{"Checking...", "Reading browser registration", WARN_YELLOW},
                      CardLook{"Checking...", "Reading operating-system status", WARN_YELLOW}});
        for (std::string_view text : {"checking...", "Checking operating-system printer queues...",
                                      "Reading recent local bridge activity...", "Refreshing..."}) {
            EXPECT_TRUE(shows(first_text, text)) << text << " in\n" << tovenik::testing::joined_text(first_text);
        }
    }

    // Tall enough for every queue of a machine shared by several builds, and both lists.
    window.resize(860, 1150);
    ASSERT_EQ(window.client().height, 1150);

    // After the first refresh: what the worker found. OCR misses a word now and then: the
    // screenshots go on until every text is read.
    const std::string count = std::to_string(expected.queues.size());
    const std::vector<std::string> wanted{"Installed", "Ready for the extension", "Registered", "Activity 2m ago",
                                          std::to_string(enabled) + " available", count + " detected",
                                          // The build's token in the names is hex, which OCR
                                          // reads unreliably; the clipboard below has it exact.
                                          "Zeta-tovenik-test-", "alpha-tovenik-test-",
                                          "label-0002-failed", "Labels · 2m ago", "SUBMISSION_REJECTED",
                                          "label-0001-submitted", "Labels · OS job 17 · 3m ago", "Refresh now",
                                          "Copy diagnostics"};
    auto [done, text] = window.shoot_until("first-refresh", [&](const Screenshot&, const auto& lines) {
        return std::ranges::all_of(wanted, [&](const std::string& phrase) { return shows(lines, phrase); });
    });
    for (const std::string& phrase : wanted) {
        EXPECT_TRUE(shows(text, phrase)) << phrase << " in\n" << tovenik::testing::joined_text(text);
    }
    expect_cards(done, text,
                 {CardLook{"Installed", "Ready for the extension", OK_GREEN},
                  CardLook{"Registered", "Activity 2m ago", OK_GREEN},
                  CardLook{count, std::to_string(enabled) + " available", OK_GREEN}});
    EXPECT_GT(colour_of_word(done, text, "IDLE", OK_GREEN), 0u);
    EXPECT_GT(colour_of_word(done, text, "SUBMITTED", OK_GREEN), 0u);
    EXPECT_GT(colour_of_word(done, text, "FAILED", WARN_YELLOW), 0u);
    EXPECT_GT(colour_of_word(done, text, "SUBMISSION_REJECTED", WARN_YELLOW), 0u);

    // "Copy diagnostics" puts the seven lines on the system clipboard, and "Copied" shows in
    // green beside the button for a moment: too short for OCR, so its colour is checked. The
    // button is clicked where the window shows it then: a refresh that completes with other
    // rows above it moves it.
    std::string queues;
    for (const auto& queue : expected.queues) queues += (queues.empty() ? "" : ", ") + queue.name + " (" + queue.state + ")";
    const std::string diagnostics = "Tovenik Diviz Odevud 1.0.0\n"
                                    "Platform: windows x86_64\n"
                                    "Native helper: " + installation_.host_path().string() + "\n"
                                    "Browser registration: installed\n"
                                    "Queues: " + queues + "\n"
                                    "Extension activity: 2m ago\n"
                                    "Recent jobs: 2";
    tovenik::testing::put_on_clipboard("copied elsewhere");
    tovenik::testing::ShownPhrase copy(window, "Copy diagnostics");
    std::optional<std::string> clipboard;
    auto copied = [&] { return clipboard && clipboard->starts_with("Tovenik Diviz Odevud 1.0.0\n"); };
    for (int click = 1; !copied(); ++click) {
        const Screenshot before = window.shoot("copy");
        const ScreenRect box = window.box_in_window(copy.click());
        const ScreenRect beside_copy{box.right() + 4, box.top - 4, 120, box.height + 8};
        EXPECT_EQ(before.count_drawn(OK_GREEN, PANEL_FILL, beside_copy), 0u);
        // The window draws the note a moment after xdotool has sent the click.
        std::size_t green = 0;
        for (int i = 0; i < 10 && green <= 20; ++i) green = window.shoot("copied").count_drawn(OK_GREEN, PANEL_FILL, beside_copy);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!copied() && std::chrono::steady_clock::now() < deadline) clipboard = tovenik::testing::clipboard_text();
        if (copied()) {
            EXPECT_GT(green, 20u);
        } else {
            // Only a click that missed the button (moved just before the click arrived) is
            // given again.
            ASSERT_TRUE(click < 3 && copy.moved()) << "the clipboard holds " << clipboard.value_or("nothing");
        }
    }
    EXPECT_EQ(clipboard, diagnostics);

    // A new attempt in the ledger shows after "Refresh now".
    write_ledger({attempt("label-0001-submitted", "SUBMITTED", "17", minutes_ago(3)),
                  attempt("label-0002-failed", "FAILED", "", minutes_ago(2), "SUBMISSION_REJECTED"),
                  attempt("label-0003-refreshed", "COMPLETED", "18", minutes_ago(0))});
    // Clicked where it reads so: an automatic refresh may be running.
    tovenik::testing::ShownPhrase(window, "Refresh now").click();
    auto [refreshed, refreshed_text] = window.shoot_until("refreshed", [](const Screenshot&, const auto& lines) {
        return shows(lines, "label-0003-refreshed") && shows(lines, "Labels · OS job 18 · just now");
    });
    EXPECT_TRUE(shows(refreshed_text, "label-0003-refreshed")) << tovenik::testing::joined_text(refreshed_text);
    EXPECT_TRUE(shows(refreshed_text, "Labels · OS job 18 · just now")) << tovenik::testing::joined_text(refreshed_text);
    EXPECT_GT(colour_of_word(refreshed, refreshed_text, "COMPLETED", OK_GREEN), 0u);

    EXPECT_EQ(window.close(), 0u);
    EXPECT_EQ(window.process().error_output(), "");
    EXPECT_EQ(window.process().unread_output(), "");
}

TEST_F(StatusWindowCups, ShowsAMissingInstallationInYellow) {
    // No registration (the fixture removed them), no manifest, no host, no history.
    fs::remove(installation_.manifest_path());
    fs::remove(installation_.host_path());
    const std::string count = std::to_string(worker_snapshot().queues.size());
    StatusWindow window(installation_);
    auto [shot, text] = window.shoot_until("missing", [](const Screenshot&, const auto& lines) {
        return shows(lines, "Reinstall Diviz Odevud") && shows(lines, "No extension activity yet") &&
               shows(lines, "No labels have been submitted by this installation yet.");
    });
    expect_cards(shot, text,
                 {CardLook{"Missing", "Reinstall Diviz Odevud", WARN_YELLOW},
                  CardLook{"Missing", "No extension activity yet", WARN_YELLOW},
                  CardLook{count, "available", OK_GREEN}});
    EXPECT_TRUE(shows(text, "No labels have been submitted by this installation yet."));
    EXPECT_EQ(window.close(), 0u);
}

}  // namespace
