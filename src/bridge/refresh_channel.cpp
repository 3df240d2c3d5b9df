/*
 * A one-shot channel from a refresh thread to the window: make_refresh_channel has a sender and a
 * receiver share one mutex-guarded state, send queues outcomes while the receiver lives, and
 * try_receive takes them out in order. An end marks itself gone when it is destroyed or
 * overwritten by a move, so the other end learns of it.
 */
#include "bridge/refresh_channel.hpp"

#include <charconv>
#include <deque>
#include <mutex>
#include <utility>

namespace tovenik::bridge {

namespace detail {

// One refresh's channel. Both ends hold it, so either may go first.
struct RefreshChannelState {
    std::mutex mutex;
    std::deque<RefreshOutcome> outcomes;
    bool sender_alive = true;
    bool receiver_alive = true;
};

}  // namespace detail

namespace {

void disconnect_sender(detail::RefreshChannelState* state) {
    if (state == nullptr) return;
    std::lock_guard lock(state->mutex);
    state->sender_alive = false;
}

void disconnect_receiver(detail::RefreshChannelState* state) {
    if (state == nullptr) return;
    std::lock_guard lock(state->mutex);
    state->receiver_alive = false;
    // Outcomes that no one can receive are dropped at once, together with their snapshots.
    state->outcomes.clear();
}

}  // namespace

RefreshReceiver& RefreshReceiver::operator=(RefreshReceiver&& other) noexcept {
    if (this != &other) {
        disconnect_receiver(state_.get());
        // The end being overwritten disconnects from its old channel first, so that channel's
        // other end sees it gone.
        state_ = std::move(other.state_);
    }
    return *this;
}

RefreshReceiver::~RefreshReceiver() { disconnect_receiver(state_.get()); }

RefreshReceiver::Status RefreshReceiver::try_receive(RefreshOutcome& out) {
    if (!state_) return Status::disconnected;
    std::lock_guard lock(state_->mutex);
    if (!state_->outcomes.empty()) {
        out = std::move(state_->outcomes.front());
        state_->outcomes.pop_front();
        return Status::ready;
    }
    // Queued outcomes are still delivered after the sender is gone; only an empty queue with no
    // sender reads as disconnected.
    return state_->sender_alive ? Status::empty : Status::disconnected;
}

RefreshSender& RefreshSender::operator=(RefreshSender&& other) noexcept {
    if (this != &other) {
        disconnect_sender(state_.get());
        state_ = std::move(other.state_);
    }
    return *this;
}

RefreshSender::~RefreshSender() { disconnect_sender(state_.get()); }

bool RefreshSender::send(RefreshOutcome outcome) {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->outcomes.push_back(std::move(outcome));
    return true;
}

RefreshChannel make_refresh_channel() {
    auto state = std::make_shared<detail::RefreshChannelState>();
    return RefreshChannel{RefreshSender(state), RefreshReceiver(state)};
}

std::string exit_status_text(std::uint32_t exit_code) {
    char digits[16];
    // An exit code of 3 reads "exit code: 3", and 0xC0000005 reads "exit code: 0xc0000005", as
    // to_chars writes lowercase digits.
    bool status = (exit_code & 0x8000'0000u) != 0;  // exception and NTSTATUS codes read as hexadecimal
    auto end = std::to_chars(digits, digits + sizeof digits, exit_code, status ? 16 : 10).ptr;
    return std::string(status ? "exit code: 0x" : "exit code: ") + std::string(digits, end);
}

}  // namespace tovenik::bridge
