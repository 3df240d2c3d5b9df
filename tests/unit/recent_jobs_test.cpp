// What the status window makes of ledger.json text, however broken.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/recent_jobs.hpp"
#include "common/host_ledger.hpp"

namespace {

using namespace tovenik::bridge;

// A host-written record as the host writes it, nine members.
std::string host_record(std::string_view intent_id, std::uint64_t updated_at_ms) {
    // Only intent_id and updated_at_ms vary, so every record read back has state COMPLETED,
    // printer Label and os_job_id "4". Of the nine members, the reader's JobRecord keeps six:
    // payload_sha256, created_at_ms and error_message have no place in it.
    return R"({"intent_id":")" + std::string(intent_id) + R"(","payload_sha256":"ab","state":"COMPLETED",)"
           R"("printer":"Label","os_job_id":"4","created_at_ms":1,"updated_at_ms":)" +
           std::to_string(updated_at_ms) + R"(,"error_code":"","error_message":""})";
}

// Splices jobs, a comma-separated run of "key":record members, into the jobs map, and schema in as
// raw text so a test can set any number; ledger_with("", "2") gives
// {"schema":2,"updated_at_ms":9,"jobs":{}}.
std::string ledger_with(std::string_view jobs, std::string_view schema = "1") {
    return R"({"schema":)" + std::string(schema) + R"(,"updated_at_ms":9,"jobs":{)" + std::string(jobs) + "}}";
}

// The records of a text that must read.
std::vector<JobRecord> recent(std::string_view ledger_text) {
    // A text that fails to read becomes a non-fatal failure carrying the reader's error and yields
    // an empty list, so the test's own comparisons still run and fail instead of touching a
    // missing value.
    auto jobs = recent_jobs_from_text(ledger_text);
    if (!jobs) {
        ADD_FAILURE() << jobs.error().text();
        return {};
    }
    return std::move(*jobs);
}

std::vector<std::string> ids(const std::vector<JobRecord>& jobs) {
    std::vector<std::string> out;
    for (const JobRecord& job : jobs) out.push_back(job.intent_id);
    return out;
}

// Traced: the five records at 90 come first in key order k01, k04, k05, k06, k07, then k03 (70),
// k10 (60) and k09 (50); k08 (20) and k02 (10) fall outside the eight.
TEST(RecentJobsFromText, KeepsTheEightNewestAndTiesInKeyOrder) {
    // Keys out of order in the file; five records share the newest time.
    std::string jobs;
    const std::pair<const char*, std::uint64_t> records[] = {
        {"k09", 50}, {"k01", 90}, {"k05", 90}, {"k02", 10}, {"k07", 90}, {"k03", 70},
        {"k04", 90}, {"k08", 20}, {"k06", 90}, {"k10", 60}};
    // The separator goes before every member but the first, which keeps the jobs object valid.
    for (const auto& [key, time] : records) jobs += (jobs.empty() ? "" : ",") + ("\"" + std::string(key) + "\":" + host_record(key, time));
    std::vector<JobRecord> newest = recent(ledger_with(jobs));
    EXPECT_EQ(ids(newest), (std::vector<std::string>{"k01", "k04", "k05", "k06", "k07", "k03", "k10", "k09"}));
    // Stops here if the list came back empty, before newest[0] is read.
    ASSERT_FALSE(newest.empty());
    EXPECT_EQ(newest[0], (JobRecord{"k01", "COMPLETED", "Label", "4", 90, ""}));
}

// All three records share time 5, so only key order and repetition decide; the second "a" member
// replaces the first, whose intent_id never appears.
TEST(RecentJobsFromText, KeyOnlyOrdersAndARepeatedKeyKeepsItsLastRecord) {
    std::vector<JobRecord> newest = recent(ledger_with(R"("b":)" + host_record("own-b", 5) + R"(,"a":)" +
                                                       host_record("first-a", 5) + R"(,"a":)" + host_record("last-a", 5)));
    EXPECT_EQ(ids(newest), (std::vector<std::string>{"last-a", "own-b"}));
}

TEST(RecentJobsFromText, EscapedKeysOrderAndRepeatByTheirText) {
    // "\u0061" is "a": it repeats the key "a" and replaces its record; "\u0062" orders as "b".
    std::vector<JobRecord> newest =
        recent(ledger_with(R"("c":)" + host_record("c", 5) + R"(,"a":)" + host_record("first-a", 5) + R"(,"\u0062":)" +
                           host_record("b", 5) + R"(,"\u0061":)" + host_record("last-a", 5)));
    EXPECT_EQ(ids(newest), (std::vector<std::string>{"last-a", "b", "c"}));
}

TEST(RecentJobsFromText, AnotherSchemaIsReadLikeTheFirst) {
    // A schema of 2 reads like 1; the broken texts below show schema is only required to be
    // present and to fit a u32.
    EXPECT_EQ(ids(recent(ledger_with(R"("a":)" + host_record("a", 1), "2"))), std::vector<std::string>{"a"});
}

// Twenty records with updated_at_ms 0 to 19 under keys intent-100 to intent-119, written by the
// host's own encoder: only intent-119 down to intent-112 survive, newest first, and the
// 64-character payload hash never reaches the result.
TEST(RecentJobsFromText, TheLedgerTheHostWritesReadsWhole) {
    tovenik::HostLedger ledger{1, 100, {}};
    for (int i = 0; i < 20; ++i) {
        std::string key = "intent-" + std::to_string(100 + i);
        ledger.jobs[key] = tovenik::JobRecord{key, std::string(64, 'a'), "SUBMITTED", "Q", std::to_string(i), 1,
                                              static_cast<std::uint64_t>(i), "", ""};
    }
    std::vector<JobRecord> newest = recent(tovenik::encode_ledger(ledger));
    ASSERT_EQ(newest.size(), 8u);
    EXPECT_EQ(newest.front(), (JobRecord{"intent-119", "SUBMITTED", "Q", "19", 19, ""}));
}

// One text for the parameterised test; name becomes the test's name through PrintTo and the name
// generator at the end of the instantiation.
struct BrokenLedger {
    const char* name;
    std::string text;
    std::string error;  // "" when the text reads
};
void PrintTo(const BrokenLedger& c, std::ostream* os) { *os << c.name; }

class BrokenLedgers : public ::testing::TestWithParam<BrokenLedger> {};

// Each text either reads to an empty list or fails with exactly the expected error text; a text
// that fails never also yields records.
TEST_P(BrokenLedgers, GiveNoRecordsAndTheirError) {
    auto jobs = recent_jobs_from_text(GetParam().text);
    if (GetParam().error.empty()) {
        ASSERT_TRUE(jobs.has_value()) << jobs.error().text();
        EXPECT_TRUE(jobs->empty());
    } else {
        ASSERT_FALSE(jobs.has_value()) << "never a partial list";
        EXPECT_EQ(jobs.error().text(), GetParam().error);
    }
}

// One valid member, so the cases built on it fail only on what they add or cut.
const std::string GOOD_RECORD = R"("a":)" + host_record("a", 1);

// Columns count characters from 1: in JobsNull the 23rd is the last letter of null, in
// WithoutSchema the 11th is the closing brace where the missing field is noticed, and in
// DeepNesting column 143 is the 127th bracket after the 16-character prefix, so reading stops long
// before the 200,000. A leading byte order mark is refused at its first byte, not skipped.
INSTANTIATE_TEST_SUITE_P(
    Texts, BrokenLedgers,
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

}  // namespace
