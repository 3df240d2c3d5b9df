#pragma once
// One status refresh: the window's own executable started again as a status worker, its
// output drained and parsed on threads of their own, and exactly one outcome handed to the
// window over a channel. A frame never waits on the worker.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "bridge/snapshot.hpp"

namespace tovenik::bridge {

struct StatusApp;

inline constexpr std::chrono::milliseconds WORKER_TIMEOUT{12'000};
inline constexpr std::chrono::milliseconds WORKER_POLL_INTERVAL{25};

// The result of one refresh: exactly one of these.
namespace refresh_outcome {
struct Completed {
    Snapshot snapshot;
};
struct TimedOut {};
struct Failed {
    std::string text;  // one line, lower case first, no final full stop
};
}  // namespace refresh_outcome
using RefreshOutcome = std::variant<refresh_outcome::Completed, refresh_outcome::TimedOut, refresh_outcome::Failed>;

// Asks the window for a frame at once. Safe to call from any thread, also after the window
// has closed; copies share one target.
using RepaintRequest = std::function<void()>;

namespace detail {
struct RefreshChannelState;
}

// The receiving end of one refresh's channel; polled once per frame without blocking.
class RefreshReceiver {
public:
    enum class Status { ready, empty, disconnected };

    explicit RefreshReceiver(std::shared_ptr<detail::RefreshChannelState> state) : state_(std::move(state)) {}
    RefreshReceiver(RefreshReceiver&&) noexcept = default;
    RefreshReceiver& operator=(RefreshReceiver&&) noexcept;
    // Dropping it tells the sender that nobody will take the outcome.
    ~RefreshReceiver();
    // ready: `out` holds the outcome; empty: nothing yet; disconnected: the sending end is
    // gone and nothing is left.
    Status try_receive(RefreshOutcome& out);

private:
    std::shared_ptr<detail::RefreshChannelState> state_;
};

// The sending end. A refresh sends once and drops it; the receiver sees the channel as
// disconnected once the sender is gone and everything sent has been taken.
class RefreshSender {
public:
    explicit RefreshSender(std::shared_ptr<detail::RefreshChannelState> state) : state_(std::move(state)) {}
    RefreshSender(RefreshSender&&) noexcept = default;
    RefreshSender& operator=(RefreshSender&&) noexcept;
    ~RefreshSender();
    // False when the receiving end no longer exists; the outcome is then dropped.
    bool send(RefreshOutcome outcome);

private:
    std::shared_ptr<detail::RefreshChannelState> state_;
};

struct RefreshChannel {
    RefreshSender sender;
    RefreshReceiver receiver;
};
RefreshChannel make_refresh_channel();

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

// "exit code: N", or "exit code: 0x..." in lower-case hexadecimal when bit 31 is set.
std::string exit_status_text(std::uint32_t exit_code);

}  // namespace tovenik::bridge
