// The clock, the ledger lock and the activity file.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <climits>
#include <ctime>

#include "common/bridge_activity.hpp"
#include "common/clock.hpp"
#include "common/os_error.hpp"
#include "common/state_folder.hpp"
#include "host/state.hpp"
#include "support/state_folder.hpp"

namespace {

using namespace tovenik;
using namespace tovenik::host;
using tovenik::now_unix_ms;
using tovenik::unix_ms_from_filetime;
using namespace std::chrono_literals;
using tovenik::os_error_description;
using tovenik::testing::lock_is_free_now;
using tovenik::testing::read_file;
using tovenik::testing::TempFolder;
using tovenik::testing::write_file;
namespace fs = std::filesystem;

// This is the FILETIME tick count that unix_ms_from_filetime maps to 0; as the cases show, each
// 10'000 ticks above it add one millisecond.
constexpr std::int64_t EPOCH = 116'444'736'000'000'000;

// Ticks below EPOCH, down to INT64_MIN, give 0 rather than a wrapped unsigned value. Division
// truncates: EPOCH + 9'999 is still 0, and EPOCH + 170'000'000'001'234'567 gives
// 17'000'000'000'123, with the remaining 4'567 ticks dropped.
TEST(UnixMsFromFiletime, CountsWholeMillisecondsSince1970AndZeroBefore) {
    struct Case {
        std::int64_t ticks;
        std::uint64_t ms;
    };
    // The expected value for INT64_MAX subtracts before converting, so building the expectation
    // itself cannot overflow.
    for (Case c : {Case{INT64_MIN, 0}, Case{-1, 0}, Case{0, 0}, Case{EPOCH - 1, 0}, Case{EPOCH, 0},
                   Case{EPOCH + 9'999, 0}, Case{EPOCH + 10'000, 1}, Case{EPOCH + 170'000'000'001'234'567, 17'000'000'000'123},
                   Case{INT64_MAX, static_cast<std::uint64_t>(INT64_MAX - EPOCH) / 10'000}}) {
        EXPECT_EQ(unix_ms_from_filetime(c.ticks), c.ms) << c.ticks;
    }
}

TEST(NowUnixMs, FollowsTheSystemClock) {
    // time() only has whole-second resolution, so now_unix_ms is allowed two seconds either side
    // of it.
    auto seconds = static_cast<std::uint64_t>(std::time(nullptr));
    std::uint64_t now = now_unix_ms();
    EXPECT_GE(now, (seconds - 2) * 1000);
    EXPECT_LE(now, (seconds + 2) * 1000);
}

TEST(BridgeStatus, WrittenIntoTheFolderAndFailuresDropped) {
    TempFolder temp;
    std::uint64_t before = now_unix_ms();
    write_bridge_status(temp.path());
    auto text = read_file(temp.path() / BRIDGE_STATUS_FILE);
    ASSERT_TRUE(text);
    // The stamp is the text after the last space. It must lie between clock readings taken around
    // the write, and the whole file must equal encode_bridge_activity of it.
    std::uint64_t stamped = std::stoull(text->substr(text->rfind(' ') + 1));
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, now_unix_ms());
    EXPECT_EQ(*text, encode_bridge_activity(stamped));

    // A folder in the way: nothing to report, nothing thrown.
    fs::remove(temp.path() / BRIDGE_STATUS_FILE);
    // A directory with the status file's name makes the write fail; the test passes only if
    // write_bridge_status returns without throwing and leaves the directory untouched.
    fs::create_directory(temp.path() / BRIDGE_STATUS_FILE);
    write_bridge_status(temp.path());
    EXPECT_TRUE(fs::is_directory(temp.path() / BRIDGE_STATUS_FILE));
}

using Clock = std::chrono::steady_clock;

TEST(LockState, SecondHolderIsBusyAfter750MsAndLockFollowsTheHandle) {
    TempFolder temp;
    {
        auto first = lock_state(temp.path());
        ASSERT_TRUE(first.has_value()) << first.error().message;
        // Taking the lock creates the lock file with no content.
        EXPECT_EQ(fs::file_size(temp.path() / LEDGER_LOCK_FILE), 0u);

        // Locks belong to handles, so a second handle in this process contends like another process.
        auto start = Clock::now();
        auto second = lock_state(temp.path());
        // The 749 ms floor shows the second call kept retrying before giving up; the 60 s ceiling
        // only catches a wait that never returns.
        auto waited = Clock::now() - start;
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error(),
                  (HelperError{error_code::BRIDGE_BUSY,
                               "Another print-helper request is still finishing. Check status again shortly."}));
        EXPECT_GE(waited, 749ms);
        EXPECT_LT(waited, 60s) << "the wait did not end";
    }
    // Dropping the first lock released it at once: another handle gets it at the first try.
    EXPECT_TRUE(lock_is_free_now(temp.path() / LEDGER_LOCK_FILE));
    // The lock returned here is a temporary, released at the end of the statement.
    EXPECT_TRUE(lock_state(temp.path()).has_value());
}

TEST(LockState, LockFileContentIsNeitherReadNorChanged) {
    TempFolder temp;
    write_file(temp.path() / LEDGER_LOCK_FILE, "someone else's bytes");
    ASSERT_TRUE(lock_state(temp.path()).has_value());
    EXPECT_EQ(read_file(temp.path() / LEDGER_LOCK_FILE), "someone else's bytes");
}

TEST(LockState, LockFileThatCannotBeOpenedIsStateUnavailable) {
    TempFolder temp;
    // A directory in place of the lock file makes the open fail with ERROR_ACCESS_DENIED, which
    // lock_state reports as STATE_UNAVAILABLE with the system description appended.
    fs::create_directory(temp.path() / LEDGER_LOCK_FILE);
    auto lock = lock_state(temp.path());
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error(), (HelperError{error_code::STATE_UNAVAILABLE,
                                         "Cannot open print-helper lock: " + os_error_description(ERROR_ACCESS_DENIED)}));
}

}  // namespace
