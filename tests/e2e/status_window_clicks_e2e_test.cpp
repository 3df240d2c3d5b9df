// Quick clicks on the status window's two buttons, as a hand that does not linger gives them:
// the button goes down and up within a few tens of milliseconds and the pointer moves on at
// once, click after click, from the very first click after the window opens on, also as
// refreshes complete. Every one of them takes effect: "Copy diagnostics" replaces other text
// on the X clipboard with the diagnostics, and "Refresh now" starts a refresh.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/handles.hpp"
#include "common/host_ledger.hpp"
#include "common/state_folder.hpp"
#include "support/desktop.hpp"
#include "support/install_fixture.hpp"
#include "support/state_folder.hpp"
#include "support/status_window.hpp"

namespace {

using namespace std::chrono_literals;
using tovenik::testing::clipboard_text;
using tovenik::testing::SeenPhrase;
using tovenik::testing::ShownPhrase;
using tovenik::testing::StatusWindow;
using tovenik::testing::WindowProgram;
namespace fs = std::filesystem;

constexpr int COPY_CLICKS = 10;
constexpr int REFRESH_CLICKS = 6;
// How long each click holds the button down, in turn: from not at all to a few tens of ms.
constexpr std::array<int, 4> HOLD_MS{30, 0, 10, 50};
// Hang catchers: a click's effect, and the window reaching what a step waits for.
constexpr auto EFFECT_LIMIT = 20s;
constexpr auto STATE_LIMIT = 60s;
// A click that missed because its button moved away before the click arrived (the rows above
// changed as a refresh completed: other programs' print queues come and go) is given again,
// up to this many clicks in all.
constexpr int CLICKS_PER_EFFECT = 3;

constexpr std::string_view REFRESH = "Refresh now";
constexpr std::string_view COPY = "Copy diagnostics";
constexpr std::string_view ATTEMPT_ID = "label-0001-clicks";

std::string xdotool_move(int x, int y) { return "mousemove " + std::to_string(x) + " " + std::to_string(y); }

std::string xdotool_press(const StatusWindow& window, const SeenPhrase& button, int hold_ms) {
    auto [x, y] = window.middle(button);
    return xdotool_move(x, y) + " mousedown 1 sleep " + std::to_string(hold_ms / 1000.0) + " mouseup 1";
}

// Where the hand goes after a click: into the window's empty top left corner, at once.
std::string xdotool_move_on(const StatusWindow& window) {
    return xdotool_move(window.client().left + 6, window.client().top + 6);
}

void quick_click(const StatusWindow& window, const SeenPhrase& button, int hold_ms) {
    tovenik::testing::xdotool(xdotool_press(window, button, hold_ms) + " " + xdotool_move_on(window));
}

// The first button, then straight on to the second.
void quick_clicks(const StatusWindow& window, const SeenPhrase& first, const SeenPhrase& second, int hold_ms) {
    tovenik::testing::xdotool(xdotool_press(window, first, hold_ms) + " " + xdotool_press(window, second, hold_ms) + " " +
                              xdotool_move_on(window));
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::Sleep(50);
    }
    return true;
}

// The processes the window has started since the test took it into a job of its own: a
// status worker for each refresh.
class StartedProcesses {
public:
    explicit StartedProcesses(DWORD pid) : job_(::CreateJobObjectW(nullptr, nullptr)) {
        tovenik::KernelHandle process(::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, pid));
        if (!job_ || !process || !::AssignProcessToJobObject(job_.get(), process.get())) {
            throw std::runtime_error("cannot take the window's process into a job");
        }
    }
    // Started in all, the window's own process included.
    DWORD total() const { return accounting().TotalProcesses; }
    // Running now, the window's own process included.
    DWORD running() const { return accounting().ActiveProcesses; }

private:
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting() const {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
        if (!::QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info, sizeof info, nullptr)) {
            throw std::runtime_error("cannot read the job's accounting");
        }
        return info;
    }
    tovenik::KernelHandle job_;
};

