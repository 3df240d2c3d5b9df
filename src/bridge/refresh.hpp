#pragma once
// One status refresh: the window's own executable started again as a status worker, its
// output drained and parsed on threads of their own, and exactly one outcome handed to the
// window over its channel (refresh_channel.hpp). A frame never waits on the worker.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "bridge/refresh_channel.hpp"
#include "bridge/repaint_request.hpp"

namespace tovenik::bridge {

inline constexpr std::chrono::milliseconds WORKER_TIMEOUT{12'000};
inline constexpr std::chrono::milliseconds WORKER_POLL_INTERVAL{25};

// What a refresh starts. Tests point it at stand-in workers and shorten the time-out; the
// window always uses its own executable and WORKER_TIMEOUT.
struct WorkerLaunch {
    std::filesystem::path executable;  // empty: the running program's own executable
    std::chrono::milliseconds timeout = WORKER_TIMEOUT;
};

// Starts a refresh unless one is in flight (`pending_refresh` set): a new channel, a detached
// refresh thread, the receiver stored in `pending_refresh`, and `message` cleared. The window
// passes its StatusApp's members of these names. `recycled`, a snapshot no longer shown, is
// taken by the refresh that starts, which reads the new snapshot over it (see
// read_snapshot); it is left alone while one is in flight. Ends the program if the system
// refuses a thread.
void start_refresh(std::optional<RefreshReceiver>& pending_refresh, std::optional<std::string>& message,
                   const RepaintRequest& repaint, const WorkerLaunch& launch = {}, Snapshot&& recycled = {});

// One whole refresh on the calling thread: one outcome sent, one repaint requested, the
// sender dropped. The worker has ended, the reader thread too, and every handle is closed
// before the send, which comes at the latest shortly after the time-out, even when another
// process holds the worker's output open.
void run_status_refresh(RefreshSender sender, const RepaintRequest& repaint, const WorkerLaunch& launch = {},
                        Snapshot recycled = {});

}  // namespace tovenik::bridge
