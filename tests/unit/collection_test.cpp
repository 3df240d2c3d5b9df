// What the status worker makes of the host's state files, however broken, and of the
// print queues the spooler lists.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "bridge/collection.hpp"
#include "common/host_ledger.hpp"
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

const std::string LEDGER_WARNING = "Recent job history could not be read: ";

// A host-written record as the host writes it, nine members.
std::string host_record(std::string_view intent_id, std::uint64_t updated_at_ms) {
    return R"({"intent_id":")" + std::string(intent_id) + R"(","payload_sha256":"ab","state":"COMPLETED",)"
           R"("printer":"Label","os_job_id":"4","created_at_ms":1,"updated_at_ms":)" +
           std::to_string(updated_at_ms) + R"(,"error_code":"","error_message":""})";
}

std::string ledger_with(std::string_view jobs, std::string_view schema = "1") {
    return R"({"schema":)" + std::string(schema) + R"(,"updated_at_ms":9,"jobs":{)" + std::string(jobs) + "}}";
}

class RecentJobsFromFile : public ::testing::Test {
protected:
    RecentJobs read(std::string_view ledger_text) {
        write_file(folder_.path() / tovenik::LEDGER_FILE, ledger_text);
        return read_recent_jobs(folder_.path());
    }
    TempFolder folder_;
};

std::vector<std::string> ids(const RecentJobs& recent) {
    std::vector<std::string> out;
    for (const JobRecord& job : recent.jobs) out.push_back(job.intent_id);
    return out;
}

TEST_F(RecentJobsFromFile, NoFolderOrNoFileIsNoHistoryAndNoWarning) {
    for (const auto& folder : {folder_.path() / "missing", folder_.path()}) {
        RecentJobs recent = read_recent_jobs(folder);
        EXPECT_TRUE(recent.jobs.empty());
        EXPECT_FALSE(recent.warning.has_value());
    }
}

TEST_F(RecentJobsFromFile, KeepsTheEightNewestAndTiesInKeyOrder) {
    // Keys out of order in the file; five records share the newest time.
    std::string jobs;
    const std::pair<const char*, std::uint64_t> records[] = {
        {"k09", 50}, {"k01", 90}, {"k05", 90}, {"k02", 10}, {"k07", 90}, {"k03", 70},
        {"k04", 90}, {"k08", 20}, {"k06", 90}, {"k10", 60}};
    for (const auto& [key, time] : records) jobs += (jobs.empty() ? "" : ",") + ("\"" + std::string(key) + "\":" + host_record(key, time));
    RecentJobs recent = read(ledger_with(jobs));
    EXPECT_FALSE(recent.warning.has_value()) << *recent.warning;
    EXPECT_EQ(ids(recent), (std::vector<std::string>{"k01", "k04", "k05", "k06", "k07", "k03", "k10", "k09"}));
    EXPECT_EQ(recent.jobs[0], (JobRecord{"k01", "COMPLETED", "Label", "4", 90, ""}));
}

TEST_F(RecentJobsFromFile, KeyOnlyOrdersAndARepeatedKeyKeepsItsLastRecord) {
    RecentJobs recent = read(ledger_with(R"("b":)" + host_record("own-b", 5) + R"(,"a":)" + host_record("first-a", 5) +
                                         R"(,"a":)" + host_record("last-a", 5)));
    EXPECT_EQ(ids(recent), (std::vector<std::string>{"last-a", "own-b"}));
}

TEST_F(RecentJobsFromFile, EscapedKeysOrderAndRepeatByTheirText) {
    // "\u0061" is "a": it repeats the key "a" and replaces its record; "\u0062" orders as "b".
    RecentJobs recent = read(ledger_with(R"("c":)" + host_record("c", 5) + R"(,"a":)" + host_record("first-a", 5) +
                                         R"(,"\u0062":)" + host_record("b", 5) + R"(,"\u0061":)" + host_record("last-a", 5)));
    EXPECT_EQ(ids(recent), (std::vector<std::string>{"last-a", "b", "c"}));
}

TEST_F(RecentJobsFromFile, AnotherSchemaIsReadLikeTheFirst) {
    EXPECT_EQ(ids(read(ledger_with(R"("a":)" + host_record("a", 1), "2"))), std::vector<std::string>{"a"});
}

