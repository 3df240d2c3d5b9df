#pragma once
// One status refresh: the window's own executable started again as a status worker, its
// output drained and parsed on threads of their own, and exactly one outcome handed to the
// window over its channel (refresh_channel.hpp). A frame never waits on the worker.

#include <chrono>
#include <filesystem>

#include "bridge/refresh_channel.hpp"
#include "bridge/repaint_request.hpp"

namespace tovenik::bridge {

struct StatusApp;

inline constexpr std::chrono::milliseconds WORKER_TIMEOUT{12'000};
inline constexpr std::chrono::milliseconds WORKER_POLL_INTERVAL{25};

// What a refresh starts. Tests point it at stand-in workers and shorten the time-out; the
// window always uses its own executable and WORKER_TIMEOUT.
struct WorkerLaunch {
    std::filesystem::path executable;  // empty: the running program's own executable
    std::chrono::milliseconds timeout = WORKER_TIMEOUT;
};

// Starts a refresh unless one is in flight: a new channel, a detached refresh thread, the
// receiver stored in app.pending_refresh, and app.message cleared. The window passes
// app.launch. Ends the program if the system refuses a thread.
void start_refresh(StatusApp& app, const RepaintRequest& repaint, const WorkerLaunch& launch = {});

// One whole refresh on the calling thread: one outcome sent, one repaint requested, the
// sender dropped. The worker has ended and every handle is closed before the send.
void run_status_refresh(RefreshSender sender, const RepaintRequest& repaint, const WorkerLaunch& launch = {});

}  // namespace tovenik::bridge
