// Status refreshes against real worker processes: a stand-in whose behaviour the test picks
// through the environment the worker inherits, started and read the way the window does it.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/refresh.hpp"
#include "bridge/status_app.hpp"
#include "common/child_process.hpp"
#include "common/os_error.hpp"
#include "common/text.hpp"
#include "support/environment.hpp"
#include "support/host_process.hpp"
#include "support/state_folder.hpp"
#include "tools/worker_standin.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tovenik::bridge;
namespace standin = tovenik::testing::worker_standin;
using Status = RefreshReceiver::Status;

using standin::recorded_pids;
using tovenik::testing::ScopedVariable;

// A worker that must not run out of time gets a minute: far above any pause of a busy
// machine; it only ends a refresh that hangs.
WorkerLaunch standin_launch(std::chrono::milliseconds timeout = 60s) {
    return {tovenik::testing::sibling_executable(L"worker_standin.exe"), timeout};
}

// One refresh on this thread, which must send exactly one outcome, ask for one repaint and
// drop its end.
RefreshOutcome refresh_with(const wchar_t* behaviour, const WorkerLaunch& launch = standin_launch(),
                            Snapshot recycled = {}) {
    ScopedVariable variable(standin::BEHAVIOUR_VARIABLE, behaviour);
    auto [sender, receiver] = make_refresh_channel();
    int repaints = 0;
    run_status_refresh(std::move(sender), [&] { ++repaints; }, launch, std::move(recycled));
    EXPECT_EQ(repaints, 1);
    RefreshOutcome outcome, extra;
    EXPECT_EQ(receiver.try_receive(outcome), Status::ready);
    EXPECT_EQ(receiver.try_receive(extra), Status::disconnected);
    return outcome;
}

// Polls the way the window's frames do. The limit, past a worker's minute, only catches a
// refresh that never ends.
std::optional<RefreshOutcome> wait_for_outcome(RefreshReceiver& receiver, std::chrono::seconds limit = 90s) {
    auto give_up = std::chrono::steady_clock::now() + limit;
    RefreshOutcome outcome;
    while (std::chrono::steady_clock::now() < give_up) {
        Status status = receiver.try_receive(outcome);
        if (status == Status::ready) return outcome;
        if (status == Status::disconnected) return std::nullopt;
        ::Sleep(10);
    }
    return std::nullopt;
}

std::string failure_text(const RefreshOutcome& outcome) {
    auto* failed = std::get_if<refresh_outcome::Failed>(&outcome);
    return failed ? failed->text : "(not Failed)";
}

Snapshot sample_snapshot() {
    return Snapshot{
        .host_path = L"C:\\Tovenik\\bin\\tovenik-print-host.exe",
        .host_installed = true,
        .browser_registered = false,
        .queues = {{"labels", true, "idle"}, {"Office \"2\"", false, "offline"}},
        .jobs = {{"intent-1", "COMPLETED", "labels", "12", 1700000000000, ""}},
        .last_contact_ms = 1700000001000,
        .warning = "ledger unreadable",
    };
}

