// The watchdog with a budget of milliseconds and an action on expiry that records what
// fired and when, instead of ending the test program. The host's own 12 s and exit code 70
// are shown through host processes (e2e), one per guarded stretch.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/handles.hpp"
#include "host/get_job.hpp"
#include "host/printers.hpp"
#include "host/submit_print.hpp"
#include "host/watchdog.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tovenik;
using namespace tovenik::host;

std::int64_t counter_now() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t ticks(std::chrono::milliseconds duration) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return duration.count() * frequency.QuadPart / 1000;
}

struct Firing {
    std::string line;
    std::int64_t at;  // performance counter
};

// What the watchdogs of one test fired. Shared with their threads, which may outlive the
// test when it fails.
class Firings {
public:
    static std::shared_ptr<Firings> make() { return std::make_shared<Firings>(); }

    static WatchdogExpiry recorder(const std::shared_ptr<Firings>& firings) {
        return [firings](std::string_view line) {
            std::lock_guard lock(firings->mutex_);
            firings->fired_.push_back({std::string(line), counter_now()});
            ::SetEvent(firings->changed_.get());
        };
    }

    // Waits until `count` firings are in. The bound only guards against a watchdog that
    // never fires; it is far above every budget used here.
    std::vector<Firing> wait_for(std::size_t count) {
        for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
            if (auto fired = snapshot(); fired.size() >= count) return fired;
            ::WaitForSingleObject(changed_.get(), 100);
        }
        return snapshot();
    }

    std::vector<Firing> snapshot() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    std::mutex mutex_;
    std::vector<Firing> fired_;
    KernelHandle changed_{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
};

std::vector<std::string> lines(const std::vector<Firing>& fired) {
    std::vector<std::string> result;
    for (const Firing& f : fired) result.push_back(f.line);
    return result;
}

// ---------------------------------------------------------------------------------------
// start_watchdog

struct Stretch {
    std::string_view label;
    const char* line;
};

TEST(StartWatchdog, FiresOnceItsBudgetHasPassedWithTheLineOfItsStretch) {
    const Stretch stretches[] = {
        {LIST_PRINTERS_WATCHDOG_LABEL, "tovenik-print-host: PLATFORM_TIMEOUT (list_printers)\n"},
        {OBSERVE_JOB_WATCHDOG_LABEL, "tovenik-print-host: PLATFORM_TIMEOUT (observe_job)\n"},
        {SUBMIT_WATCHDOG_LABEL, "tovenik-print-host: PLATFORM_TIMEOUT (submit)\n"},
    };
    constexpr auto BUDGET = 40ms;
    for (const Stretch& stretch : stretches) {
        auto firings = Firings::make();
        const std::int64_t before_arming = counter_now();
        WatchdogGuard guard = start_watchdog(stretch.label, BUDGET, Firings::recorder(firings));
        auto fired = firings->wait_for(1);
        ASSERT_EQ(lines(fired), std::vector<std::string>{stretch.line});
        EXPECT_GE(fired[0].at - before_arming, ticks(BUDGET)) << stretch.label << " fired before its budget";
    }
}

TEST(StartWatchdog, ReleasedGuardNeverFires) {
    auto firings = Firings::make();
    {
        // Armed and released at once, as get_job does for an unusable job number.
        WatchdogGuard released = start_watchdog(OBSERVE_JOB_WATCHDOG_LABEL, 10ms, Firings::recorder(firings));
    }
    {
        // Released while its thread waits.
        WatchdogGuard released = start_watchdog(LIST_PRINTERS_WATCHDOG_LABEL, 30ms, Firings::recorder(firings));
        std::this_thread::sleep_for(5ms);
    }
    // A later one left to fire: the released ones were due long before it.
    WatchdogGuard marker = start_watchdog(SUBMIT_WATCHDOG_LABEL, 100ms, Firings::recorder(firings));
    EXPECT_EQ(lines(firings->wait_for(1)), std::vector<std::string>{platform_timeout_line(SUBMIT_WATCHDOG_LABEL)});
}

TEST(StartWatchdog, TheReleaseTravelsWithTheGuard) {
    auto firings = Firings::make();
    {
        std::optional<WatchdogGuard> first(start_watchdog("first", 40ms, Firings::recorder(firings)));
        WatchdogGuard moved = std::move(*first);
        first.reset();  // the moved-from guard releases nothing
        EXPECT_EQ(lines(firings->wait_for(1)), std::vector<std::string>{platform_timeout_line("first")});
    }
    {
        WatchdogGuard guard = start_watchdog("replaced", 40ms, Firings::recorder(firings));
        guard = start_watchdog("second", 100ms, Firings::recorder(firings));  // releases "replaced"
        EXPECT_EQ(lines(firings->wait_for(2)),
                  (std::vector<std::string>{platform_timeout_line("first"), platform_timeout_line("second")}));
    }
}

// ---------------------------------------------------------------------------------------
// watchdog_thread on the test's own thread

TEST(WatchdogThread, ReleasedBeforeItRunsStaysQuietEvenPastTheDeadline) {
    auto firings = Firings::make();
    KernelHandle released(::CreateEventW(nullptr, TRUE, TRUE, nullptr));
    watchdog_thread(released.get(), counter_now() - ticks(60s), "late\n", Firings::recorder(firings));
    EXPECT_TRUE(firings->snapshot().empty());
}

TEST(WatchdogThread, DeadlineFromArmingHoldsHoweverLateTheThreadStarts) {
    auto firings = Firings::make();
    KernelHandle released(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const std::int64_t deadline = counter_now() - ticks(60s);
    watchdog_thread(released.get(), deadline, "late\n", Firings::recorder(firings));
    auto fired = firings->snapshot();
    ASSERT_EQ(lines(fired), std::vector<std::string>{"late\n"}) << "fires at once, not a budget after it started";
}

TEST(WatchdogThread, ReleaseWakesTheWaitingThread) {
    auto firings = Firings::make();
    KernelHandle released(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Were the release missed, the thread would fire after 5 s and the test would fail.
    std::thread waiter(
        [&] { watchdog_thread(released.get(), counter_now() + ticks(5s), "missed\n", Firings::recorder(firings)); });
    std::this_thread::sleep_for(20ms);  // most often finds it waiting; quiet either way
    ::SetEvent(released.get());
    waiter.join();
    EXPECT_TRUE(firings->snapshot().empty());
}

}  // namespace
