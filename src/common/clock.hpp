#pragma once
// The two clocks both programs read: the wall clock for stored times, the performance
// counter for waits and time-outs, which wall-clock changes must not disturb.

#include <cstdint>

namespace tovenik {

// FILETIME ticks (100 ns since 1601) to Unix milliseconds; 0 before 1970.
std::uint64_t unix_ms_from_filetime(std::int64_t ticks);

// The precise system wall clock in Unix milliseconds; every call reads it anew.
std::uint64_t now_unix_ms();

// The performance counter in nanoseconds: monotonic, unaffected by wall-clock changes.
std::uint64_t monotonic_ns();

// Sleeps at least the given time: a high-resolution timer where there is one, else
// Sleep rounded up to whole milliseconds; an early wake-up sleeps again for the rest.
void sleep_at_least(std::uint64_t ns);

}  // namespace tovenik
