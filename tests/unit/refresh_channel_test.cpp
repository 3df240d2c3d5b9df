// The channel that hands a refresh's one outcome to the window, and the exit texts of
// failed outcomes.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <variant>

#include "bridge/refresh_channel.hpp"

namespace {

using namespace tovenik::bridge;
using Status = RefreshReceiver::Status;

// Codes below 0x80000000 print in decimal; with the top bit set they print as 0x and eight
// lowercase hex digits, so 0x7fffffff gives 2147483647 while 0x80000000 stays 0x80000000.
TEST(ExitStatusText, DecimalUnlessBit31IsSet) {
    struct Case {
        std::uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0, "exit code: 0"},
        {1, "exit code: 1"},
        {0x7fffffff, "exit code: 2147483647"},
        {0x80000000, "exit code: 0x80000000"},
        {0xc0000005, "exit code: 0xc0000005"},
        {0xffffffff, "exit code: 0xffffffff"},
    };
    for (const Case& c : cases) EXPECT_EQ(exit_status_text(c.code), c.text) << c.code;
}

// try_receive has three answers: empty while a sender lives and nothing waits, ready when it moves
// the oldest outcome into its argument, disconnected once nothing waits and the sender is gone.
// Both sends succeed, so outcomes queue rather than overwrite each other.
TEST(RefreshChannel, TellsReadyEmptyAndDisconnectedApart) {
    auto [sender, receiver] = make_refresh_channel();
    RefreshOutcome outcome;
    EXPECT_EQ(receiver.try_receive(outcome), Status::empty);
    EXPECT_TRUE(sender.send(refresh_outcome::Failed{"first"}));
    EXPECT_TRUE(sender.send(refresh_outcome::TimedOut{}));
    {
        // Moving into a variable that dies at the brace destroys the channel's only live sender;
        // the moved-from one no longer counts.
        RefreshSender dropped = std::move(sender);
    }
    // What was sent is still taken, in order, after the sender has gone.
    ASSERT_EQ(receiver.try_receive(outcome), Status::ready);
    ASSERT_TRUE(std::holds_alternative<refresh_outcome::Failed>(outcome));
    EXPECT_EQ(std::get<refresh_outcome::Failed>(outcome).text, "first");
    ASSERT_EQ(receiver.try_receive(outcome), Status::ready);
    EXPECT_TRUE(std::holds_alternative<refresh_outcome::TimedOut>(outcome));
    // Disconnection shows only once the queue has been drained.
    EXPECT_EQ(receiver.try_receive(outcome), Status::disconnected);
}

TEST(RefreshChannel, SenderDroppedWithoutSendingDisconnects) {
    auto [sender, receiver] = make_refresh_channel();
    { RefreshSender dropped = std::move(sender); }
    RefreshOutcome outcome;
    EXPECT_EQ(receiver.try_receive(outcome), Status::disconnected);
}

TEST(RefreshChannel, SendToADroppedReceiverIsRefusedQuietly) {
    auto [sender, receiver] = make_refresh_channel();
    { RefreshReceiver dropped = std::move(receiver); }
    EXPECT_FALSE(sender.send(refresh_outcome::TimedOut{}));
}

// Move-assigning a receiver drops the end it replaces, so the first channel has no receiver and
// its sender is refused. Then the first sender replaces the second channel's own, leaving the
// channel read through first.receiver with no sender at all.
TEST(RefreshChannel, ReplacingAnEndDisconnectsTheOldChannel) {
    auto first = make_refresh_channel();
    auto second = make_refresh_channel();
    first.receiver = std::move(second.receiver);
    EXPECT_FALSE(first.sender.send(refresh_outcome::TimedOut{}));
    second.sender = std::move(first.sender);  // the second channel's own sender goes
    RefreshOutcome outcome;
    EXPECT_EQ(first.receiver.try_receive(outcome), Status::disconnected);
}

// The window's way: the refresh thread sends and drops its end while the window polls.
TEST(RefreshChannel, AnOutcomeFromAnotherThreadArrivesThenTheChannelDisconnects) {
    auto [sender, receiver] = make_refresh_channel();
    // The lambda owns the sender and is mutable so send can run on it; the sender dies with the
    // thread's lambda, which is gone once join returns, hence disconnected afterwards.
    std::thread refresh([sender = std::move(sender)]() mutable { sender.send(refresh_outcome::TimedOut{}); });
    RefreshOutcome outcome;
    Status status;
    while ((status = receiver.try_receive(outcome)) == Status::empty) std::this_thread::yield();
    // Ready, not disconnected, because the outcome was queued before the sender was dropped.
    EXPECT_EQ(status, Status::ready);
    EXPECT_TRUE(std::holds_alternative<refresh_outcome::TimedOut>(outcome));
    refresh.join();
    EXPECT_EQ(receiver.try_receive(outcome), Status::disconnected);
}

}  // namespace