// The handles this process holds, found by probing handle values (Wine's
// GetProcessHandleCount always reports 0).
int open_handle_count() {
    int count = 0;
    DWORD flags = 0;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

bool process_ended(DWORD pid) {
    tovenik::KernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    return !process || ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

// Gone, or ended by stop_worker's exit code.
bool process_stopped(DWORD pid) {
    tovenik::KernelHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return true;
    DWORD exit_code = 0;
    return ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0 &&
           ::GetExitCodeProcess(process.get(), &exit_code) && exit_code == 1;
}

TEST(StatusRefresh, CompletesWithTheWorkersSnapshot) {
    RefreshOutcome outcome = refresh_with(standin::SNAPSHOT);
    auto* completed = std::get_if<refresh_outcome::Completed>(&outcome);
    ASSERT_NE(completed, nullptr) << failure_text(outcome);
    EXPECT_EQ(completed->snapshot, sample_snapshot());
}

TEST(StatusRefresh, WaitsForAWorkerThatTakesItsTime) {
    RefreshOutcome outcome = refresh_with(standin::SLOW);
    auto* completed = std::get_if<refresh_outcome::Completed>(&outcome);
    ASSERT_NE(completed, nullptr) << failure_text(outcome);
    EXPECT_EQ(completed->snapshot, sample_snapshot());
}

TEST(StatusRefresh, ReadsOutputFarLargerThanThePipeBuffer) {
    RefreshOutcome outcome = refresh_with(standin::LARGE);
    auto* completed = std::get_if<refresh_outcome::Completed>(&outcome);
    ASSERT_NE(completed, nullptr) << failure_text(outcome);
    const auto& queues = completed->snapshot.queues;
    ASSERT_EQ(queues.size(), std::size_t{standin::LARGE_QUEUE_COUNT});
    for (int i : {0, 1, standin::LARGE_QUEUE_COUNT / 2, standin::LARGE_QUEUE_COUNT - 1}) {
        EXPECT_EQ(queues[i].name, standin::large_queue_name(i));
    }
}

// Each refresh reads its output over the one the refresh before read, and its snapshot over the
// one it is given: a longer output, an equal one and a shorter one all read as they are.
TEST(StatusRefresh, ReadsEachOutputOverTheLastWhateverTheirSizes) {
    Snapshot recycled;
    for (const wchar_t* behaviour : {standin::LARGE, standin::LARGE, standin::SNAPSHOT, standin::LARGE,
                                     standin::SNAPSHOT, standin::SNAPSHOT}) {
        SCOPED_TRACE(tovenik::wide_to_utf8_lossy(behaviour));
        RefreshOutcome outcome = refresh_with(behaviour, standin_launch(), std::move(recycled));
        auto* completed = std::get_if<refresh_outcome::Completed>(&outcome);
        ASSERT_NE(completed, nullptr) << failure_text(outcome);
        if (behaviour == standin::SNAPSHOT) {
            EXPECT_EQ(completed->snapshot, sample_snapshot());
        } else {
            const auto& queues = completed->snapshot.queues;
            ASSERT_EQ(queues.size(), std::size_t{standin::LARGE_QUEUE_COUNT});
            EXPECT_EQ(queues.back().name, standin::large_queue_name(standin::LARGE_QUEUE_COUNT - 1));
            EXPECT_TRUE(completed->snapshot.jobs.empty());
        }
        recycled = std::move(completed->snapshot);
    }
}

TEST(StatusRefresh, StartsTheWorkerWithTheSwitchAloneNullStandardHandlesAndNothingElseInherited) {
    tovenik::testing::TempFolder folder;
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    // An inheritable handle of this process, as another thread's child would have one at
    // that moment: the worker must not get it.
    auto other_child = tovenik::make_child_pipe(tovenik::PipeDirection::from_child);
    ASSERT_TRUE(other_child.has_value());
    WorkerLaunch launch = standin_launch();
    RefreshOutcome outcome = refresh_with(standin::REPORT, launch);
    std::filesystem::current_path(previous);

    auto* completed = std::get_if<refresh_outcome::Completed>(&outcome);
    ASSERT_NE(completed, nullptr) << failure_text(outcome);
    const Snapshot& reported = completed->snapshot;
    EXPECT_EQ(reported.warning, "\"" + launch.executable.string() + "\" --tovenik-status-snapshot-worker");
    EXPECT_TRUE(std::filesystem::equivalent(reported.host_path, folder.path())) << reported.host_path;
    ASSERT_EQ(reported.queues.size(), 3u);
    EXPECT_EQ(reported.queues[0].state, "eof");
    EXPECT_EQ(reported.queues[1].state, "writable");
    EXPECT_EQ(reported.queues[2].state, "0") << "inheritable handles besides its standard ones";
}

// Each worker's output pipe exists, inheritable, while the other thread starts its worker.
TEST(StatusRefresh, RefreshesStartedTogetherOnTwoThreadsHoldNoneOfEachOthersHandles) {
    ScopedVariable behaviour(standin::BEHAVIOUR_VARIABLE, standin::REPORT);
    for (int round = 0; round < 3; ++round) {
        // The two threads start their refreshes together. A spin, not std::latch: this
        // toolchain's latch (no futex on Windows) can miss its wake-up and wait forever.
        std::atomic<int> arrived = 0;
        RefreshOutcome outcomes[2];
        auto refresh = [&](RefreshOutcome& into) {
            auto [sender, receiver] = make_refresh_channel();
            arrived.fetch_add(1);
            while (arrived.load() < 2) std::this_thread::yield();
            run_status_refresh(std::move(sender), {}, standin_launch());
            receiver.try_receive(into);
        };
        std::thread other(refresh, std::ref(outcomes[1]));
        refresh(outcomes[0]);
        other.join();
        for (const RefreshOutcome& outcome : outcomes) {
            auto* completed = std::get_if<refresh_outcome::Completed>(&outcome);
            ASSERT_NE(completed, nullptr) << failure_text(outcome);
            ASSERT_EQ(completed->snapshot.queues.size(), 3u);
            EXPECT_EQ(completed->snapshot.queues[2].state, "0") << "round " << round;
        }
    }
}

// A process the worker started keeps a copy of its output: the worker ends, its output
// does not. The refresh still ends once the time-out has passed, with one outcome, and the
// old wait for the output's end would have lasted as long as the holder (two minutes).
TEST(StatusRefresh, EndsAtTheTimeOutWhenAnotherProcessHoldsTheWorkersOutput) {
    struct Case {
        const wchar_t* behaviour;
        std::string text;
    };
    const Case cases[] = {
        {standin::HOLD_OUTPUT, "the status worker output could not be read (" +
                                   tovenik::os_error_description(ERROR_TIMEOUT) + ")"},
        // The output would not have been used: the exit code is what failed.
        {standin::HOLD_OUTPUT_EXIT_1, "the status worker exited with exit code: 1"},
    };
    // The worker starts its holder, answers and ends within it, however slowly it starts.
    constexpr auto TIMEOUT = 10s;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::filesystem::path(c.behaviour).string());
        tovenik::testing::TempFolder folder;
        const std::filesystem::path pid_file = folder.path() / "pids";
        ScopedVariable pids(standin::PID_FILE_VARIABLE, pid_file.wstring());
        ScopedVariable behaviour(standin::BEHAVIOUR_VARIABLE, c.behaviour);

        auto [sender, receiver] = make_refresh_channel();
        auto started = std::chrono::steady_clock::now();
        std::thread refresh([&, sender = std::move(sender)]() mutable {
            run_status_refresh(std::move(sender), {}, standin_launch(TIMEOUT));
        });
        // The limit lies between the time-out and the holder's two minutes.
        std::optional<RefreshOutcome> outcome = wait_for_outcome(receiver, 60s);
        auto elapsed = std::chrono::steady_clock::now() - started;
        // The worker and its holder, which still holds the output.
        std::vector<DWORD> recorded = recorded_pids(pid_file);
        bool holder_running = recorded.size() == 2 && !process_ended(recorded[1]);
        standin::end_recorded_standins(pid_file);  // lets a refresh that waits for them end
        refresh.join();

        ASSERT_TRUE(outcome.has_value()) << "no outcome within a minute";
        EXPECT_EQ(failure_text(*outcome), c.text);
        EXPECT_TRUE(holder_running) << "the holder should outlive the refresh";
        EXPECT_GE(elapsed, TIMEOUT);  // the output had until the time-out to end
        RefreshOutcome extra;
        EXPECT_EQ(receiver.try_receive(extra), Status::disconnected);
    }
}

