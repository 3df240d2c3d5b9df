#pragma once
// How a thread asks the window for a frame: the shell hands it out, the refresh calls it.

#include <functional>

namespace tovenik::bridge {

// Asks the window for a frame at once. Safe to call from any thread, also after the window
// has closed; copies share one target.
using RepaintRequest = std::function<void()>;

}  // namespace tovenik::bridge
