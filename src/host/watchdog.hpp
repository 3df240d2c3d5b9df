#pragma once
// Bounds a stretch of platform work (spooler and GDI calls can block without end): if the
// stretch is still running 12 seconds after arming, the process reports the label on
// standard error and ends with exit code 70.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/handles.hpp"

namespace tovenik::host {

inline constexpr std::uint32_t WATCHDOG_EXIT_CODE = 70;
inline constexpr std::chrono::milliseconds WATCHDOG_BUDGET = std::chrono::seconds(12);

// What a watchdog does when its budget runs out, given the line that names the stretch. The
// host's own action never returns; one that returns (a test's) ends the watchdog thread.
using WatchdogExpiry = std::function<void(std::string_view timeout_line)>;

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

// Arms a watchdog for `label`, a fixed text that names the stretch: WATCHDOG_BUDGET, then
// end_process_on_timeout. The deadline is taken here, on the performance counter. Ends the
// process at once if no thread can be started.
WatchdogGuard start_watchdog(std::string_view label);

// The same with another budget and another action on expiry, so that tests see a watchdog
// fire in milliseconds without losing their process.
WatchdogGuard start_watchdog(std::string_view label, std::chrono::milliseconds budget, WatchdogExpiry on_expiry);

// The watchdog thread's body: returns quietly once `released` is signalled, or, when the
// performance counter reaches `deadline` first, calls `on_expiry` with `timeout_line`.
void watchdog_thread(HANDLE released, std::int64_t deadline, std::string_view timeout_line,
                     const WatchdogExpiry& on_expiry);

// The host's action on expiry: writes the line to standard error and ends the process with
// WATCHDOG_EXIT_CODE at once, without unwinding.
[[noreturn]] void end_process_on_timeout(std::string_view timeout_line);

// "tovenik-print-host: PLATFORM_TIMEOUT (label)\n"
std::string platform_timeout_line(std::string_view label);

}  // namespace tovenik::host
