// The whole submit through the GDI seam and a real state folder: the DISPATCHING record saved
// before printing, every way printing ends and what is stored for it, the answer to a
// repeat, and the outcome when the ledger cannot be saved.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/handles.hpp"
#include "common/host_ledger.hpp"
#include "common/os_error.hpp"
#include "common/state_folder.hpp"
#include "host/base64.hpp"
#include "host/fingerprint.hpp"
#include "host/ledger.hpp"
#include "host/state.hpp"
#include "host/submit_print.hpp"
#include "support/fake_gdi.hpp"
#include "support/png_writer.hpp"
#include "support/state_folder.hpp"

namespace {

using namespace tovenik;
using namespace tovenik::host;
using tovenik::FileHandle;
using tovenik::testing::FakeGdi;
using tovenik::testing::ScopedGdi;
using tovenik::testing::TempFolder;
namespace fs = std::filesystem;

// 16 by 20 pixels, the size encoded into every label request below; the expected pixel buffers are
// built from the same constants.
constexpr std::uint32_t LABEL_W = 16;
constexpr std::uint32_t LABEL_H = 20;

// Row 0 starts with transparent black, transparent white and half-transparent red; the
// rest is opaque and varied.
std::vector<std::uint16_t> label_samples() {
    std::vector<std::uint16_t> samples(std::size_t{LABEL_W} * LABEL_H * 4);
    // Four 16-bit samples per pixel, 1280 in all; each fourth sample, alpha, is 255, and the
    // colour samples cycle through 0 to 250 by index, so sample 5 is 5 and sample 256 is 5 again.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i % 4 == 3 ? 255 : i % 251);
    // Pixels 0 to 2 as r, g, b, a: (0,0,0,0), (255,255,255,0) and (255,0,0,128).
    const std::uint16_t first[12] = {0, 0, 0, 0, 255, 255, 255, 0, 255, 0, 0, 128};
    std::copy(std::begin(first), std::end(first), samples.begin());
    return samples;
}

// The valid request the tests start from: colour type 6 at bit depth 8, which PNG defines as 8-bit
// RGBA, and three copies so that three pages are printed.
SubmitRequest label_request() {
    SubmitRequest request;
    request.intent_id = "order-7:label_1";
    request.printer = "Label queue";
    request.title = "Shipping label";
    request.copies = 3;
    request.dpi = 100;
    auto png = tovenik::test::encode_png(tovenik::test::test_png(LABEL_W, LABEL_H, 6, 8, label_samples()));
    request.payload = {"png", tovenik::test::to_base64(png), LABEL_W, LABEL_H};
    return request;
}

// A state folder that cannot be written: a file stands where it would be.
fs::path unwritable_folder(const fs::path& parent) {
    // An empty file at the would-be folder path means any attempt to write ledger.json beneath it
    // fails.
    fs::path path = parent / "not-a-folder";
    tovenik::testing::write_file(path, "");
    return path;
}

// Holds ledger.json open without delete sharing, so that it cannot be replaced.
FileHandle pin_file(const fs::path& path) {
    // Sharing read only, not delete, makes a replace of the file fail while this handle is open;
    // resetting the handle releases it.
    return FileHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

class SubmitPrintJob : public ::testing::Test {
protected:
    // Each submit runs against state_, whose ledger the call updates in memory as it saves.
    SubmitAnswer submit(const SubmitRequest& request) { return submit_print_job(state_, request); }

    // The next message sees only what was saved, prepared as the message cycle does.
    void next_message() {
        // prepare_ledger reads from disk, so anything held only in memory is dropped; the tests
        // rely on it to turn a record left in DISPATCHING into UNKNOWN.
        auto prepared = prepare_ledger(folder_.path());
        ASSERT_TRUE(prepared) << prepared.error().message;
        state_.ledger = std::move(*prepared);
    }
    HostLedger on_disk() const {
        auto ledger = load_ledger(folder_.path());
        // A failed load is recorded as a test failure and answered with an empty ledger, so the
        // caller can still compare.
        EXPECT_TRUE(ledger) << ledger.error().message;
        return ledger ? *ledger : HostLedger{};
    }
    // Looks only at the saved file, not at state_, so it shows what would survive a restart.
    std::optional<JobRecord> stored(const std::string& intent_id) const {
        HostLedger ledger = on_disk();
        auto found = ledger.jobs.find(intent_id);
        if (found == ledger.jobs.end()) return std::nullopt;
        return found->second;
    }
    fs::path ledger_file() const { return folder_.path() / LEDGER_FILE; }

    // folder_ is declared before state_ because members are built in declaration order and state_
    // takes the folder's path; likewise gdi_ must exist before installed_ is built from it.
    TempFolder folder_;
    LockedState state_{folder_.path(), HostLedger{}, LedgerLock{}};
    FakeGdi gdi_;
    // Routes the submit's GDI calls to gdi_ for as long as the fixture lives, which is how the
    // tests read calls, stretches and live device contexts.
    ScopedGdi installed_{gdi_};
};

TEST_F(SubmitPrintJob, PrintsOnceAndAnswersRepeatsFromTheLedger) {
    const SubmitRequest request = label_request();
    // The record must be on disk in DISPATCHING before the document is started.
    std::optional<JobRecord> while_printing;
    // during_document runs while the document is open, so this captures the record as it was saved
    // before printing.
    gdi_.during_document = [&] { while_printing = stored(request.intent_id); };
    const std::uint64_t before = now_unix_ms();

    auto answer = submit(request);
    ASSERT_TRUE(answer) << answer.error().message;
    // The keys appear in sorted order because nlohmann::json objects keep their keys sorted;
    // os_job_id is carried as a string.
    EXPECT_EQ(answer->dump(), R"({"duplicate":false,"intent_id":"order-7:label_1","os_job_id":"42",)"
                              R"("printer":"Label queue","state":"SUBMITTED"})");

    ASSERT_TRUE(while_printing);
    EXPECT_EQ(while_printing->state, job_state::DISPATCHING);
    HostLedger ledger = on_disk();
    // The in-memory ledger after the answer must equal the file, field for field.
    EXPECT_EQ(ledger, state_.ledger) << "what was answered is what was saved";
    const JobRecord& record = ledger.jobs.at(request.intent_id);
    // The fingerprint covers the decoded PNG bytes, printer, media, dpi and copies; the title is
    // not among them, which is why the repeat with another title below still matches.
    auto fingerprint = attempt_fingerprint(*tovenik::host::decode_base64(request.payload.base64), request.printer,
                                           request.media, request.dpi, request.copies);
    EXPECT_EQ(record, (JobRecord{request.intent_id, *fingerprint, "SUBMITTED", "Label queue", "42",
                                 while_printing->created_at_ms, record.updated_at_ms, "", ""}));
    EXPECT_GE(record.created_at_ms, before);
    EXPECT_GE(record.updated_at_ms, record.created_at_ms);
    EXPECT_LE(record.updated_at_ms, now_unix_ms());
    EXPECT_EQ(ledger.updated_at_ms, record.updated_at_ms);
    EXPECT_EQ(gdi_.count("StartDocW"), 1);
    // Three StartPage calls for copies = 3: one page per copy.
    EXPECT_EQ(gdi_.count("StartPage"), 3);
    // Every device context created must have been deleted by the time the answer returns.
    EXPECT_TRUE(gdi_.live_dcs.empty());

    // A repeat, even under another title, is answered from the ledger without printing.
    next_message();
    SubmitRequest repeat = request;
    repeat.title = "Another title";
    // Remembering the call count lets the check below show that the repeat adds no GDI call at
    // all.
    const std::size_t calls = gdi_.calls.size();
    answer = submit(repeat);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->dump(), R"({"duplicate":true,"intent_id":"order-7:label_1","os_job_id":"42",)"
                              R"("printer":"Label queue","state":"SUBMITTED"})");
    EXPECT_EQ(gdi_.calls.size(), calls);
    // A duplicate leaves even the ledger's updated_at_ms untouched.
    EXPECT_EQ(on_disk(), ledger) << "a duplicate changes nothing";
}

TEST_F(SubmitPrintJob, HandsGdiTheLabelAsOpaqueBgrWithAlphaDropped) {
    ASSERT_TRUE(submit(label_request()));
    ASSERT_EQ(gdi_.stretches.size(), 3u);
    std::vector<std::uint8_t> expected(std::size_t{LABEL_W} * LABEL_H * 4);
    std::vector<std::uint16_t> samples = label_samples();
    // The expected buffer swaps r and b into GDI's blue-green-red order and forces alpha to 255,
    // keeping each 16-bit sample as one byte, which loses nothing since all samples here are below
    // 256.
    for (std::size_t i = 0; i < expected.size(); i += 4) {
        expected[i] = static_cast<std::uint8_t>(samples[i + 2]);
        expected[i + 1] = static_cast<std::uint8_t>(samples[i + 1]);
        expected[i + 2] = static_cast<std::uint8_t>(samples[i]);
        expected[i + 3] = 255;
    }
    const std::vector<std::uint8_t> first_three(expected.begin(), expected.begin() + 12);
    // Pixel 2, half-transparent red, becomes blue 0, green 0, red 255, fully opaque: alpha is
    // dropped, not blended.
    EXPECT_EQ(first_three, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 255, 255}))
        << "transparent black stays black, transparent white stays white";
    // Each of the three pages gets the same buffer.
    for (const FakeGdi::Stretch& stretch : gdi_.stretches) EXPECT_EQ(stretch.pixels, expected);
}

