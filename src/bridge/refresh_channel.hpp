#pragma once
// The outcome of one status refresh and the channel that hands it from the refresh thread to
// the window: one sender, one receiver, either of which may go first.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "bridge/snapshot.hpp"

namespace tovenik::bridge {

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

// How a failed outcome names a worker's exit: "exit code: N", or "exit code: 0x..." in
// lower-case hexadecimal when bit 31 is set.
std::string exit_status_text(std::uint32_t exit_code);

}  // namespace tovenik::bridge
