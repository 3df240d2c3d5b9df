// get_job through the spooler seam: the job-status mapping, the job number text, and every
// transition of the stored attempt, saved only when it changes.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/host_ledger.hpp"
#include "common/state_folder.hpp"
#include "host/get_job.hpp"
#include "host/ledger.hpp"
#include "host/state.hpp"
#include "support/fake_spooler.hpp"
#include "support/state_folder.hpp"

namespace {

using namespace tovenik;
using namespace tovenik::host;
using tovenik::testing::FakeSpooler;
using tovenik::testing::ScopedSpooler;
using tovenik::testing::TempFolder;
using Calls = std::vector<std::string>;
namespace fs = std::filesystem;

// The spooler of these tests knows one queue, "Label queue", holding the jobs given.
void hold_label_queue(FakeSpooler& spooler, std::map<DWORD, DWORD> jobs = {}) {
    // The fake's one queue, which maps job numbers to their status bits.
    spooler.queues = {{.name = L"Label queue", .jobs = std::move(jobs)}};
}

struct Status {
    std::uint32_t status;
    std::string_view state;
};

// 0x100 wins over 0x80 and 0x1000. With every bit set the result is UNKNOWN, and every bit except
// 0x100 gives COMPLETED.
TEST(JobStateFromStatus, DeletedWinsThenPrintedOrCompleteElseObserved) {
    const Status table[] = {
        {0, job_state::OBSERVED},
        {0x1, job_state::OBSERVED},      // paused
        {0x2 | 0x8 | 0x10, job_state::OBSERVED},  // error, spooling, printing
        {0x200, job_state::OBSERVED},    // blocked
        {0x100, job_state::UNKNOWN},     // deleted
        {0x100 | 0x80, job_state::UNKNOWN},
        {0x100 | 0x1000, job_state::UNKNOWN},
        {0x80, job_state::COMPLETED},    // printed
        {0x1000, job_state::COMPLETED},  // complete
        {0x1000 | 0x10 | 0x4, job_state::COMPLETED},
        {0xFFFFFFFF, job_state::UNKNOWN},
        {0xFFFFFFFF & ~0x100u, job_state::COMPLETED},
    };
    for (const Status& row : table) EXPECT_EQ(job_state_from_status(row.status), row.state) << std::hex << row.status;
}

TEST(ParseOsJobId, AcceptsOnlyAnOptionalPlusAndDigitsUpToTheU32Maximum) {
    // Leading zeros do not count towards the limit: "+0004294967295" is accepted, while
    // 4294967296, one past 2^32 - 1, is refused. Any sign other than a single plus, spaces,
    // letters and non-ASCII digits are refused.
    const std::pair<std::string_view, std::optional<std::uint32_t>> table[] = {
        {"42", 42},
        {"+42", 42},
        {"0", 0},
        {"007", 7},
        {"4294967295", 4294967295u},
        {"+0004294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1a", std::nullopt},
        {"0x10", std::nullopt},
        {"\xD9\xA1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
    };
    for (const auto& [text, number] : table) EXPECT_EQ(parse_os_job_id(text), number) << "'" << text << "'";
}

// One stored attempt, the spooler's view of its job, and what get_job makes of it.
struct Observation {
    const char* name;
    std::string_view stored_state;
    std::string os_job_id;
    std::string printer;
    std::optional<DWORD> job_status;  // none: the spooler does not know job 7
    // This is what the fake answers when asked about a job it does not hold; a nonzero read_error
    // makes the reading call fail even though the job exists.
    DWORD unknown_job_error;
    DWORD read_error;
    std::string_view new_state;  // equal to stored_state: nothing changes or is saved
    Calls calls;
};
// Names each case by its name in gtest's messages.
void PrintTo(const Observation& c, std::ostream* os) { *os << c.name; }

// The calls when the job is found: opening the queue, two GetJobW calls for job 7, then closing.
// SIZE_ONLY is the same sequence when the first GetJobW already fails.
const Calls ASKED = {"OpenPrinterW Label queue", "GetJobW 7", "GetJobW 7", "ClosePrinter"};
const Calls SIZE_ONLY = {"OpenPrinterW Label queue", "GetJobW 7", "ClosePrinter"};
// Only this error counts as the job being gone; ERROR_ACCESS_DENIED in the same places leaves the
// state as it was.
constexpr DWORD NOT_FOUND = ERROR_INVALID_PARAMETER;

class GetJobTransition : public ::testing::TestWithParam<Observation> {};

TEST_P(GetJobTransition, RefreshesFromTheSpoolerAsTheTableSays) {
    const Observation& c = GetParam();
    FakeSpooler spooler;
    hold_label_queue(spooler);
    // With job_status empty, job 7 gets no entry, so the spooler does not know it.
    if (c.job_status) spooler.queues[0].jobs[7] = *c.job_status;
    spooler.unknown_job_error = c.unknown_job_error;
    spooler.job_read_error = c.read_error;
    ScopedSpooler installed(spooler);

    TempFolder folder;
    // Created at 1000 and updated at 2000, with an error code and message that every answer must
    // carry over unchanged.
    const JobRecord stored{"intent-1", std::string(64, 'b'), std::string(c.stored_state), c.printer, c.os_job_id,
                           1000, 2000, "SOME_CODE", "kept as it is"};
    // The ledger's own stamp equals the record's, 2000, so a run that changes nothing can be told
    // by it.
    LockedState state{folder.path(), HostLedger{LEDGER_SCHEMA, 2000, {{"intent-1", stored}}}, LedgerLock{}};

    // A lower bound for the new stamp, which comes from the real clock.
    const std::uint64_t before = now_unix_ms();
    auto answer = handle_get_job(state, "intent-1");
    ASSERT_TRUE(answer) << answer.error().message;

    JobRecord expected = stored;
    const bool changes = c.new_state != c.stored_state;
    if (changes) {
        expected.state = c.new_state;
        // The stamp cannot be predicted, so it is taken from the ledger and then checked against
        // the clock and against the ledger's own stamp.
        expected.updated_at_ms = state.ledger.jobs.at("intent-1").updated_at_ms;
        EXPECT_GE(expected.updated_at_ms, before);
        EXPECT_EQ(state.ledger.updated_at_ms, expected.updated_at_ms);
        // A changed state is written to the folder and reads back equal to the ledger in memory.
        auto saved = load_ledger(folder.path());
        ASSERT_TRUE(saved) << "a change is saved";
        EXPECT_EQ(*saved, state.ledger);
    } else {
        EXPECT_EQ(state.ledger.updated_at_ms, 2000u) << "no time stamp moves";
        EXPECT_FALSE(fs::exists(folder.path() / LEDGER_FILE)) << "nothing is saved";
    }
    EXPECT_EQ(state.ledger.jobs.at("intent-1"), expected);
    EXPECT_EQ(*answer, (nlohmann::json{{"created_at_ms", 1000},
                                       {"error_code", "SOME_CODE"},
                                       {"error_message", "kept as it is"},
                                       {"intent_id", "intent-1"},
                                       {"os_job_id", c.os_job_id},
                                       {"payload_sha256", std::string(64, 'b')},
                                       {"printer", c.printer},
                                       {"state", c.new_state},
                                       {"updated_at_ms", expected.updated_at_ms}}));
    // Every opened printer handle is closed, no handle unknown to the fake is closed, and no call
    // passes a buffer the fake counts as bad.
    EXPECT_EQ(spooler.calls, c.calls);
    EXPECT_TRUE(spooler.open_handles.empty()) << "the printer handle must be closed";
    EXPECT_EQ(spooler.closed_unknown_handles, 0);
    EXPECT_EQ(spooler.bad_buffers, 0);
}

constexpr auto SUBMITTED = job_state::SUBMITTED;
constexpr auto OBSERVED = job_state::OBSERVED;
constexpr auto COMPLETED = job_state::COMPLETED;
constexpr auto UNKNOWN = job_state::UNKNOWN;
const std::string QUEUE = "Label queue";

// "+7" and "0007" both reach job 7. "4294967303" is 2^32 + 7 and would become 7 if it wrapped, but
// it is refused with no spooler call. A job the spooler does not know turns OBSERVED into UNKNOWN
// but leaves SUBMITTED as it is. State words are matched case by case, so "submitted" and
// "PRINTED" are left alone and cause no calls.
INSTANTIATE_TEST_SUITE_P(
    Transitions, GetJobTransition,
    ::testing::Values(
        // The job is found.
        Observation{"SubmittedStillQueued", SUBMITTED, "7", QUEUE, 0x8, NOT_FOUND, 0, OBSERVED, ASKED},
        Observation{"SubmittedPaused", SUBMITTED, "7", QUEUE, 0x1, NOT_FOUND, 0, OBSERVED, ASKED},
        Observation{"SubmittedPrinted", SUBMITTED, "7", QUEUE, 0x80, NOT_FOUND, 0, COMPLETED, ASKED},
        Observation{"SubmittedDeleted", SUBMITTED, "7", QUEUE, 0x100, NOT_FOUND, 0, UNKNOWN, ASKED},
        Observation{"ObservedComplete", OBSERVED, "7", QUEUE, 0x1000, NOT_FOUND, 0, COMPLETED, ASKED},
        Observation{"ObservedPrintedAndDeleted", OBSERVED, "7", QUEUE, 0x180, NOT_FOUND, 0, UNKNOWN, ASKED},
        Observation{"ObservedStillQueued", OBSERVED, "7", QUEUE, 0x10, NOT_FOUND, 0, OBSERVED, ASKED},
        Observation{"PlusSignedJobNumber", SUBMITTED, "+7", QUEUE, 0, NOT_FOUND, 0, OBSERVED, ASKED},
        Observation{"LeadingZeros", SUBMITTED, "0007", QUEUE, 0, NOT_FOUND, 0, OBSERVED, ASKED},
        // The spooler does not know the job: only a job seen before is taken for gone.
        Observation{"ObservedGone", OBSERVED, "7", QUEUE, std::nullopt, NOT_FOUND, 0, UNKNOWN, SIZE_ONLY},
        Observation{"SubmittedNotSeenYet", SUBMITTED, "7", QUEUE, std::nullopt, NOT_FOUND, 0, SUBMITTED, SIZE_ONLY},
        Observation{"ObservedOtherError", OBSERVED, "7", QUEUE, std::nullopt, ERROR_ACCESS_DENIED, 0, OBSERVED,
                    SIZE_ONLY},
        Observation{"ObservedGoneAtRead", OBSERVED, "7", QUEUE, 0, NOT_FOUND, NOT_FOUND, UNKNOWN, ASKED},
        Observation{"SubmittedGoneAtRead", SUBMITTED, "7", QUEUE, 0, NOT_FOUND, NOT_FOUND, SUBMITTED, ASKED},
        Observation{"ObservedOtherErrorAtRead", OBSERVED, "7", QUEUE, 0, NOT_FOUND, ERROR_ACCESS_DENIED, OBSERVED,
                    ASKED},
        // The queue or the job number is unusable: unchanged.
        Observation{"QueueDoesNotOpen", OBSERVED, "7", "Gone queue", 0, NOT_FOUND, 0, OBSERVED,
                    {"OpenPrinterW Gone queue"}},
        Observation{"NegativeJobNumber", OBSERVED, "-7", QUEUE, 0, NOT_FOUND, 0, OBSERVED, {}},
        Observation{"SpaceBeforeJobNumber", SUBMITTED, " 7", QUEUE, 0, NOT_FOUND, 0, SUBMITTED, {}},
        Observation{"JobNumberTooLarge", SUBMITTED, "4294967303", QUEUE, 0, NOT_FOUND, 0, SUBMITTED, {}},
        Observation{"NoJobNumber", SUBMITTED, "", QUEUE, 0, NOT_FOUND, 0, SUBMITTED, {}},
        // Other states are never asked about.
        Observation{"Completed", COMPLETED, "7", QUEUE, 0x100, NOT_FOUND, 0, COMPLETED, {}},
        Observation{"Unknown", UNKNOWN, "7", QUEUE, 0, NOT_FOUND, 0, UNKNOWN, {}},
        Observation{"Failed", job_state::FAILED, "", QUEUE, 0, NOT_FOUND, 0, job_state::FAILED, {}},
        Observation{"Dispatching", job_state::DISPATCHING, "7", QUEUE, 0, NOT_FOUND, 0, job_state::DISPATCHING, {}},
        Observation{"LowerCaseSubmitted", "submitted", "7", QUEUE, 0, NOT_FOUND, 0, "submitted", {}},
        Observation{"NotAStateWord", "PRINTED", "7", QUEUE, 0, NOT_FOUND, 0, "PRINTED", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The lookup fails before the spooler is touched.
TEST(HandleGetJob, UnknownIntentIsJobNotFound) {
    FakeSpooler spooler;
    hold_label_queue(spooler);
    ScopedSpooler installed(spooler);
    TempFolder folder;
    LockedState state{folder.path(), HostLedger{}, LedgerLock{}};
    state.ledger.jobs["intent-1"] = JobRecord{"intent-1", "", "SUBMITTED", "Label queue", "7", 1, 1, "", ""};
    auto answer = handle_get_job(state, "intent-2");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), (HelperError{error_code::JOB_NOT_FOUND, "No print attempt has that identifier."}));
    EXPECT_TRUE(spooler.calls.empty());
}

// nlohmann::json keeps object members in a std::map, so dump() writes them in the byte order of
// their keys. A FAILED record is not refreshed, so the stored values come back as they are.
TEST(HandleGetJob, ResultListsTheNineMembersInByteOrder) {
    FakeSpooler spooler;
    hold_label_queue(spooler);
    ScopedSpooler installed(spooler);
    TempFolder folder;
    LockedState state{folder.path(), HostLedger{}, LedgerLock{}};
    state.ledger.jobs["k"] = JobRecord{"i", "d", "FAILED", "p", "", 3, 4, "MEDIA_MISMATCH", "m"};
    auto answer = handle_get_job(state, "k");
    ASSERT_TRUE(answer);
    // Empty os_job_id and the stored error code and message are still written out; no member is
    // dropped for being empty.
    EXPECT_EQ(answer->dump(), R"({"created_at_ms":3,"error_code":"MEDIA_MISMATCH","error_message":"m",)"
                              R"("intent_id":"i","os_job_id":"","payload_sha256":"d","printer":"p",)"
                              R"("state":"FAILED","updated_at_ms":4})");
}

// The printed job (0x80) turns OBSERVED into COMPLETED, so a save is needed. Its folder path names
// a plain file, so the save fails, and the printer handle must still be closed.
TEST(HandleGetJob, ChangeThatCannotBeSavedAnswersTheSaveError) {
    FakeSpooler spooler;
    hold_label_queue(spooler, {{7, 0x80}});
    ScopedSpooler installed(spooler);
    TempFolder folder;
    // A file stands where the state folder would be.
    tovenik::testing::write_file(folder.path() / "not-a-folder", "");
    LockedState state{folder.path() / "not-a-folder", HostLedger{}, LedgerLock{}};
    state.ledger.jobs["intent-1"] = JobRecord{"intent-1", "", "OBSERVED", "Label queue", "7", 1, 1, "", ""};
    auto answer = handle_get_job(state, "intent-1");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, error_code::STATE_UNAVAILABLE);
    // The message starts with a fixed text, and the underlying reason follows it.
    EXPECT_TRUE(answer.error().message.starts_with("Cannot save print-helper state: ")) << answer.error().message;
    EXPECT_TRUE(spooler.open_handles.empty());
}

}  // namespace