// One row of the printing-failure table: which GDI call fails and on which call of it, the error
// code answered and stored, the state stored, whether AbortDoc must be called, and the code a
// later repeat gets.
struct Printing {
    const char* name;
    std::string fail_call;  // empty: a page too small for the label
    int fail_on;
    std::string_view code;
    std::string_view stored_state;
    bool aborted;
    std::string_view repeat_code;
};
// Lets gtest name a case by its name instead of dumping the struct's bytes.
void PrintTo(const Printing& c, std::ostream* os) { *os << c.name; }

class SubmitPrintingFailure : public SubmitPrintJob, public ::testing::WithParamInterface<Printing> {};

TEST_P(SubmitPrintingFailure, StoresTheOutcomeAndAnswersTheRepeat) {
    const Printing& c = GetParam();
    if (c.fail_call.empty()) {
        // The fake device reports a page narrower than the label needs, so the submit refuses it
        // as a media mismatch before starting a document.
        gdi_.caps[HORZRES] = 35;  // the label wants 48
    } else {
        // fail_on counts calls to fail_call, so 2 lets the first EndPage pass and fails the
        // second.
        gdi_.fail_call = c.fail_call;
        gdi_.fail_on = c.fail_on;
    }
    const SubmitRequest request = label_request();
    std::optional<JobRecord> dispatching;
    gdi_.during_document = [&] { dispatching = stored(request.intent_id); };

    auto answer = submit(request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, c.code);
    // Only failures after StartDocW has succeeded abort the document; a page refused up front or a
    // refused StartDocW leave nothing to abort.
    EXPECT_EQ(gdi_.count("AbortDoc"), c.aborted ? 1 : 0);
    EXPECT_TRUE(gdi_.live_dcs.empty()) << "the device context must be deleted";

    JobRecord record = on_disk().jobs.at(request.intent_id);
    EXPECT_EQ(record.state, c.stored_state);
    EXPECT_EQ(record.error_code, c.code);
    EXPECT_EQ(record.error_message, answer.error().message);
    EXPECT_EQ(record.os_job_id, "") << "no job number, even for a started document";
    // PageTooSmall and StartDocRefused never open a document, so during_document never runs and
    // there is no earlier record to compare with.
    if (dispatching) {
        EXPECT_EQ(record.created_at_ms, dispatching->created_at_ms);
    }

    next_message();
    // Assigning a fresh fake in place keeps installed_ referring to the same object while clearing
    // the failure setting and the call log.
    gdi_ = FakeGdi{};
    auto repeat = submit(request);
    ASSERT_FALSE(repeat);
    // A stored FAILED is answered ATTEMPT_FAILED and a stored UNKNOWN is answered UNKNOWN_OUTCOME,
    // in both cases without printing again.
    EXPECT_EQ(repeat.error().code, c.repeat_code);
    EXPECT_TRUE(gdi_.calls.empty()) << "a repeat never prints";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SubmitPrintingFailure,
    ::testing::Values(
        Printing{"PageTooSmall", "", 0, error_code::MEDIA_MISMATCH, job_state::FAILED, false,
                 error_code::ATTEMPT_FAILED},
        Printing{"StartDocRefused", "StartDocW", 1, error_code::SUBMISSION_REJECTED, job_state::FAILED, false,
                 error_code::ATTEMPT_FAILED},
        Printing{"StartPage", "StartPage", 1, error_code::UNKNOWN_OUTCOME, job_state::UNKNOWN, true,
                 error_code::UNKNOWN_OUTCOME},
        Printing{"StretchDIBits", "StretchDIBits", 1, error_code::UNKNOWN_OUTCOME, job_state::UNKNOWN, true,
                 error_code::UNKNOWN_OUTCOME},
        Printing{"EndPageOnSecondOfThree", "EndPage", 2, error_code::UNKNOWN_OUTCOME, job_state::UNKNOWN, true,
                 error_code::UNKNOWN_OUTCOME},
        Printing{"EndDoc", "EndDoc", 1, error_code::UNKNOWN_OUTCOME, job_state::UNKNOWN, true,
                 error_code::UNKNOWN_OUTCOME}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubmitPrintJob, QueueThatDoesNotOpenLeavesNoRecordSoTheAttemptCanBeRetried) {
    gdi_.fail_call = "CreateDCW";
    // fail_error is the Windows error the failing call reports; the expected message embeds its
    // description as os_error_description gives it.
    gdi_.fail_error = ERROR_INVALID_PRINTER_NAME;
    const SubmitRequest request = label_request();
    auto answer = submit(request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, error_code::PRE_SUBMIT_UNAVAILABLE);
    EXPECT_EQ(answer.error().message, "Windows could not open the selected print queue: " +
                                          tovenik::os_error_description(ERROR_INVALID_PRINTER_NAME));
    // A queue that never opened means nothing was sent, so the DISPATCHING record is taken back
    // out, both on disk and in memory.
    EXPECT_FALSE(stored(request.intent_id)) << "the DISPATCHING record must be removed again";
    EXPECT_FALSE(state_.ledger.jobs.contains(request.intent_id));

    next_message();
    gdi_.fail_call.clear();
    // With the record gone, the same intent prints as a new attempt and is answered with duplicate
    // false.
    auto retried = submit(request);
    ASSERT_TRUE(retried) << retried.error().message;
    EXPECT_EQ((*retried)["duplicate"], false);
    EXPECT_EQ(stored(request.intent_id)->state, job_state::SUBMITTED);
}

TEST_F(SubmitPrintJob, MediaTokenIsRefusedWithoutTouchingGdi) {
    SubmitRequest request = label_request();
    // Any media token is refused before a device context is created, and the refusal is stored as
    // FAILED.
    request.media = "Letter_4x6";
    auto answer = submit(request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              (HelperError{error_code::MEDIA_UNSUPPORTED, "Windows media tokens are not supported yet; select the "
                                                          "label size in the queue preferences."}));
    EXPECT_TRUE(gdi_.calls.empty());
    EXPECT_EQ(stored(request.intent_id)->state, job_state::FAILED);
    EXPECT_EQ(stored(request.intent_id)->error_code, error_code::MEDIA_UNSUPPORTED);

    next_message();
    EXPECT_EQ(submit(request).error().code, error_code::ATTEMPT_FAILED);
    request.media.reset();
    // media feeds the fingerprint, so dropping it makes the same intent_id name different output,
    // refused as a conflict rather than answered from the ledger.
    EXPECT_EQ(submit(request).error().code, error_code::INTENT_CONFLICT) << "without media it is other output";
    EXPECT_TRUE(gdi_.calls.empty());
}

TEST_F(SubmitPrintJob, NewRecordThatCannotBeSavedIsNotPrinted) {
    // Only the state folder is swapped; the fixture's real folder stays untouched, which is why no
    // ledger.json appears in it.
    state_.folder = unwritable_folder(folder_.path());
    auto answer = submit(label_request());
    ASSERT_FALSE(answer);
    // The DISPATCHING record could not be written, so printing never began and the error is the
    // pre-submit one.
    EXPECT_EQ(answer.error().code, error_code::PRE_SUBMIT_UNAVAILABLE);
    EXPECT_TRUE(answer.error().message.starts_with("Cannot save print-helper state: ")) << answer.error().message;
    EXPECT_TRUE(gdi_.calls.empty());
    EXPECT_FALSE(fs::exists(folder_.path() / LEDGER_FILE));
}

TEST_F(SubmitPrintJob, PrintedLabelWhoseOutcomeCannotBeSavedIsUnknownAfterTheNextLoad) {
    const SubmitRequest request = label_request();
    FileHandle pinned;
    // The DISPATCHING save has already happened when the document runs, so pinning the file here
    // lets that save through and makes only the final save fail.
    gdi_.during_document = [&] { pinned = pin_file(ledger_file()); };
    auto answer = submit(request);
    ASSERT_TRUE(pinned);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, error_code::STATE_UNAVAILABLE);
    EXPECT_TRUE(answer.error().message.starts_with("Cannot save print-helper state: ")) << answer.error().message;
    // EndDoc ran once, so the label was printed even though the answer is an error.
    EXPECT_EQ(gdi_.count("EndDoc"), 1) << "the label was printed all the same";
    EXPECT_EQ(stored(request.intent_id)->state, job_state::DISPATCHING);

    // Releasing the handle first lets next_message read and prepare the file normally.
    pinned.reset();
    next_message();
    const JobRecord& record = state_.ledger.jobs.at(request.intent_id);
    // prepare_ledger turns the leftover DISPATCHING record into UNKNOWN with HOST_RESTARTED, and a
    // repeat is then answered UNKNOWN_OUTCOME.
    EXPECT_EQ(record.state, job_state::UNKNOWN);
    EXPECT_EQ(record.error_code, error_code::HOST_RESTARTED);
    EXPECT_EQ(submit(request).error().code, error_code::UNKNOWN_OUTCOME);
}