// Many print queues push the buttons below the window's edge: the window is made as tall as
// the screen, and scrolled to its end.
void make_tall(StatusWindow& window) {
    const int screen = ::GetSystemMetrics(SM_CYSCREEN);
    window.resize(window.client().width, std::max(window.client().height, screen - window.client().top - 8));
}

void scroll_to_end(const StatusWindow& window) {
    const auto& c = window.client();
    tovenik::testing::turn_wheel_at(c.left + c.width / 2, c.top + c.height / 2, 30);
}

// A button where the window shows it, brought into view when it is not.
ShownPhrase button(StatusWindow& window, std::string_view label, std::optional<SeenPhrase> seen = std::nullopt) {
    return ShownPhrase(
        window, label,
        [&window](int look) {
            if (look == 2) make_tall(window);
            if (look >= 3) scroll_to_end(window);
        },
        std::move(seen));
}

// Waits until the first refresh has completed, which enables "Copy diagnostics" and lists the
// ledger's attempt; where it shows the button. Before it, the window's content is short;
// after it, with many print queues, the buttons lie below the window's edge until it is
// scrolled.
void wait_for_first_refresh(StatusWindow& window, std::optional<SeenPhrase>& copy) {
    make_tall(window);
    const auto deadline = std::chrono::steady_clock::now() + STATE_LIMIT;
    for (int round = 0; !copy; ++round) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first refresh does not complete";
        tovenik::testing::Sight sight = window.look("first");
        auto found = sight.find(COPY);
        if (found && sight.showing({std::string(ATTEMPT_ID)})) {
            copy = SeenPhrase{std::move(sight.shot), *found};
        } else if (!found && round > 0) {
            scroll_to_end(window);
        }
    }
}

// Parameterised by the program that draws the window: each renderer back end in turn.
class StatusWindowCupsClicks : public ::testing::TestWithParam<WindowProgram> {
protected:
    void SetUp() override {
        if (tovenik::testing::display_name().empty()) FAIL() << "no X display: set DISPLAY (scripts/test starts Xvfb)";
        // One attempt in the ledger; its age changes from refresh to refresh, the layout not.
        tovenik::HostLedger ledger;
        ledger.updated_at_ms = tovenik::now_unix_ms();
        const std::uint64_t at = ledger.updated_at_ms - 60'000;
        ledger.jobs[std::string(ATTEMPT_ID)] = {std::string(ATTEMPT_ID), std::string(64, 'a'), "SUBMITTED", "Labels", "17",
                                                at - 1000, at, "", ""};
        fs::create_directories(profile_.state_folder());
        tovenik::testing::write_file(profile_.state_folder() / tovenik::LEDGER_FILE, tovenik::encode_ledger(ledger));
        registrations_.set_all(installation_.manifest_path().wstring());
    }

    // The clipboard holds the diagnostics of this installation (the queues are the machine's).
    bool clipboard_has_diagnostics() {
        const std::optional<std::string> text = clipboard_text();
        return text &&
               text->starts_with("Tovenik Diviz Odevud 1.0.0\nPlatform: windows x86_64\nNative helper: " +
                                 installation_.host_path().string() + "\nBrowser registration: installed\nQueues: ") &&
               text->ends_with("\nExtension activity: none recorded\nRecent jobs: 1");
    }

    // Gives `click` until the diagnostics are on the clipboard; fails when a click on a
    // button that had not moved did not bring them.
    void copy_with(ShownPhrase& copy, const std::function<void()>& click) {
        for (int n = 1;; ++n) {
            click();
            if (wait_until([&] { return clipboard_has_diagnostics(); }, EFFECT_LIMIT)) return;
            ASSERT_TRUE(copy.moved()) << "a click on " << COPY << " was lost; the clipboard holds "
                                      << clipboard_text().value_or("nothing");
            ASSERT_LT(n, CLICKS_PER_EFFECT) << COPY << " moved under every click";
            std::cout << COPY << " moved before the click arrived; clicking again" << std::endl;
        }
    }

