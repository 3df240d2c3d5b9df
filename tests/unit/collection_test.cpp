// What the status worker makes of the host's state files as it finds them on disk, and of
// the print queues the spooler lists. What it makes of the ledger's text is in
// recent_jobs_test.cpp.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "bridge/collection.hpp"
#include "common/state_folder.hpp"
#include "support/fake_spooler.hpp"
#include "support/state_folder.hpp"

namespace {

using namespace tovenik::bridge;
using tovenik::testing::FakeQueue;
using tovenik::testing::FakeSpooler;
using tovenik::testing::ScopedSpooler;
using tovenik::testing::TempFolder;
using tovenik::testing::write_file;

// The prefix that every ledger warning starts with, whatever the cause.
const std::string LEDGER_WARNING = "Recent job history could not be read: ";

class RecentJobsFromFile : public ::testing::Test {
protected:
    RecentJobs read(std::string_view ledger_text) {
        // The ledger is written into a fresh temporary folder before each read, so the cases do
        // not share files.
        write_file(folder_.path() / tovenik::LEDGER_FILE, ledger_text);
        return read_recent_jobs(folder_.path());
    }
    TempFolder folder_;
};

TEST_F(RecentJobsFromFile, NoFolderOrNoFileIsNoHistoryAndNoWarning) {
    // A folder that does not exist and an existing folder without a ledger are both treated as no
    // history yet.
    for (const auto& folder : {folder_.path() / "missing", folder_.path()}) {
        RecentJobs recent = read_recent_jobs(folder);
        EXPECT_TRUE(recent.jobs.empty());
        EXPECT_FALSE(recent.warning.has_value());
    }
}

TEST_F(RecentJobsFromFile, HundredMegabytesOfJunkEndsInOneWarning) {
    // 100 MiB of an unclosed string: the whole read fails with one parser message about the end of
    // the file, with no jobs and no partial history.
    std::string junk = R"({"schema":1,"pad":")" + std::string(100u << 20, 'x');  // never closed
    RecentJobs recent = read(junk);
    EXPECT_TRUE(recent.jobs.empty());
    ASSERT_TRUE(recent.warning.has_value());
    EXPECT_TRUE(recent.warning->starts_with(LEDGER_WARNING + "EOF while parsing a string at line 1 column "));
}

TEST_F(RecentJobsFromFile, AFolderInThePlaceOfTheFileIsAnOsWarning) {
    std::filesystem::create_directory(folder_.path() / tovenik::LEDGER_FILE);
    RecentJobs recent = read_recent_jobs(folder_.path());
    EXPECT_TRUE(recent.jobs.empty());
    ASSERT_TRUE(recent.warning.has_value());
    EXPECT_TRUE(recent.warning->starts_with(LEDGER_WARNING)) << *recent.warning;
    // Opening a folder as a file fails with access denied, which Windows reports as error 5, and
    // that code is kept at the end of the message.
    EXPECT_TRUE(recent.warning->ends_with("(os error 5)")) << *recent.warning;
}

TEST(BridgeActivityFile, AbsentIsNone) {
    TempFolder folder;
    EXPECT_EQ(read_bridge_activity(folder.path()), std::nullopt);
}

TEST(WorkerQueues, SortedWithRepeatedNamesRemovedKeepingTheFirstListed) {
    FakeSpooler spooler;
    // Names are compared case by case, so "Alpha" and "alpha" both stay, and the uppercase one
    // sorts first. The state comes from the status: 0x400 gives "printing", 0x1 "paused", 0x80
    // "offline" and 0 "idle". Paused and offline queues show as not enabled. The later "zeta"
    // entries are dropped, so the first one's 0x80 wins.
    spooler.queues = {{L"zeta", FakeQueue::Name::in_buffer, 0x80},
                      {L"Alpha", FakeQueue::Name::in_buffer, 0x400},
                      {L"zeta", FakeQueue::Name::in_buffer, 0},
                      {L"alpha", FakeQueue::Name::in_buffer, 0x1},
                      {L"zeta", FakeQueue::Name::in_buffer, 0x2},
                      {std::wstring(40'000, L'q'), FakeQueue::Name::in_buffer, 0}};
    ScopedSpooler installed(spooler);
    QueueList list = read_print_queues();
    EXPECT_FALSE(list.warning.has_value());
    EXPECT_EQ(list.queues, (std::vector<PrinterQueue>{{"Alpha", true, "printing"},
                                                      {"alpha", false, "paused"},
                                                      {std::string(40'000, 'q'), true, "idle"},
                                                      {"zeta", false, "offline"}}));
    // Every printer handle opened through the fake spooler must be closed again before
    // read_print_queues returns.
    EXPECT_TRUE(spooler.open_handles.empty());
}

TEST(WorkerQueues, ANameWithoutItsZeroLeavesOutOnlyThatQueue) {
    FakeSpooler spooler;
    // One name lacks its terminating zero at the end of the buffer. Only that queue is dropped,
    // the others stay sorted, and no warning is given.
    spooler.queues = {{L"zeta"}, {L"cut", FakeQueue::Name::unterminated_at_buffer_end}, {L"alpha"}};
    ScopedSpooler installed(spooler);
    QueueList list = read_print_queues();
    EXPECT_EQ(list.warning, std::nullopt);
    EXPECT_EQ(list.queues, (std::vector<PrinterQueue>{{"alpha", true, "idle"}, {"zeta", true, "idle"}}));
    EXPECT_TRUE(spooler.open_handles.empty());
}

TEST(WorkerQueues, AFailedListingIsAWarningAndNoQueues) {
    struct Case {
        std::optional<DWORD> error;
        std::string ending;
    };
    // A failure without a reason is never told with the success code.
    for (const Case& c : {Case{ERROR_INVALID_PARAMETER, " (os error 87)"}, Case{ERROR_SUCCESS, " (os error 1287)"}}) {
        FakeSpooler spooler;
        spooler.queues = {{L"a"}};
        spooler.listing_error = c.error;
        ScopedSpooler installed(spooler);
        QueueList list = read_print_queues();
        // A failed listing gives no queues at all, not part of a list.
        EXPECT_TRUE(list.queues.empty());
        ASSERT_TRUE(list.warning.has_value());
        EXPECT_TRUE(list.warning->starts_with("Operating-system printer queues could not be read: ")) << *list.warning;
        EXPECT_TRUE(list.warning->ends_with(c.ending)) << *list.warning;
    }
}

}  // namespace