// record_attempt_outcome on its own: each kind of print result, saved or not.
struct Outcome {
    const char* name;
    // Holds either the OS job id as text or the HelperError of the failed attempt.
    PrintResult printed;
    std::string_view stored_state;  // empty: the record is removed
};
void PrintTo(const Outcome& c, std::ostream* os) { *os << c.name; }

// A record as it stands between the DISPATCHING save and the outcome: no job id, created and
// updated at 1000, and a 64-character fingerprint.
const JobRecord DISPATCHING_RECORD{"intent-1", std::string(64, 'a'), "DISPATCHING", "Label queue", "", 1000, 1000,
                                   "", ""};

class RecordAttemptOutcome : public ::testing::TestWithParam<Outcome> {
protected:
    RecordAttemptOutcome() {
        state_.ledger.updated_at_ms = 1000;
        state_.ledger.jobs["intent-1"] = DISPATCHING_RECORD;
        // A second DISPATCHING record under another key shows that only intent-1 is touched.
        state_.ledger.jobs["other"] = DISPATCHING_RECORD;
        state_.ledger.jobs["other"].intent_id = "other";
        // The ledger starts out saved, so saved_ is what the file holds before each test.
        EXPECT_TRUE(save_ledger(folder_.path(), state_.ledger));
        saved_ = state_.ledger;
    }
    TempFolder folder_;
    LockedState state_{folder_.path(), HostLedger{}, LedgerLock{}};
    HostLedger saved_;
};