TEST(StatusRefresh, FailsWithTheExitStatusOrTheReadersError) {
    struct Case {
        const wchar_t* behaviour;
        std::string text;
    };
    const Case cases[] = {
        // The output is a valid snapshot, but a failing exit code is never parsed.
        {standin::SNAPSHOT_EXIT_1, "the status worker exited with exit code: 1"},
        {standin::CRASH, "the status worker exited with exit code: 0xc0000005"},
        {standin::SILENT, "the status worker returned invalid data (EOF while parsing a value at line 1 column 0)"},
        {standin::TRAILING, "the status worker returned invalid data (trailing characters at line 2 column 3)"},
    };
    for (const Case& c : cases) {
        RefreshOutcome outcome = refresh_with(c.behaviour);
        EXPECT_EQ(failure_text(outcome), c.text) << std::filesystem::path(c.behaviour);
    }
}

TEST(StatusRefresh, FailsToStartAMissingExecutable) {
    WorkerLaunch launch = standin_launch();
    launch.executable.replace_filename("no-such-worker.exe");
    RefreshOutcome outcome = refresh_with(standin::SNAPSHOT, launch);
    EXPECT_EQ(failure_text(outcome),
              "the status worker could not be started (" + tovenik::os_error_description(ERROR_FILE_NOT_FOUND) + ")");
}

