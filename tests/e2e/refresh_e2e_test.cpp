// Status refreshes with the real things: the bridge executable as the worker, and the real
// worker time-out against a worker that never answers and one whose output never ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "bridge/refresh.hpp"
#include "common/os_error.hpp"
#include "support/environment.hpp"
#include "support/host_process.hpp"
#include "support/state_folder.hpp"
#include "tools/worker_standin.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tovenik::bridge;
namespace standin = tovenik::testing::worker_standin;

RefreshOutcome refresh(const WorkerLaunch& launch) {
    auto [sender, receiver] = make_refresh_channel();
    run_status_refresh(std::move(sender), [] {}, launch);
    RefreshOutcome outcome;
    EXPECT_EQ(receiver.try_receive(outcome), RefreshReceiver::Status::ready);
    return outcome;
}

std::string failure_text(const RefreshOutcome& outcome) {
    auto* failed = std::get_if<refresh_outcome::Failed>(&outcome);
    return failed ? failed->text : "(not Failed)";
}

TEST(StatusRefreshE2E, TheBridgeInWorkerModeCompletesARefresh) {
    std::filesystem::path bridge = tovenik::testing::sibling_executable(L"tovenik-print-bridge.exe");
    RefreshOutcome outcome = refresh({.executable = bridge});
    auto* completed = std::get_if<refresh_outcome::Completed>(&outcome);
    ASSERT_NE(completed, nullptr) << failure_text(outcome);
    // The worker locates the host from its own executable, not from ours.
    EXPECT_EQ(completed->snapshot.host_path, bridge.parent_path() / "bin" / "tovenik-print-host.exe");
}

TEST(StatusRefreshE2E, AWorkerThatNeverAnswersTimesOutAfterTwelveSeconds) {
    tovenik::testing::ScopedVariable behaviour(standin::BEHAVIOUR_VARIABLE, standin::SLEEP);
    auto started = std::chrono::steady_clock::now();
    RefreshOutcome outcome = refresh({.executable = tovenik::testing::sibling_executable(L"worker_standin.exe")});
    auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_TRUE(std::holds_alternative<refresh_outcome::TimedOut>(outcome)) << failure_text(outcome);
    EXPECT_GE(elapsed, WORKER_TIMEOUT);
}

// A process the worker started holds its output open after the worker has ended: the
// refresh ends anyway, once the twelve seconds have passed.
TEST(StatusRefreshE2E, AnOutputThatNeverEndsFailsAfterTwelveSeconds) {
    tovenik::testing::TempFolder folder;
    const std::filesystem::path pid_file = folder.path() / "pids";
    tovenik::testing::ScopedVariable pids(standin::PID_FILE_VARIABLE, pid_file.wstring());
    tovenik::testing::ScopedVariable behaviour(standin::BEHAVIOUR_VARIABLE, standin::HOLD_OUTPUT);

    auto [sender, receiver] = make_refresh_channel();
    auto started = std::chrono::steady_clock::now();
    std::thread refresh([sender = std::move(sender)]() mutable {
        run_status_refresh(std::move(sender), [] {},
                           {.executable = tovenik::testing::sibling_executable(L"worker_standin.exe")});
    });
    // Polled as the window's frames do, with a limit that only catches a refresh that hangs.
    RefreshOutcome outcome;
    RefreshReceiver::Status status = RefreshReceiver::Status::empty;
    while (status == RefreshReceiver::Status::empty && std::chrono::steady_clock::now() - started < 60s) {
        ::Sleep(10);
        status = receiver.try_receive(outcome);
    }
    auto elapsed = std::chrono::steady_clock::now() - started;
    standin::end_recorded_standins(pid_file);  // the holder; also ends a refresh that waits for it
    refresh.join();

    ASSERT_EQ(status, RefreshReceiver::Status::ready) << "no outcome within a minute";
    EXPECT_EQ(failure_text(outcome),
              "the status worker output could not be read (" + tovenik::os_error_description(ERROR_TIMEOUT) + ")");
    EXPECT_GE(elapsed, WORKER_TIMEOUT);
    EXPECT_LT(elapsed, WORKER_TIMEOUT + 20s);
    std::cout << "refresh with a held output ended after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms\n";
}

}  // namespace