TEST_P(RecordAttemptOutcome, StoresTheResultAndAnswers) {
    const Outcome& c = GetParam();
    const std::uint64_t before = now_unix_ms();
    SubmitAnswer answer = record_attempt_outcome(state_, "intent-1", c.printed);
    const std::uint64_t after = now_unix_ms();

    if (c.printed) {
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(*answer, (nlohmann::json{{"duplicate", false}, {"intent_id", "intent-1"}, {"os_job_id", *c.printed},
                                           {"printer", "Label queue"}, {"state", "SUBMITTED"}}));
    } else {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.printed.error()) << "the print error is answered unchanged";
    }

    // The expected ledger is saved_ with the new ledger timestamp, which must fall between the
    // times read before and after the call, and with intent-1 updated or removed.
    HostLedger expected = saved_;
    expected.updated_at_ms = state_.ledger.updated_at_ms;
    EXPECT_GE(expected.updated_at_ms, before);
    EXPECT_LE(expected.updated_at_ms, after);
    if (c.stored_state.empty()) {
        expected.jobs.erase("intent-1");
    } else {
        JobRecord& record = expected.jobs.at("intent-1");
        record.state = c.stored_state;
        // The record's updated_at_ms takes the same value as the ledger's.
        record.updated_at_ms = expected.updated_at_ms;
        if (c.printed) {
            record.os_job_id = *c.printed;
        } else {
            record.error_code = c.printed.error().code;
            record.error_message = c.printed.error().message;
        }
    }
    EXPECT_EQ(state_.ledger, expected);
    // The file must match memory after the call.
    EXPECT_EQ(load_ledger(folder_.path()).value(), expected);
}

