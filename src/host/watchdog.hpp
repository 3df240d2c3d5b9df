#pragma once
// Bounds a stretch of platform work (spooler and GDI calls can block without end): if the
// stretch is still running 12 seconds after arming, the process reports the label on
// standard error and ends with exit code 70.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/handles.hpp"

namespace tovenik::host {

inline constexpr std::uint32_t WATCHDOG_EXIT_CODE = 70;
inline constexpr std::int64_t WATCHDOG_BUDGET_SECONDS = 12;

// Held for exactly the guarded stretch; destroying it releases the watchdog at once.
class WatchdogGuard {
public:
    explicit WatchdogGuard(KernelHandle released) noexcept : released_(std::move(released)) {}
    WatchdogGuard(WatchdogGuard&&) noexcept = default;
    WatchdogGuard& operator=(WatchdogGuard&& other) noexcept;
    WatchdogGuard(const WatchdogGuard&) = delete;
    WatchdogGuard& operator=(const WatchdogGuard&) = delete;
    ~WatchdogGuard();

private:
    void release() noexcept;
    KernelHandle released_;  // the sending end: signalled when the guard goes
};

// Arms a watchdog for `label`, a fixed text that names the stretch. The deadline is taken
// here, on the performance counter. Ends the process at once if no thread can be started.
WatchdogGuard start_watchdog(std::string_view label);

// The watchdog thread's body: returns quietly once `released` is signalled, or, when the
// performance counter reaches `deadline` first, writes `timeout_line` to standard error and
// ends the process with WATCHDOG_EXIT_CODE.
void watchdog_thread(HANDLE released, std::int64_t deadline, std::string_view timeout_line);

// "tovenik-print-host: PLATFORM_TIMEOUT (label)\n"
std::string platform_timeout_line(std::string_view label);

}  // namespace tovenik::host
