// The first half of a submit: the fingerprint and the decision taken from the ledger.
// The tests of the request itself are in submit_request_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/host_ledger.hpp"
#include "host/base64.hpp"
#include "host/fingerprint.hpp"
#include "host/submit.hpp"
#include "support/png_writer.hpp"
#include "support/submit_samples.hpp"

namespace {

using namespace tovenik;
using namespace tovenik::host;
using tovenik::test::label_png;
using tovenik::test::to_base64;
using tovenik::test::valid_request;
using Bytes = std::vector<std::uint8_t>;

// The exact message prepare_submit returns when copies is out of range;
// ValidatesBeforeLookingAtTheLedger compares it byte for byte, so a change to the wording in the
// submit code must be made here as well.
const std::string COPIES = "Copies must be between 1 and 10.";

// ---- what the ledger says ----

const std::string FINGERPRINT = std::string(64, 'a');

// Builds a record under "intent-1" whose digest defaults to FINGERPRINT, the digest the tests pass
// in. Its printer "Stored queue" and os_job_id "42" differ from anything in a request, so finding
// them in a duplicate answer shows the answer is read from the stored record.
JobRecord stored(std::string state, std::string sha = FINGERPRINT) {
    JobRecord record;
    record.intent_id = "intent-1";
    record.payload_sha256 = std::move(sha);
    record.state = std::move(state);
    record.printer = "Stored queue";
    record.os_job_id = "42";
    record.created_at_ms = 1000;
    record.updated_at_ms = 2000;
    return record;
}

// One row of the parameterised test: the record placed in the ledger and either the expected error
// code and message or, with an empty code, the expected duplicate JSON built from the record.
struct Existing {
    const char* name;
    JobRecord record;
    std::string_view code;  // empty: the duplicate result
    std::string message;
};
// gtest finds this overload when it prints a parameter, so failure output shows only the case name
// instead of the whole record.
void PrintTo(const Existing& c, std::ostream* os) { *os << c.name; }

// Each expected refusal message, compared exactly with the message of the error the lookup
// returns.
const std::string CONFLICT = "This print-attempt identifier was already used for different output.";
const std::string FAILED = "This attempt already failed. Use a deliberate reprint attempt with a new identifier.";
const std::string OPEN = "This attempt may already be in the operating-system queue. Use a deliberate reprint attempt "
                         "instead of resubmitting it.";
const std::string CORRUPT = "The stored print attempt has an invalid state.";

class ExistingAttemptTest : public ::testing::TestWithParam<Existing> {};

// The ledger also holds an unrelated FAILED record under "intent-0" and a nonzero updated_at_ms.
// The final comparison with the copy therefore shows the lookup touches neither that record nor
// the timestamp, for answers and errors alike.
TEST_P(ExistingAttemptTest, AnswersWithoutChangingTheLedger) {
    HostLedger ledger;
    ledger.updated_at_ms = 5;
    ledger.jobs["intent-1"] = GetParam().record;
    ledger.jobs["intent-0"] = stored("FAILED", std::string(64, 'b'));
    const HostLedger before = ledger;

    // The result is nested. The outer value is empty only when no record exists, as
    // NoRecordMeansANewAttempt shows. The inner value holds either the duplicate JSON or an error.
    auto answer = existing_attempt_answer(ledger, "intent-1", FINGERPRINT);
    ASSERT_TRUE(answer);
    if (GetParam().code.empty()) {
        ASSERT_TRUE(*answer) << answer->error().message;
        const JobRecord& r = GetParam().record;
        EXPECT_EQ(**answer, (nlohmann::json{{"duplicate", true}, {"intent_id", r.intent_id}, {"os_job_id", "42"},
                                            {"printer", "Stored queue"}, {"state", r.state}}));
        // Comparing the dumped text also fixes key order and formatting: nlohmann::json keeps
        // object keys sorted, so the text runs from "duplicate" to "state" in alphabetical order.
        EXPECT_EQ((*answer)->dump(),
                  R"({"duplicate":true,"intent_id":")" + r.intent_id + R"(","os_job_id":"42","printer":"Stored queue","state":")" +
                      r.state + R"("})");
    } else {
        ASSERT_FALSE(*answer);
        EXPECT_EQ(answer->error().code, GetParam().code);
        EXPECT_EQ(answer->error().message, GetParam().message);
    }
    EXPECT_EQ(ledger, before);
}

