#include "host/watchdog.hpp"

#include <cstdlib>
#include <memory>

namespace tovenik::host {
namespace {

constexpr SIZE_T WATCHDOG_STACK_BYTES = 64 * 1024;

std::int64_t performance_counter() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t performance_frequency() {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// The budget in counter ticks, rounded up so that it is never shorter than asked.
std::int64_t budget_ticks(std::chrono::milliseconds budget) {
    return (budget.count() * performance_frequency() + 999) / 1000;
}

// What the thread owns. The line is built when arming, so firing needs no allocation while
// the main thread may be stuck anywhere.
struct WatchdogContext {
    KernelHandle released;
    std::int64_t deadline;
    std::string timeout_line;
    WatchdogExpiry on_expiry;
};

DWORD WINAPI run_watchdog(void* parameter) {
    std::unique_ptr<WatchdogContext> context(static_cast<WatchdogContext*>(parameter));
    watchdog_thread(context->released.get(), context->deadline, context->timeout_line, context->on_expiry);
    return 0;
}

[[noreturn]] void cannot_arm() { std::abort(); }

}  // namespace

std::string platform_timeout_line(std::string_view label) {
    return "tovenik-print-host: PLATFORM_TIMEOUT (" + std::string(label) + ")\n";
}

WatchdogGuard& WatchdogGuard::operator=(WatchdogGuard&& other) noexcept {
    if (this != &other) {
        release();
        released_ = std::move(other.released_);
    }
    return *this;
}

WatchdogGuard::~WatchdogGuard() { release(); }

void WatchdogGuard::release() noexcept {
    if (!released_) return;
    ::SetEvent(released_.get());
    released_.reset();
}

WatchdogGuard start_watchdog(std::string_view label) {
    return start_watchdog(label, WATCHDOG_BUDGET, end_process_on_timeout);
}

WatchdogGuard start_watchdog(std::string_view label, std::chrono::milliseconds budget, WatchdogExpiry on_expiry) {
    KernelHandle released(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE thread_end = nullptr;
    if (!released || !::DuplicateHandle(::GetCurrentProcess(), released.get(), ::GetCurrentProcess(), &thread_end, 0,
                                        FALSE, DUPLICATE_SAME_ACCESS)) {
        cannot_arm();
    }
    std::int64_t deadline = performance_counter() + budget_ticks(budget);
    auto context = std::make_unique<WatchdogContext>(
        WatchdogContext{KernelHandle(thread_end), deadline, platform_timeout_line(label), std::move(on_expiry)});
    // Detached: the handle is closed at once and nobody waits for the thread.
    KernelHandle thread(::CreateThread(nullptr, WATCHDOG_STACK_BYTES, run_watchdog, context.get(),
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) cannot_arm();
    context.release();  // the thread owns it now
    return WatchdogGuard(std::move(released));
}

void watchdog_thread(HANDLE released, std::int64_t deadline, std::string_view timeout_line,
                     const WatchdogExpiry& on_expiry) {
    // Checked before the clock: a guard released before this thread ran never fires, even
    // when the thread starts after the deadline.
    if (::WaitForSingleObject(released, 0) != WAIT_TIMEOUT) return;
    const std::int64_t frequency = performance_frequency();
    for (std::int64_t now = performance_counter(); now < deadline; now = performance_counter()) {
        // Rounded up, so the wait never ends before the deadline.
        std::int64_t remaining_ms = ((deadline - now) * 1000 + frequency - 1) / frequency;
        if (::WaitForSingleObject(released, static_cast<DWORD>(remaining_ms)) != WAIT_TIMEOUT) return;
    }
    on_expiry(timeout_line);
}

void end_process_on_timeout(std::string_view timeout_line) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), timeout_line.data(), static_cast<DWORD>(timeout_line.size()),
                &written, nullptr);
    // At once, without unwinding or library shutdown: the main thread may be stuck inside a
    // spooler call holding locks. The system releases ledger.lock with the process.
    ::TerminateProcess(::GetCurrentProcess(), WATCHDOG_EXIT_CODE);
    std::abort();  // not reached: TerminateProcess on the own process does not return
}

}  // namespace tovenik::host