TEST(StatusRefresh, StopsAWorkerThatRunsOutOfTime) {
    tovenik::testing::TempFolder folder;
    ScopedVariable pid_file(standin::PID_FILE_VARIABLE, (folder.path() / "pids").wstring());
    auto started = std::chrono::steady_clock::now();
    RefreshOutcome outcome = refresh_with(standin::SLEEP, standin_launch(1s));
    auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_TRUE(std::holds_alternative<refresh_outcome::TimedOut>(outcome)) << failure_text(outcome);
    EXPECT_GE(elapsed, 1s);
    EXPECT_LT(elapsed, 30s);  // stopped, not left to finish its minute of sleep
    std::vector<DWORD> pids = recorded_pids(folder.path() / "pids");
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(process_stopped(pids[0]));
}

TEST(StatusRefresh, LeavesNoHandleBehindOnAnyPath) {
    WorkerLaunch missing = standin_launch();
    missing.executable.replace_filename("no-such-worker.exe");
    tovenik::testing::TempFolder folder;
    ScopedVariable pid_file(standin::PID_FILE_VARIABLE, (folder.path() / "pids").wstring());
    auto run_every_path = [&] {
        refresh_with(standin::SNAPSHOT);
        refresh_with(standin::SNAPSHOT_EXIT_1);
        refresh_with(standin::LARGE);
        refresh_with(standin::SLEEP, standin_launch(500ms));
        refresh_with(standin::HOLD_OUTPUT, standin_launch(500ms));
        refresh_with(standin::SNAPSHOT, missing);
        standin::end_recorded_standins(folder.path() / "pids");
    };
    run_every_path();  // whatever the first use of these calls keeps for itself
    // Threads that other tests left detached, and Wine's own, may still be opening and
    // closing handles of their own, later still on a busy machine: the count before is taken
    // once it holds still, and the count after may take its time to come back down. A leaked
    // handle never does: a leak of one handle on one path stays 3 more.
    auto settled_count = [] {
        int count = open_handle_count();
        for (int i = 0; i < 100; ++i) {
            ::Sleep(20);
            int again = open_handle_count();
            if (again == count) break;
            count = again;
        }
        return count;
    };
    int before = settled_count();
    ASSERT_GT(before, 0);
    for (int round = 0; round < 3; ++round) run_every_path();
    int after = open_handle_count();
    for (auto deadline = std::chrono::steady_clock::now() + 30s; after > before && std::chrono::steady_clock::now() < deadline;) {
        ::Sleep(50);
        after = open_handle_count();
    }
    EXPECT_LE(after, before);
}

// The window's side: start_refresh on the window thread, the refresh on a thread of its own.
class StartRefresh : public ::testing::Test {
protected:
    StartRefresh() { app_.launch = standin_launch(); }

    void start() {
        start_refresh(app_.pending_refresh, app_.message, [repaints = repaints_] { ++*repaints; }, app_.launch);
    }
    int repaints() const { return repaints_->load(); }
    // The detached refresh thread ends shortly after its repaint request.
    void wait_for_repaint() {
        for (int i = 0; i < 2000 && repaints() == 0; ++i) ::Sleep(10);
    }

    StatusApp app_;
    std::shared_ptr<std::atomic<int>> repaints_ = std::make_shared<std::atomic<int>>(0);
    tovenik::testing::TempFolder folder_;
    ScopedVariable pid_file_{standin::PID_FILE_VARIABLE, (folder_.path() / "pids").wstring()};
    ScopedVariable behaviour_{standin::BEHAVIOUR_VARIABLE, standin::SLOW};
};

TEST_F(StartRefresh, StartsOneWorkerAtATimeAndOnlyTheFirstCallClearsTheMessage) {
    app_.message = "Printer status refresh failed: earlier.";
    start();
    ASSERT_TRUE(app_.pending_refresh.has_value());
    EXPECT_FALSE(app_.message.has_value());

    app_.message = "set while in flight";
    start();
    EXPECT_EQ(app_.message, "set while in flight");

    std::optional<RefreshOutcome> outcome = wait_for_outcome(*app_.pending_refresh);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(std::holds_alternative<refresh_outcome::Completed>(*outcome)) << failure_text(*outcome);
    wait_for_repaint();
    EXPECT_EQ(repaints(), 1);
    // A second worker would have recorded itself long before the first one's slow answer.
    EXPECT_EQ(recorded_pids(folder_.path() / "pids").size(), 1u);
}

TEST_F(StartRefresh, AWindowClosedMidRefreshDropsTheOutcomeQuietly) {
    start();
    app_.pending_refresh.reset();
    wait_for_repaint();
    EXPECT_EQ(repaints(), 1);
    EXPECT_EQ(recorded_pids(folder_.path() / "pids").size(), 1u);
}

}  // namespace
