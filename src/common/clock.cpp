/*
 * Converts FILETIME ticks to Unix milliseconds and reads the precise wall clock from them. It also
 * scales the performance counter to nanoseconds and sleeps until a deadline on that counter, using
 * a high-resolution waitable timer when one can be made and Sleep otherwise.
 */
#include "common/clock.hpp"

#include <windows.h>

#include "common/handles.hpp"

namespace tovenik {
namespace {

constexpr std::int64_t UNIX_EPOCH_FILETIME = 116'444'736'000'000'000;

// Not in every SDK's headers; the system refuses it where it has no such timers.
constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION_FLAG = 0x00000002;

}  // namespace

std::uint64_t unix_ms_from_filetime(std::int64_t ticks) {
    if (ticks < UNIX_EPOCH_FILETIME) return 0;
    return static_cast<std::uint64_t>(ticks - UNIX_EPOCH_FILETIME) / 10'000;
}

std::uint64_t now_unix_ms() {
    FILETIME ft;
    ::GetSystemTimePreciseAsFileTime(&ft);
    auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return unix_ms_from_filetime(ticks);
}

std::uint64_t monotonic_ns() {
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    // Splitting into whole seconds and a remainder keeps ticks times a billion from overflowing;
    // with frequency 10,000,000 and ticks 25,000,000 this gives 2 × 10⁹ + 5,000,000 × 10⁹ / 10⁷ =
    // 2,500,000,000 ns.
    return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}

void sleep_at_least(std::uint64_t ns) {
    const std::uint64_t deadline = monotonic_ns() + ns;
    // A null timer, as where the flag is refused, sends every round of the loop to Sleep.
    KernelHandle timer(::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION_FLAG,
                                                TIMER_ALL_ACCESS));
    // The deadline is checked again after each wait, so a wait that ends early or was rounded
    // short is followed by another one for the rest.
    for (std::uint64_t now = monotonic_ns(); now < deadline; now = monotonic_ns()) {
        std::uint64_t rest = deadline - now;
        LARGE_INTEGER due;
        // A negative due time counts from now; rounding up means the wait is never shorter than
        // asked, e.g. 150 ns left becomes 2 units, 200 ns.
        due.QuadPart = -static_cast<LONGLONG>((rest + 99) / 100);  // relative, 100 ns units
        if (timer && ::SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE)) {
            ::WaitForSingleObject(timer.get(), INFINITE);
        } else {
            ::Sleep(static_cast<DWORD>((rest + 999'999) / 1'000'000));
        }
    }
}

}  // namespace tovenik
