// The watchdog thread's quiet paths, run in this process: a wrong turn would end the test
// program with exit code 70. Firing is shown through a host process (e2e).
#include <gtest/gtest.h>

#include <thread>

#include "common/handles.hpp"
#include "host/watchdog.hpp"

namespace {

using namespace tovenik;
using namespace tovenik::host;

std::int64_t counter_after_seconds(std::int64_t seconds) {
    LARGE_INTEGER now, frequency;
    ::QueryPerformanceCounter(&now);
    ::QueryPerformanceFrequency(&frequency);
    return now.QuadPart + seconds * frequency.QuadPart;
}

TEST(WatchdogThread, ReleasedBeforeItRunsStaysQuietEvenPastTheDeadline) {
    KernelHandle released(::CreateEventW(nullptr, TRUE, TRUE, nullptr));
    watchdog_thread(released.get(), counter_after_seconds(-60), platform_timeout_line("list_printers"));
}

TEST(WatchdogThread, ReleaseWakesTheWaitingThread) {
    KernelHandle released(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread waiter([&] { watchdog_thread(released.get(), counter_after_seconds(3600), "unused\n"); });
    ::Sleep(50);
    ::SetEvent(released.get());
    waiter.join();  // would wait an hour if the release went unnoticed
}

}  // namespace