TEST_P(RecordAttemptOutcome, FailedSaveAnswersTheSaveErrorAndLeavesTheFile) {
    const Outcome& c = GetParam();
    // Pinning ledger.json makes the outcome's save fail.
    FileHandle pinned = pin_file(folder_.path() / LEDGER_FILE);
    ASSERT_TRUE(pinned);
    SubmitAnswer answer = record_attempt_outcome(state_, "intent-1", c.printed);
    pinned.reset();

    ASSERT_FALSE(answer);
    const std::string save_prefix = "Cannot save print-helper state: ";
    if (c.stored_state.empty()) {
        // Nothing was printed, but the retry cannot be promised.
        const std::string prefix = "The print job was not submitted, but its retry state could not be saved: ";
        EXPECT_EQ(answer.error().code, error_code::UNKNOWN_OUTCOME);
        EXPECT_TRUE(answer.error().message.starts_with(prefix + save_prefix)) << answer.error().message;
    } else {
        EXPECT_EQ(answer.error().code, error_code::STATE_UNAVAILABLE);
        EXPECT_TRUE(answer.error().message.starts_with(save_prefix)) << answer.error().message;
    }
    // The file keeps intent-1 in DISPATCHING whatever the outcome, since nothing was written.
    EXPECT_EQ(load_ledger(folder_.path()).value(), saved_) << "the record stays DISPATCHING on disk";
}

