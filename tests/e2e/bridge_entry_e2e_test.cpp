// The real bridge executable started with pipes on its standard handles, as the window's
// refresh starts its worker: the mode chosen from the command line, the worker's document
// and exit status, and its failure line; in window mode, its window on the test's X display,
// closed as a user closes it, and the failure line when there is no display at all.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/handles.hpp"
#include "common/os_error.hpp"
#include "common/text.hpp"
#include "support/desktop.hpp"
#include "support/host_process.hpp"
#include "support/state_folder.hpp"
#include "support/unix_shell.hpp"

namespace {

using tovenik::testing::HostProcess;
using tovenik::testing::StartOptions;
using namespace std::chrono_literals;

constexpr std::wstring_view BRIDGE = L"tovenik-print-bridge.exe";
const std::string FAILURE_PREFIX = "Tovenik Diviz Odevud status worker failed: ";
const std::wstring TITLE = L"Tovenik Diviz Odevud";

// The worker reads the state folder: give it one of its own.
class BridgeEntry : public ::testing::Test {
protected:
    void SetUp() override {
        if (tovenik::testing::display_name().empty()) FAIL() << "no X display: set DISPLAY (scripts/test starts Xvfb)";
    }

private:
    tovenik::testing::IsolatedProfile profile_;
};

// Waits for the window of a bridge in window mode and closes it as the user does.
void close_its_window(HostProcess& process) {
    HWND window = tovenik::testing::wait_for_window(process.pid(), TITLE, 30s);
    ASSERT_NE(window, nullptr) << "no window appeared";
    tovenik::testing::close_window(window);
}

struct ModeCase {
    const wchar_t* arguments;
    bool worker;
};

const ModeCase MODE_CASES[] = {
    {L"--tovenik-status-snapshot-worker", true},
    {L"\"--tovenik-status-snapshot-worker\"", true},
    {L"--tovenik-status-snapshot-worker extra \"more args\" --tovenik-status-snapshot-worker", true},
    {L"", false},
    {L"--TOVENIK-STATUS-SNAPSHOT-WORKER", false},
    {L"--tovenik-status-snapshot-worker=x", false},
    {L"other --tovenik-status-snapshot-worker", false},
    {L"\"--tovenik-status-snapshot-worker \"", false},
};

// Window mode shows its window, ends with 0 once it is closed and writes nothing to
// standard output; worker mode writes one compact JSON object with no line end. All cases
// run at once.
TEST_F(BridgeEntry, CommandLineChoosesTheMode) {
    std::vector<std::unique_ptr<HostProcess>> processes;
    for (const auto& c : MODE_CASES) {
        processes.push_back(std::make_unique<HostProcess>(BRIDGE, StartOptions{.arguments = c.arguments}));
    }
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const auto& c = MODE_CASES[i];
        auto& process = *processes[i];
        SCOPED_TRACE(tovenik::wide_to_utf8_lossy(c.arguments));
        if (!c.worker) close_its_window(process);
        EXPECT_EQ(process.wait(30s), 0u);
        EXPECT_EQ(process.error_output(), "");
        std::string out = process.unread_output();
        if (!c.worker) {
            EXPECT_EQ(out, "");
            continue;
        }
        ASSERT_FALSE(out.empty());
        EXPECT_TRUE(out.starts_with("{\"host_path\":")) << out;
        EXPECT_EQ(out.back(), '}') << "nothing may follow the document";
        auto parsed = nlohmann::json::parse(out, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << out;
        EXPECT_TRUE(parsed.is_object());
        // Compact: the writer's form of the same value is the output itself.
        EXPECT_EQ(nlohmann::ordered_json::parse(out).dump(), out);
    }
}

TEST_F(BridgeEntry, WorkerWhoseOutputIsClosedReportsTheSystemErrorAndFails) {
    HostProcess worker(BRIDGE, StartOptions{.arguments = L"--tovenik-status-snapshot-worker",
                                            .close_output_reader = true});
    ASSERT_EQ(worker.wait(30s), 1u);
    // A pipe without a reader refuses writes with 232, under Wine as on Windows.
    EXPECT_EQ(worker.error_output(), FAILURE_PREFIX + tovenik::os_error_description(ERROR_NO_DATA) + "\n");
}

TEST_F(BridgeEntry, WorkerWhoseErrorOutputIsClosedTooStillEndsWithOne) {
    HostProcess worker(BRIDGE, StartOptions{.arguments = L"--tovenik-status-snapshot-worker",
                                            .close_output_reader = true,
                                            .close_error_reader = true});
    EXPECT_EQ(worker.wait(30s), 1u);
}

TEST_F(BridgeEntry, WindowsStartWhileTheMutexIsHeld) {
    // Held here as a running window would hold it; two more windows start at once.
    tovenik::KernelHandle mutex(::CreateMutexW(nullptr, TRUE, L"TovenikDivizOdevudStatusApp"));
    ASSERT_TRUE(mutex);
    HostProcess first(BRIDGE, StartOptions{});
    HostProcess second(BRIDGE, StartOptions{});
    // Both windows are up at the same time before either closes.
    HWND windows[] = {tovenik::testing::wait_for_window(first.pid(), TITLE, 30s),
                      tovenik::testing::wait_for_window(second.pid(), TITLE, 30s)};
    for (HWND window : windows) {
        ASSERT_NE(window, nullptr);
        tovenik::testing::close_window(window);
    }
    for (HostProcess* window : {&first, &second}) {
        EXPECT_EQ(window->wait(30s), 0u);
        EXPECT_EQ(window->error_output(), "");
        EXPECT_EQ(window->unread_output(), "");
    }
}

// Without any display the window cannot be made: one "Error: " line on standard error and
// exit status 1. A Wine program takes its display from the Unix environment it started in, so
// the bridge starts here from a Unix shell without DISPLAY.
TEST_F(BridgeEntry, WindowModeWithoutADisplayPrintsTheErrorLineAndFails) {
    std::string unix_path = tovenik::wide_to_utf8_lossy(tovenik::testing::sibling_executable(BRIDGE));
    ASSERT_TRUE(unix_path.starts_with("Z:")) << unix_path;
    unix_path.erase(0, 2);
    std::ranges::replace(unix_path, '\\', '/');
    // This process holds the prefix's desktop, on the test's display, while the bridge runs:
    // a program without a display that started the desktop itself would leave it without a
    // display driver for the windows of the tests after it.
    ASSERT_NE(::GetDesktopWindow(), nullptr);
    // Standard error only; the exit status after it.
    auto result = tovenik::testing::run_unix_shell("env -u DISPLAY wine '" + unix_path + "' 2>&1 >/dev/null");
    EXPECT_EQ(result.exit_code, 1u) << result.output;
    EXPECT_TRUE(result.output.starts_with("Error: cannot create the window: ")) << result.output;
    EXPECT_EQ(std::ranges::count(result.output, '\n'), 1) << result.output;
    EXPECT_TRUE(result.output.ends_with("\n")) << result.output;
}

}  // namespace
