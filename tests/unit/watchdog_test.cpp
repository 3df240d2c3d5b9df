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

// A budget no test waits for: a guard that must stay quiet has it, so that no pause of the
// test's thread between arming and releasing can let it fire.
constexpr auto NEVER_DUE = std::chrono::minutes(10);

// Whether the watchdog threads that hold `firings` through their action have all ended: a
// thread drops its action when it returns. Waits for that; the bound only catches a thread
// that never ends, and it is far below NEVER_DUE.
bool action_dropped(const std::weak_ptr<Firings>& firings) {
    for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
        if (firings.expired()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return firings.expired();
}

// A released guard's thread ends at once, without firing, long before its budget; an armed
// one with the same budget keeps waiting.
TEST(StartWatchdog, ReleasedGuardEndsItsThreadWithoutFiring) {
    auto armed = Firings::make();
    std::optional<WatchdogGuard> armed_guard(start_watchdog(SUBMIT_WATCHDOG_LABEL, NEVER_DUE, Firings::recorder(armed)));
    std::weak_ptr<Firings> at_once, while_waiting;
    {
        // Armed and released at once, as get_job does for an unusable job number.
        auto firings = Firings::make();
        at_once = firings;
        WatchdogGuard released = start_watchdog(OBSERVE_JOB_WATCHDOG_LABEL, NEVER_DUE, Firings::recorder(firings));
    }
    {
        // Released while its thread waits, most often; the same verdict either way.
        auto firings = Firings::make();
        while_waiting = firings;
        WatchdogGuard released = start_watchdog(LIST_PRINTERS_WATCHDOG_LABEL, NEVER_DUE, Firings::recorder(firings));
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(action_dropped(at_once));
    EXPECT_TRUE(action_dropped(while_waiting));
    EXPECT_GT(armed.use_count(), 1) << "the armed guard's thread stopped waiting";
    EXPECT_TRUE(armed->snapshot().empty());

    armed_guard.reset();
    std::weak_ptr<Firings> released_last = armed;
    armed.reset();
    EXPECT_TRUE(action_dropped(released_last));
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
        auto replaced_firings = Firings::make();
        std::weak_ptr<Firings> replaced_action = replaced_firings;
        WatchdogGuard guard = start_watchdog("replaced", NEVER_DUE, Firings::recorder(replaced_firings));
        replaced_firings.reset();
        guard = start_watchdog("second", 100ms, Firings::recorder(firings));  // releases "replaced"
        EXPECT_TRUE(action_dropped(replaced_action)) << "the replaced guard was not released";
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
    // Were the release missed, the thread would fire after a minute and the test would fail;
    // no pause of this thread before the release comes near that.
    std::thread waiter(
        [&] { watchdog_thread(released.get(), counter_now() + ticks(60s), "missed\n", Firings::recorder(firings)); });
    std::this_thread::sleep_for(20ms);  // most often finds it waiting; quiet either way
    ::SetEvent(released.get());
    waiter.join();
    EXPECT_TRUE(firings->snapshot().empty());
}

}  // namespace