// States are matched exactly and in upper case: "submitted", "" and "PRINTED" all give
// STATE_CORRUPT. Digests are compared as plain strings, so 64 'A' characters do not match 64 'a'
// characters. The last lambda names each test after its row, so row names must be unique and valid
// gtest identifiers.
INSTANTIATE_TEST_SUITE_P(
    Records, ExistingAttemptTest,
    ::testing::Values(
        Existing{"SubmittedIsDuplicate", stored("SUBMITTED"), "", ""},
        Existing{"ObservedIsDuplicate", stored("OBSERVED"), "", ""},
        Existing{"CompletedIsDuplicate", stored("COMPLETED"), "", ""},
        Existing{"FailedIsRefused", stored("FAILED"), error_code::ATTEMPT_FAILED, FAILED},
        Existing{"UnknownIsOpen", stored("UNKNOWN"), error_code::UNKNOWN_OUTCOME, OPEN},
        Existing{"DispatchingIsOpen", stored("DISPATCHING"), error_code::UNKNOWN_OUTCOME, OPEN},
        Existing{"InventedStateIsCorrupt", stored("PRINTED"), error_code::STATE_CORRUPT, CORRUPT},
        Existing{"LowerCaseStateIsCorrupt", stored("submitted"), error_code::STATE_CORRUPT, CORRUPT},
        Existing{"EmptyStateIsCorrupt", stored(""), error_code::STATE_CORRUPT, CORRUPT},
        // The fingerprint decides first, whatever the state.
        Existing{"OtherOutputSubmitted", stored("SUBMITTED", std::string(64, 'b')), error_code::INTENT_CONFLICT, CONFLICT},
        Existing{"OtherOutputFailed", stored("FAILED", std::string(64, 'b')), error_code::INTENT_CONFLICT, CONFLICT},
        Existing{"OtherOutputDispatching", stored("DISPATCHING", std::string(64, 'b')), error_code::INTENT_CONFLICT, CONFLICT},
        Existing{"OtherOutputInventedState", stored("PRINTED", std::string(64, 'b')), error_code::INTENT_CONFLICT, CONFLICT},
        Existing{"UpperCaseDigestDiffers", stored("SUBMITTED", std::string(64, 'A')), error_code::INTENT_CONFLICT, CONFLICT},
        // The result copies the record's own members.
        Existing{"RecordUnderAnotherIntentId",
                 [] { JobRecord r = stored("SUBMITTED"); r.intent_id = "written-differently"; return r; }(), "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An id with no record, including any id in an empty ledger, gives an empty outer value, which the
// caller treats as a new attempt.
TEST(ExistingAttempt, NoRecordMeansANewAttempt) {
    HostLedger ledger;
    ledger.jobs["intent-1"] = stored("SUBMITTED");
    EXPECT_FALSE(existing_attempt_answer(ledger, "intent-2", FINGERPRINT));
    EXPECT_FALSE(existing_attempt_answer(ledger, "Intent-1", FINGERPRINT));  // keys compare byte for byte
    EXPECT_FALSE(existing_attempt_answer(HostLedger{}, "intent-1", FINGERPRINT));
}

// ---- the whole first half ----

std::string fingerprint_of(const SubmitRequest& request) {
    // Computes the fingerprint from the decoded PNG bytes together with printer, media, dpi and
    // copies; the title is not an input. The decode result is dereferenced and .value() is called
    // without checks, so a payload that fails here ends the test.
    auto png = decode_base64(request.payload.base64);
    return attempt_fingerprint(*png, request.printer, request.media, request.dpi, request.copies).value();
}

// A record under another intent must not stop a new attempt. The returned NewAttempt must carry
// the decoded PNG and the same fingerprint as fingerprint_of, including the changed media "4x6".
TEST(PrepareSubmit, GivesTheNewAttemptWithItsPngAndFingerprint) {
    HostLedger ledger;
    ledger.jobs["other"] = stored("SUBMITTED");
    SubmitRequest request = valid_request();
    request.media = "4x6";
    auto prepared = prepare_submit(ledger, request);
    ASSERT_TRUE(std::holds_alternative<NewAttempt>(prepared));
    const auto& attempt = std::get<NewAttempt>(prepared);
    EXPECT_EQ(attempt.png, label_png());
    EXPECT_EQ(attempt.fingerprint, fingerprint_of(request));
}

// The stored record under the same intent has a different digest and would give INTENT_CONFLICT if
// the ledger were consulted. Getting the copies message instead proves validation runs first.
TEST(PrepareSubmit, ValidatesBeforeLookingAtTheLedger) {
    HostLedger ledger;
    SubmitRequest request = valid_request();
    ledger.jobs[request.intent_id] = stored("SUBMITTED", std::string(64, 'b'));
    request.copies = 0;
    auto prepared = prepare_submit(ledger, request);
    ASSERT_TRUE(std::holds_alternative<SubmitAnswer>(prepared));
    EXPECT_EQ(std::get<SubmitAnswer>(prepared).error().message, COPIES);
}

// The stored record carries the real fingerprint of the first request. A repeat that differs only
// in title therefore matches and is a duplicate, while copies 2 changes the fingerprint and gives
// INTENT_CONFLICT.
TEST(PrepareSubmit, RepeatWithAnotherTitleIsADuplicateAndWithOtherCopiesAConflict) {
    HostLedger ledger;
    SubmitRequest first = valid_request();
    JobRecord record = stored("SUBMITTED", fingerprint_of(first));
    record.intent_id = first.intent_id;
    record.printer = first.printer;
    ledger.jobs[first.intent_id] = record;

    SubmitRequest retitled = first;
    retitled.title = "Another title";
    auto duplicate = prepare_submit(ledger, retitled);
    ASSERT_TRUE(std::holds_alternative<SubmitAnswer>(duplicate));
    ASSERT_TRUE(std::get<SubmitAnswer>(duplicate));
    // The intent id comes from valid_request, while "42" and the printer are the stored record's
    // own values.
    EXPECT_EQ(std::get<SubmitAnswer>(duplicate)->dump(),
              R"({"duplicate":true,"intent_id":"order-7:label_2.a","os_job_id":"42","printer":"Label queue","state":"SUBMITTED"})");

    SubmitRequest more_copies = first;
    more_copies.copies = 2;
    auto conflict = prepare_submit(ledger, more_copies);
    ASSERT_TRUE(std::holds_alternative<SubmitAnswer>(conflict));
    EXPECT_EQ(std::get<SubmitAnswer>(conflict).error().code, error_code::INTENT_CONFLICT);
}

// The unrelated COMPLETED record must stay as it was. The timestamp 1'700'000'000'123 is larger
// than 32 bits, so the exact comparisons also show it is stored without truncation.
TEST(RecordNewAttempt, StoresADispatchingRecordAndStampsTheLedger) {
    HostLedger ledger;
    ledger.updated_at_ms = 1;
    ledger.jobs["other"] = stored("COMPLETED");
    const SubmitRequest request = valid_request();
    record_new_attempt(ledger, request, FINGERPRINT, 1'700'000'000'123);

    EXPECT_EQ(ledger.updated_at_ms, 1'700'000'000'123u);
    ASSERT_EQ(ledger.jobs.size(), 2u);
    EXPECT_EQ(ledger.jobs.at("other"), stored("COMPLETED"));
    // os_job_id is left at its default, so the new DISPATCHING record must hold no OS job id yet.
    // Its created and updated times both equal the stamp passed in.
    JobRecord expected;
    expected.intent_id = request.intent_id;
    expected.payload_sha256 = FINGERPRINT;
    expected.state = "DISPATCHING";
    expected.printer = "Label queue";
    expected.created_at_ms = 1'700'000'000'123;
    expected.updated_at_ms = 1'700'000'000'123;
    EXPECT_EQ(ledger.jobs.at(request.intent_id), expected);
}

}  // namespace
