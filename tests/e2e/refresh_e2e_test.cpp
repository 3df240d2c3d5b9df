// Status refreshes with the real things: the bridge executable as the worker, and the real
// worker time-out against a worker that never answers.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>

#include "bridge/refresh.hpp"
#include "support/environment.hpp"
#include "support/host_process.hpp"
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

}  // namespace