TEST_F(RecentJobsFromFile, TheLedgerTheHostWritesReadsWhole) {
    tovenik::HostLedger ledger{1, 100, {}};
    for (int i = 0; i < 20; ++i) {
        std::string key = "intent-" + std::to_string(100 + i);
        ledger.jobs[key] = tovenik::JobRecord{key, std::string(64, 'a'), "SUBMITTED", "Q", std::to_string(i), 1,
                                              static_cast<std::uint64_t>(i), "", ""};
    }
    RecentJobs recent = read(tovenik::encode_ledger(ledger));
    ASSERT_EQ(recent.jobs.size(), 8u);
    EXPECT_EQ(recent.jobs.front(), (JobRecord{"intent-119", "SUBMITTED", "Q", "19", 19, ""}));
}

struct BrokenLedger {
    const char* name;
    std::string text;
    std::string warning;  // after "Recent job history could not be read: "; "" for no warning
};
void PrintTo(const BrokenLedger& c, std::ostream* os) { *os << c.name; }

class BrokenLedgers : public RecentJobsFromFile, public ::testing::WithParamInterface<BrokenLedger> {};

TEST_P(BrokenLedgers, GiveNoRecordsAndTheirWarning) {
    RecentJobs recent = read(GetParam().text);
    EXPECT_TRUE(recent.jobs.empty()) << "never a partial list";
    if (GetParam().warning.empty()) {
        EXPECT_FALSE(recent.warning.has_value()) << *recent.warning;
    } else {
        EXPECT_EQ(recent.warning, LEDGER_WARNING + GetParam().warning);
    }
}

const std::string GOOD_RECORD = R"("a":)" + host_record("a", 1);

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenLedgers,
    ::testing::Values(
        BrokenLedger{"WithoutJobs", R"({"schema":1,"updated_at_ms":3})", ""},
        BrokenLedger{"JobsNull", R"({"schema":1,"jobs":null})", "invalid type: null, expected a map at line 1 column 23"},
        BrokenLedger{"RecordWithoutUpdatedAt",
                     ledger_with(GOOD_RECORD + R"(,"b":{"intent_id":"b","state":"FAILED","printer":"p"})"),
                     "missing field `updated_at_ms` at line 1 column 259"},
        BrokenLedger{"WithoutSchema", R"({"jobs":{}})", "missing field `schema` at line 1 column 11"},
        BrokenLedger{"SchemaNegative", R"({"schema":-1,"jobs":{}})",
                     "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        BrokenLedger{"SchemaTooLarge", R"({"schema":4294967296})",
                     "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
        BrokenLedger{"Empty", "", "EOF while parsing a value at line 1 column 0"},
        BrokenLedger{"Truncated", ledger_with(GOOD_RECORD).substr(0, 120), "EOF while parsing a string at line 1 column 120"},
        BrokenLedger{"ByteOrderMark", "\xEF\xBB\xBF" + ledger_with(GOOD_RECORD), "expected value at line 1 column 1"},
        BrokenLedger{"NulInside", std::string(R"({"schema":1,)") + '\0' + R"("jobs":{}})", "key must be a string at line 1 column 13"},
        BrokenLedger{"DuplicateJobs", R"({"schema":1,"jobs":{},"jobs":{}})", "duplicate field `jobs` at line 1 column 29"},
        BrokenLedger{"RecordOfWrongType", ledger_with(R"("a":[])"), "invalid type: sequence, expected struct JobRecord at line 1 column 43"},
        BrokenLedger{"DeepNesting", R"({"schema":1,"x":)" + std::string(200'000, '[') + "}",
                     "recursion limit exceeded at line 1 column 143"}),
    [](const ::testing::TestParamInfo<BrokenLedger>& info) { return std::string(info.param.name); });

TEST_F(RecentJobsFromFile, HundredMegabytesOfJunkEndsInOneWarning) {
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
    EXPECT_TRUE(recent.warning->ends_with("(os error 5)")) << *recent.warning;
}

TEST(BridgeActivityFile, AbsentIsNone) {
    TempFolder folder;
    EXPECT_EQ(read_bridge_activity(folder.path()), std::nullopt);
}

TEST(WorkerQueues, SortedWithRepeatedNamesRemovedKeepingTheFirstListed) {
    FakeSpooler spooler;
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
    EXPECT_TRUE(spooler.open_handles.empty());
}

TEST(WorkerQueues, AFailedListingIsAWarningAndNoQueues) {
    FakeSpooler spooler;
    spooler.queues = {{L"a"}};
    spooler.listing_error = ERROR_INVALID_PARAMETER;
    ScopedSpooler installed(spooler);
    QueueList list = read_print_queues();
    EXPECT_TRUE(list.queues.empty());
    ASSERT_TRUE(list.warning.has_value());
    EXPECT_TRUE(list.warning->starts_with("Operating-system printer queues could not be read: ")) << *list.warning;
    EXPECT_TRUE(list.warning->ends_with(" (os error 87)")) << *list.warning;
}

}  // namespace
