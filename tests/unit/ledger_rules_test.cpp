// What the host makes of its ledger in memory: the reader rules, reconciliation and
// retention.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/host_ledger.hpp"
#include "host/ledger_rules.hpp"
#include "support/ledger_texts.hpp"

namespace {

using namespace tovenik;
using namespace tovenik::host;
using namespace tovenik::testing::ledger_texts;

// ---------------------------------------------------------------------------------------
// Reader rules

struct ReaderCase {
    // Becomes the test's name through the generator that ends the instantiation, so each must be
    // unique and use only letters, digits and underscores, as gtest requires of parameter names.
    const char* name;
    // Judged exactly as written: leading white space, a byte-order mark and trailing text are all
    // part of what the reader sees.
    std::string text;
    // Otherwise one of CORRUPT or VERSION below, which also selects the message the test expects.
    std::string_view code;  // "" when the text reads
};
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class LedgerReaderRules : public ::testing::TestWithParam<ReaderCase> {};

// Accepted texts need only read. Refused ones must carry the expected code and a message fixed by
// the code alone: STATE_VERSION gets the incompatible-version text, and every other code gets the
// unreadable text.
TEST_P(LedgerReaderRules, AcceptOrRefuseWithTheRightError) {
    auto ledger = parse_ledger(GetParam().text);
    if (GetParam().code.empty()) {
        // The streamed message is built only when the expectation fails, so error() is reached
        // only for a refused text.
        EXPECT_TRUE(ledger.has_value()) << ledger.error().message;
        return;
    }
    ASSERT_FALSE(ledger.has_value());
    EXPECT_EQ(ledger.error().code, GetParam().code);
    EXPECT_EQ(ledger.error().message, GetParam().code == error_code::STATE_VERSION
                                          ? "The print-helper state was created by an incompatible version."
                                          : "The print-helper ledger is unreadable.");
}

const std::string_view CORRUPT = error_code::STATE_CORRUPT;
const std::string_view VERSION = error_code::STATE_VERSION;

// Balanced empty arrays, levels deep: nested(3) is "[[[]]]" and nested(0) is empty. As an unknown
// member's value, 126 levels must read and 127 must be refused, which pins where the reader's
// depth limit falls.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Boundaries in the table: schema 4294967295 is a version error but 4294967296 is corrupt, and
// updated_at_ms 18446744073709551615 reads but one more is corrupt, so schema must fit 32 bits and
// times 64. Schema 2 with a malformed record is corrupt, so structural checks win over the version
// check. Known integers written as -0, with a leading zero, a fraction or an exponent are refused,
// while unknown members may hold any valid JSON number.
INSTANTIATE_TEST_SUITE_P(
    Texts, LedgerReaderRules,
    ::testing::Values(
        ReaderCase{"Minimal", ledger_json(""), ""},
        ReaderCase{"AnyMemberOrderAndWhiteSpace",
                   " \t\r\n{\"jobs\":{},\"updated_at_ms\":18446744073709551615,\"schema\":1} \t\r\n", ""},
        ReaderCase{"UnknownMembersOfEveryKind",
                   ledger_json(R"("a":)" + record_json(R"(,"x":null,"y":{"z":[1,-0,1.5,{"state":null}]},"w":-1)"),
                               R"(,"n":null,"o":{"schema":"x","jobs":[]},"f":1e5,"s":"t")"),
                   ""},
        ReaderCase{"RepeatedJobKey", ledger_json(R"("a":)" + record_json("") + R"(,"a":)" + record_json("")), ""},
        ReaderCase{"DeepestUnknownValue", ledger_json("", R"(,"x":)" + nested(126)), ""},
        // Valid JSON whatever the number's size: an unknown member is skipped, not converted.
        ReaderCase{"UnknownNumbersBeyondDoubleRange",
                   ledger_json("", R"(,"x":[1e400,-1e400,)" + std::string(400, '9') + "]"), ""},
        ReaderCase{"Utf8AtEveryBoundary",
                   ledger_json("\"a\":" + record_json(",\"error_message\":\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF"
                                                       "\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"")),
                   ""},
        ReaderCase{"SchemaTwo", R"({"schema":2,"updated_at_ms":7,"jobs":{}})", VERSION},
        ReaderCase{"SchemaZero", R"({"schema":0,"updated_at_ms":7,"jobs":{}})", VERSION},
        ReaderCase{"SchemaLargest", R"({"schema":4294967295,"updated_at_ms":7,"jobs":{}})", VERSION},
        ReaderCase{"SchemaTwoButCorrupt", R"({"schema":2,"updated_at_ms":7,"jobs":{"a":{}}})", CORRUPT},
        ReaderCase{"Empty", "", CORRUPT},
        ReaderCase{"WhiteSpaceOnly", " \n", CORRUPT},
        ReaderCase{"ByteOrderMark", "\xEF\xBB\xBF" + ledger_json(""), CORRUPT},
        ReaderCase{"TextAfterValue", ledger_json("") + " x", CORRUPT},
        ReaderCase{"SecondValue", ledger_json("") + ledger_json(""), CORRUPT},
        ReaderCase{"NotAnObject", "null", CORRUPT},
        ReaderCase{"ArrayForm", R"([1,7,{}])", CORRUPT},
        ReaderCase{"Truncated", ledger_json("").substr(0, 20), CORRUPT},
        ReaderCase{"MissingSchema", R"({"updated_at_ms":7,"jobs":{}})", CORRUPT},
        ReaderCase{"MissingUpdatedAt", R"({"schema":1,"jobs":{}})", CORRUPT},
        ReaderCase{"MissingJobs", R"({"schema":1,"updated_at_ms":7})", CORRUPT},
        ReaderCase{"RepeatedSchema", R"({"schema":1,"schema":1,"updated_at_ms":7,"jobs":{}})", CORRUPT},
        ReaderCase{"RepeatedJobs", R"({"schema":1,"updated_at_ms":7,"jobs":{},"jobs":{}})", CORRUPT},
        ReaderCase{"SchemaTooLarge", R"({"schema":4294967296,"updated_at_ms":7,"jobs":{}})", CORRUPT},
        ReaderCase{"SchemaNull", R"({"schema":null,"updated_at_ms":7,"jobs":{}})", CORRUPT},
        ReaderCase{"SchemaString", R"({"schema":"1","updated_at_ms":7,"jobs":{}})", CORRUPT},
        ReaderCase{"SchemaFraction", R"({"schema":1.0,"updated_at_ms":7,"jobs":{}})", CORRUPT},
        ReaderCase{"SchemaExponent", R"({"schema":1e0,"updated_at_ms":7,"jobs":{}})", CORRUPT},
        ReaderCase{"UpdatedAtTooLarge", R"({"schema":1,"updated_at_ms":18446744073709551616,"jobs":{}})", CORRUPT},
        ReaderCase{"UpdatedAtMinusZero", R"({"schema":1,"updated_at_ms":-0,"jobs":{}})", CORRUPT},
        ReaderCase{"JobsArray", R"({"schema":1,"updated_at_ms":7,"jobs":[]})", CORRUPT},
        ReaderCase{"JobsNull", R"({"schema":1,"updated_at_ms":7,"jobs":null})", CORRUPT},
        ReaderCase{"RecordNotObject", ledger_json(R"("a":"x")"), CORRUPT},
        ReaderCase{"RecordArrayForm", ledger_json(R"("a":["a","s","SUBMITTED","p","",1,2,"",""])"), CORRUPT},
        ReaderCase{"RecordMissingPrinter",
                   ledger_json(R"("a":{"intent_id":"a","payload_sha256":"s","state":"S","created_at_ms":1,)"
                               R"("updated_at_ms":2})"),
                   CORRUPT},
        ReaderCase{"RecordMissingCreatedAt",
                   ledger_json(R"("a":{"intent_id":"a","payload_sha256":"s","state":"S","printer":"p",)"
                               R"("updated_at_ms":2})"),
                   CORRUPT},
        ReaderCase{"RecordRepeatedState", ledger_json(R"("a":)" + record_json(R"(,"state":"UNKNOWN")")), CORRUPT},
        ReaderCase{"RecordRepeatedOptional",
                   ledger_json(R"("a":)" + record_json(R"(,"error_code":"","error_code":"")")), CORRUPT},
        ReaderCase{"ErrorCodeNull", ledger_json(R"("a":)" + record_json(R"(,"error_code":null)")), CORRUPT},
        ReaderCase{"OsJobIdNumber", ledger_json(R"("a":)" + record_json(R"(,"os_job_id":12)")), CORRUPT},
        ReaderCase{"CreatedAtMinusZero",
                   ledger_json(R"("a":{"intent_id":"a","payload_sha256":"s","state":"S","printer":"p",)"
                               R"("created_at_ms":-0,"updated_at_ms":2})"),
                   CORRUPT},
        ReaderCase{"CreatedAtNegative",
                   ledger_json(R"("a":{"intent_id":"a","payload_sha256":"s","state":"S","printer":"p",)"
                               R"("created_at_ms":-1,"updated_at_ms":2})"),
                   CORRUPT},
        ReaderCase{"CreatedAtString",
                   ledger_json(R"("a":{"intent_id":"a","payload_sha256":"s","state":"S","printer":"p",)"
                               R"("created_at_ms":"1","updated_at_ms":2})"),
                   CORRUPT},
        ReaderCase{"IntentIdNumber",
                   ledger_json(R"("a":{"intent_id":1,"payload_sha256":"s","state":"S","printer":"p",)"
                               R"("created_at_ms":1,"updated_at_ms":2})"),
                   CORRUPT},
        ReaderCase{"InvalidUtf8", ledger_json("\"a\":" + record_json(",\"error_message\":\"\xC3\x28\"")), CORRUPT},
        ReaderCase{"OverlongUtf8", ledger_json("\"a\":" + record_json(",\"error_message\":\"\xE0\x80\xAF\"")), CORRUPT},
        ReaderCase{"SurrogateInUtf8", ledger_json("\"a\":" + record_json(",\"error_message\":\"\xED\xA0\x80\"")),
                   CORRUPT},
        ReaderCase{"Utf8BeyondU10FFFF", ledger_json("\"a\":" + record_json(",\"error_message\":\"\xF4\x90\x80\x80\"")),
                   CORRUPT},
        ReaderCase{"InvalidUtf8InUnknownMember", ledger_json("", ",\"x\":[\"\xC3\x28\"]"), CORRUPT},
        ReaderCase{"InvalidUtf8InKey", ledger_json("\"\xFF\":" + record_json("")), CORRUPT},
        ReaderCase{"LoneLowSurrogate", ledger_json(R"("a":)" + record_json(R"(,"error_message":"\udc00")")), CORRUPT},
        ReaderCase{"HighSurrogateWithoutLow",
                   ledger_json(R"("a":)" + record_json(R"(,"error_message":"\ud800\u0041")")), CORRUPT},
        ReaderCase{"UnknownEscape", ledger_json(R"("a":)" + record_json(R"(,"error_message":"\x41")")), CORRUPT},
        ReaderCase{"LeadingZeroInUnknownNumber", ledger_json("", R"(,"x":01)"), CORRUPT},
        ReaderCase{"FractionWithoutDigits", ledger_json("", R"(,"x":1.)"), CORRUPT},
        ReaderCase{"SchemaLeadingZero", R"({"schema":01,"updated_at_ms":7,"jobs":{}})", CORRUPT},
        ReaderCase{"UnpairedSurrogate", ledger_json(R"("a":)" + record_json(R"(,"error_message":"\ud800")")),
                   CORRUPT},
        ReaderCase{"RawControlCharacter", ledger_json("\"a\":" + record_json(",\"error_message\":\"\x01\"")), CORRUPT},
        ReaderCase{"TooDeepUnknownValue", ledger_json("", R"(,"x":)" + nested(127)), CORRUPT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LedgerReader, ReadsRecordsAsStoredWithOptionalTextsEmptyAndTheLaterOfRepeatedKeys) {
    auto ledger = parse_ledger(
        R"({"jobs":{"z":{"updated_at_ms":9,"created_at_ms":3,"printer":"Q \"1\"","state":"Weird","payload_sha256":"x",)"
        R"("intent_id":"other","extra":[1]},"b":{"intent_id":"b","payload_sha256":"s","state":"SUBMITTED",)"
        R"("printer":"p","os_job_id":"4","created_at_ms":1,"updated_at_ms":2,"error_code":"E","error_message":"m"},)"
        R"("z":{"intent_id":"z","payload_sha256":"y","state":"FAILED","printer":"\u00e9\n","created_at_ms":5,)"
        R"("updated_at_ms":18446744073709551615}},"updated_at_ms":77,"schema":1})");
    ASSERT_TRUE(ledger.has_value()) << ledger.error().message;
    HostLedger expected{1, 77, {}};
    // JobRecord fields in order: intent_id, payload_sha256, state, printer, os_job_id,
    // created_at_ms, updated_at_ms, error_code, error_message.
    expected.jobs["b"] = JobRecord{"b", "s", "SUBMITTED", "p", "4", 1, 2, "E", "m"};
    expected.jobs["z"] = JobRecord{"z", "y", "FAILED", "\xC3\xA9\n", "", 5, 18446744073709551615u, "", ""};
    EXPECT_EQ(*ledger, expected);
}

// The map key "key" and the record's intent_id "a" (record_json's default) are kept as they are;
// the reader does not require them to match.
TEST(LedgerReader, KeepsRecordsWhoseKeyDiffersFromTheirIntentId) {
    auto ledger = parse_ledger(ledger_json(R"("key":)" + record_json("")));
    ASSERT_TRUE(ledger.has_value());
    ASSERT_EQ(ledger->jobs.count("key"), 1u);
    EXPECT_EQ(ledger->jobs.at("key").intent_id, "a");
}

// About 50 MB of records, and a nesting far past the depth limit.
TEST(LedgerReader, ReadsAHugeLedgerWithoutTrouble) {
    // 20,000 records with this 2,400-byte message make 48 MB of messages alone, so the whole text
    // passes the 50 MB asserted below.
    const std::string message(2'400, 'm');
    std::string jobs;
    jobs.reserve(52'000'000);
    for (int i = 0; i < 20'000; ++i) {
        if (i > 0) jobs += ',';
        std::string key = "intent-" + std::to_string(100'000 + i);
        jobs += '"' + key + "\":" + record_json(R"(,"error_message":")" + message + '"');
    }
    std::string text = ledger_json(jobs);
    ASSERT_GT(text.size(), 50u * 1000 * 1000);
    auto read = parse_ledger(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->jobs.size(), 20'000u);
    EXPECT_EQ(read->jobs.at("intent-119999").error_message, message);

    // Fifty million opening brackets that never close: the text is unreadable both for its depth
    // and for its missing ends, and reading must return STATE_CORRUPT.
    std::string deep = ledger_json("", R"(,"x":)" + std::string(50'000'000, '['));
    EXPECT_EQ(parse_ledger(deep).error().code, error_code::STATE_CORRUPT);
}

// Keys in any order, repeated anywhere: the same records as a std::map filled in file order.
TEST(LedgerReader, KeysOutOfOrderAndRepeatedReadLikeAMapFilledInFileOrder) {
    // The reference model: a std::map assigned in file order keeps the last value per key and
    // iterates in key order.
    std::map<std::string, std::string> expected;  // key -> state
    std::string jobs;
    unsigned seed = 12345;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1103515245 + 12345;
        // >> binds tighter than &, so this is (seed >> 16) & 127: keys k0 to k127. With 400 draws
        // over at most 128 keys, many keys repeat in scattered order.
        std::string key = "k" + std::to_string(seed >> 16 & 127);
        // Unique per draw, S0 to S399, so the value left for a key shows which occurrence won.
        std::string state = "S" + std::to_string(i);
        expected[key] = state;
        if (!jobs.empty()) jobs += ',';
        jobs += '"' + key + "\":" + record_json(R"(,"error_code":")" + state + '"');
    }
    auto read = parse_ledger(ledger_json(jobs));
    ASSERT_TRUE(read.has_value());
    std::vector<std::pair<std::string, std::string>> got;
    // Collected in the reader's iteration order, so the comparison also requires sorted keys.
    for (const auto& [key, r] : read->jobs) got.emplace_back(key.str(), r.error_code.str());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>(expected.begin(), expected.end())));
}

// ---------------------------------------------------------------------------------------
// Reconciliation and retention

constexpr std::uint64_t NOW = 10'000'000'000;
// Unsigned, so NOW must exceed LEDGER_RETENTION_MS or this wraps. A record timed exactly at CUTOFF
// is the oldest that retention keeps.
constexpr std::uint64_t CUTOFF = NOW - LEDGER_RETENTION_MS;

// Only the exact upper-case DISPATCHING changes; "dispatching" is another state text and stays.
// The changed record keeps printer P, os_job_id 77 and created 111, and gets UNKNOWN,
// updated_at_ms NOW and the HOST_RESTARTED error. The ledger's own updated_at_ms stays 1. A second
// call finds nothing to change, returns false and leaves even the timestamps alone.
TEST(ReconcileDispatching, TurnsOnlyDispatchingIntoUnknownAndKeepsTheRest) {
    HostLedger ledger{1, 1, {}};
    ledger.jobs["a"] = JobRecord{"a", SHA, "DISPATCHING", "P", "77", 111, 222, "", ""};
    ledger.jobs["b"] = record("b", "dispatching", 5);
    ledger.jobs["c"] = record("c", "SUBMITTED", 5);
    HostLedger before = ledger;

    EXPECT_TRUE(reconcile_dispatching(ledger, NOW));
    EXPECT_EQ(ledger.jobs["a"], (JobRecord{"a", SHA, "UNKNOWN", "P", "77", 111, NOW, "HOST_RESTARTED",
                                           "The helper restarted before the operating system acknowledged this job."}));
    EXPECT_EQ(ledger.jobs["b"], before.jobs["b"]);
    EXPECT_EQ(ledger.jobs["c"], before.jobs["c"]);
    EXPECT_EQ(ledger.updated_at_ms, 1u);

    HostLedger settled = ledger;
    EXPECT_FALSE(reconcile_dispatching(ledger, NOW + 5));
    EXPECT_EQ(ledger, settled);
}

// A record at CUTOFF stays and one at CUTOFF - 1 goes. A DISPATCHING record at time 0 stays
// whatever its age, and a time after NOW also stays. The result tells whether anything was
// removed, so the second pass returns false.
TEST(ApplyRetention, CutoffIsInclusiveAndDispatchingNeverAges) {
    HostLedger ledger{1, 1, {}};
    ledger.jobs["at-cutoff"] = record("at-cutoff", "COMPLETED", CUTOFF);
    ledger.jobs["older"] = record("older", "COMPLETED", CUTOFF - 1);
    ledger.jobs["ancient-dispatching"] = record("ancient-dispatching", "DISPATCHING", 0);
    ledger.jobs["fresh"] = record("fresh", "FAILED", NOW + 1000);

    EXPECT_TRUE(apply_retention(ledger, NOW));
    std::vector<std::string> kept;
    for (const auto& [key, r] : ledger.jobs) kept.push_back(key.str());
    EXPECT_EQ(kept, (std::vector<std::string>{"ancient-dispatching", "at-cutoff", "fresh"}));
    EXPECT_FALSE(apply_retention(ledger, NOW));
}

// A record at 0 stays at now = LEDGER_RETENTION_MS - 1. At now = LEDGER_RETENTION_MS the cutoff is
// 0 and, being inclusive, still keeps it. At one more the cutoff is 1 and the record goes.
TEST(ApplyRetention, NothingAgesOutBeforeThirtyDaysAfter1970) {
    HostLedger ledger{1, 1, {}};
    ledger.jobs["zero"] = record("zero", "COMPLETED", 0);
    EXPECT_FALSE(apply_retention(ledger, LEDGER_RETENTION_MS - 1));
    EXPECT_FALSE(apply_retention(ledger, LEDGER_RETENTION_MS));
    EXPECT_TRUE(apply_retention(ledger, LEDGER_RETENTION_MS + 1));
}

// Zero-pads to five digits, so numbered(7) is "k00007" and key order matches numeric order for
// every i used here.
std::string numbered(int i) {
    std::string digits = std::to_string(i);
    return "k" + std::string(5 - digits.size(), '0') + digits;
}

// 5,000 numbered records, three old ones and one DISPATCHING make 5,004, all inside the retention
// window, so only the cap removes anything. The DISPATCHING record counts toward
// LEDGER_MAX_RECORDS but cannot go, so four others are removed: first all three at NOW - 100
// whatever their state, then numbered(0), the smallest key at the next-oldest time.
TEST(ApplyRetention, KeepsTheNewest5000OldestFirstAndEqualTimesInKeyOrder) {
    HostLedger ledger{1, 1, {}};
    // i % 7 cycles times from NOW - 10 to NOW - 4, so numbered(0), numbered(7), numbered(14) and
    // so on share the oldest of them.
    for (int i = 0; i < 5000; ++i) ledger.jobs[numbered(i)] = record(numbered(i), "COMPLETED", NOW - 10 + i % 7);
    // Three records share the oldest time; the two with the smallest keys go.
    ledger.jobs["m-old-2"] = record("m-old-2", "COMPLETED", NOW - 100);
    ledger.jobs["m-old-1"] = record("m-old-1", "SUBMITTED", NOW - 100);
    ledger.jobs["z-old-3"] = record("z-old-3", "UNKNOWN", NOW - 100);
    // Older still, but never removed while dispatching.
    ledger.jobs["a-dispatching"] = record("a-dispatching", "DISPATCHING", NOW - 1000);

    EXPECT_TRUE(apply_retention(ledger, NOW));
    EXPECT_EQ(ledger.jobs.size(), LEDGER_MAX_RECORDS);
    EXPECT_EQ(ledger.jobs.count("a-dispatching"), 1u);
    EXPECT_EQ(ledger.jobs.count("m-old-1"), 0u);
    EXPECT_EQ(ledger.jobs.count("m-old-2"), 0u);
    EXPECT_EQ(ledger.jobs.count("z-old-3"), 0u);
    // The fourth removal is the smallest key among the next-oldest time.
    EXPECT_EQ(ledger.jobs.count(numbered(0)), 0u);
    EXPECT_EQ(ledger.jobs.count(numbered(7)), 1u);
}

// 5,001 DISPATCHING records already exceed the cap and none may be removed. The one removable
// record goes even though its time, NOW, is the newest, and the ledger stays above
// LEDGER_MAX_RECORDS.
TEST(ApplyRetention, OnlyDispatchingRecordsBeyondTheCapAllStay) {
    HostLedger ledger{1, 1, {}};
    for (int i = 0; i < 5001; ++i) ledger.jobs[numbered(i)] = record(numbered(i), "DISPATCHING", 5);
    ledger.jobs["x"] = record("x", "COMPLETED", NOW);
    EXPECT_TRUE(apply_retention(ledger, NOW));
    EXPECT_EQ(ledger.jobs.size(), 5001u);
    EXPECT_EQ(ledger.jobs.count("x"), 0u);
}

// Reconciliation turns the record into UNKNOWN with updated_at_ms NOW, so retention keeps it. The
// ledger stamp is set on every call: the second call changes no record and returns false, yet
// still stamps NOW + 1.
TEST(RefreshLedger, ReconcilesBeforeAgingAndStampsNow) {
    HostLedger ledger{1, 1, {}};
    // Older than 30 days, but still dispatching: it becomes UNKNOWN now and stays.
    ledger.jobs["d"] = record("d", "DISPATCHING", 5);
    EXPECT_TRUE(refresh_ledger(ledger, NOW));
    EXPECT_EQ(ledger.updated_at_ms, NOW);
    EXPECT_EQ(ledger.jobs.at("d").state, "UNKNOWN");
    EXPECT_EQ(ledger.jobs.at("d").updated_at_ms, NOW);

    EXPECT_FALSE(refresh_ledger(ledger, NOW + 1));
    EXPECT_EQ(ledger.updated_at_ms, NOW + 1);
}

}  // namespace