    tovenik::testing::IsolatedProfile profile_;
    tovenik::testing::Installation installation_{tovenik::testing::manifest_text(),
                                                 tovenik::testing::sibling_executable(GetParam().executable)};
    tovenik::testing::BrowserRegistrations registrations_;
};

TEST_P(StatusWindowCupsClicks, TheFirstAndEveryFollowingQuickClickOnCopyDiagnosticsCopies) {
    // The pointer away from where the window opens: the first click is the first input the
    // window gets.
    tovenik::testing::xdotool("mousemove " + std::to_string(::GetSystemMetrics(SM_CXSCREEN) - 1) + " " +
                              std::to_string(::GetSystemMetrics(SM_CYSCREEN) - 1));
    tovenik::testing::put_on_clipboard("copied elsewhere 0");
    StatusWindow window(installation_, GetParam().arguments);

    // Clicked at once when the first refresh has completed.
    std::optional<SeenPhrase> first;
    ASSERT_NO_FATAL_FAILURE(wait_for_first_refresh(window, first));
    ShownPhrase copy = button(window, COPY, std::move(first));
    ASSERT_NO_FATAL_FAILURE(copy_with(copy, [&] { quick_click(window, copy.seen(), HOLD_MS[0]); }));

    for (int i = 1; i <= COPY_CLICKS; ++i) {
        SCOPED_TRACE("click " + std::to_string(i));
        tovenik::testing::put_on_clipboard("copied elsewhere " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(copy_with(copy, [&] { quick_click(window, copy.seen(), HOLD_MS[i % HOLD_MS.size()]); }));
    }
    EXPECT_EQ(window.close(), 0u);
}

TEST_P(StatusWindowCupsClicks, EveryQuickClickOnRefreshNowStartsARefreshAndCopiesLandAsItCompletes) {
    StatusWindow window(installation_, GetParam().arguments);
    StartedProcesses started(window.process().pid());
    std::optional<SeenPhrase> first;
    ASSERT_NO_FATAL_FAILURE(wait_for_first_refresh(window, first));
    ShownPhrase refresh = button(window, REFRESH);
    ShownPhrase copy = button(window, COPY, std::move(first));

    for (int i = 0; i < REFRESH_CLICKS; ++i) {
        SCOPED_TRACE("click " + std::to_string(i));
        const int hold = HOLD_MS[i % HOLD_MS.size()];
        // "Refresh now", as soon as it is shown (the last refresh is complete), then "Copy
        // diagnostics": the copy proves the window has handled the click on "Refresh now".
        tovenik::testing::put_on_clipboard("copied elsewhere r" + std::to_string(i));
        DWORD before = 0;
        ASSERT_NO_FATAL_FAILURE(copy_with(copy, [&] {
            const SeenPhrase& copy_button = copy.seen();
            const SeenPhrase& refresh_button = refresh.seen();
            before = started.total();
            quick_clicks(window, refresh_button, copy_button, hold);
        }));
        // The refresh's worker has started, or, seldom, not yet: the button then reads
        // "Refreshing…". The total is read again after the screenshot: a refresh that was
        // running when it was taken and has ended since has started its worker.
        if (started.total() == before) {
            const bool refreshing = window.look("refreshing").showing({"Refreshing"}) != nullptr;
            EXPECT_TRUE(started.total() > before || refreshing) << "a click on " << REFRESH << " started no refresh";
        }

        // "Copy diagnostics" as the refresh completes: once its worker has ended, the window
        // takes up the outcome in its next frame.
        tovenik::testing::put_on_clipboard("copied elsewhere c" + std::to_string(i));
        ASSERT_TRUE(wait_until([&] { return started.running() == 1; }, EFFECT_LIMIT)) << "the refresh does not end";
        ASSERT_NO_FATAL_FAILURE(copy_with(copy, [&] { quick_click(window, copy.seen(), hold); }));
    }
    EXPECT_EQ(window.close(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Roads, StatusWindowCupsClicks, ::testing::ValuesIn(tovenik::testing::WINDOW_PROGRAMS),
                         [](const auto& program) { return program.param.name; });

}  // namespace