TEST_P(RecordAttemptOutcome, VanishedRecord) {
    const Outcome& c = GetParam();
    // The record is erased from memory only; the file still holds it.
    state_.ledger.jobs.erase("intent-1");
    const HostLedger before = state_.ledger;
    SubmitAnswer answer = record_attempt_outcome(state_, "intent-1", c.printed);
    ASSERT_FALSE(answer);
    if (c.stored_state.empty()) {
        // Removing what is already gone is no fault: the print error stands.
        EXPECT_EQ(answer.error(), c.printed.error());
        // The removal still saves the ledger, so the file loses intent-1 as well.
        EXPECT_FALSE(load_ledger(folder_.path())->jobs.contains("intent-1"));
        return;
    }
    // Any outcome that would store a state needs the record, so its absence is answered as corrupt
    // state.
    EXPECT_EQ(answer.error(), (HelperError{error_code::STATE_CORRUPT, "The durable print attempt disappeared."}));
    EXPECT_EQ(state_.ledger, before) << "nothing changes";
    EXPECT_EQ(load_ledger(folder_.path()).value(), saved_) << "nothing is saved";
}

// Builds the error side of a PrintResult for the table below.
PrintResult failure(std::string_view code, std::string message) {
    return std::unexpected(HelperError{code, std::move(message)});
}

INSTANTIATE_TEST_SUITE_P(
    Results, RecordAttemptOutcome,
    ::testing::Values(
        Outcome{"JobNumber", PrintResult("4294967295"), job_state::SUBMITTED},
        Outcome{"QueueDidNotOpen", failure(error_code::PRE_SUBMIT_UNAVAILABLE, "no queue"), ""},
        Outcome{"UnknownOutcome", failure(error_code::UNKNOWN_OUTCOME, "page lost"), job_state::UNKNOWN},
        Outcome{"MediaUnsupported", failure(error_code::MEDIA_UNSUPPORTED, "media"), job_state::FAILED},
        Outcome{"Undecodable", failure(error_code::BAD_REQUEST, "undecodable"), job_state::FAILED},
        Outcome{"MediaMismatch", failure(error_code::MEDIA_MISMATCH, "too big"), job_state::FAILED},
        Outcome{"Rejected", failure(error_code::SUBMISSION_REJECTED, "rejected"), job_state::FAILED}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
