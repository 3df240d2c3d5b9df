// The state steps every message runs, seen from outside the real host: the state folder,
// the lock, the ledger preparation, the activity file and the answers when they fail.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "common/bridge_activity.hpp"
#include "common/clock.hpp"
#include "common/handles.hpp"
#include "common/host_ledger.hpp"
#include "common/os_error.hpp"
#include "common/state_folder.hpp"
#include "host/ledger.hpp"
#include "host/ledger_rules.hpp"
#include "host/state.hpp"
#include "support/host_process.hpp"
#include "support/state_folder.hpp"

namespace {

using namespace tovenik;
using namespace tovenik::host;
using namespace std::chrono_literals;
using tovenik::os_error_description;
using tovenik::testing::HostProcess;
using tovenik::testing::IsolatedProfile;
using tovenik::testing::lock_is_free_now;
using tovenik::testing::read_file;
using tovenik::testing::write_file;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds the exact failure answer the host writes, with keys in the host's order and no spaces.
// Tests compare whole strings, so any difference in key order or spacing fails. Each value goes
// through json dump, so quotes and backslashes come out escaped.
std::string failure(std::string_view request_id, std::string_view code, std::string_view message) {
    return R"({"protocol":1,"request_id":)" + nlohmann::json(request_id).dump() + R"(,"ok":false,"error":)" +
           R"({"code":)" + nlohmann::json(code).dump() + R"(,"message":)" + nlohmann::json(message).dump() + "}}";
}

// The request_id is pasted in without escaping, so tests can send ids such as "bad id" that the
// host must refuse. Passing protocol 2 draws PROTOCOL_MISMATCH.
std::string hello(std::string_view request_id, int protocol = 1) {
    return R"({"protocol":)" + std::to_string(protocol) + R"(,"request_id":")" + std::string(request_id) +
           R"(","type":"hello"})";
}
// The exact success answer to hello, with the request_id echoed and the capability list in the
// host's order.
std::string hello_answer(std::string_view request_id) {
    return R"({"protocol":1,"request_id":")" + std::string(request_id) +
           R"(","ok":true,"result":{"arch":"x86_64","capabilities":["list_printers","submit_png","get_job",)"
           R"("durable_idempotency"],"platform":"windows","protocol":1,"version":"1.0.0"}})";
}
const std::string GET_JOB = R"({"protocol":1,"request_id":"g1","type":"get_job","payload":{"intent_id":"a"}})";
const std::string SUBMIT = R"({"protocol":1,"request_id":"s1","type":"submit","payload":{}})";
// Not JSON at all. The host cannot find a request_id in it and echoes an empty one, as
// UNREADABLE_ANSWER shows.
const std::string UNREADABLE_BODY = "not json";
const std::string UNREADABLE_ANSWER = failure("", "BAD_REQUEST", "The native message is not valid protocol JSON.");
const std::string BUSY_MESSAGE = "Another print-helper request is still finishing. Check status again shortly.";

// created_at is set 5 ms before updated_at_ms, so updated_at_ms must be at least 5. The payload
// hash is 64 'f' characters.
JobRecord record(std::string key, std::string_view state, std::uint64_t updated_at_ms) {
    return JobRecord{key, std::string(64, 'f'), std::string(state), "Label Queue", "31", updated_at_ms - 5,
                     updated_at_ms, "", ""};
}

// Each test gets its own IsolatedProfile. The hosts it starts use that profile's state folder, and
// the path helpers below point into it.
class HostState : public ::testing::Test {
protected:
    fs::path state() const { return profile_.state_folder(); }
    fs::path ledger_file() const { return state() / LEDGER_FILE; }
    fs::path status_file() const { return state() / BRIDGE_STATUS_FILE; }

    // A ledger with one attempt left in DISPATCHING by an ended process and one settled.
    HostLedger interrupted_ledger() const {
        std::uint64_t now = now_unix_ms();
        // Schema 1, saved 100 ms ago, with no jobs yet.
        HostLedger ledger{1, now - 100, {}};
        ledger.jobs["a-dispatching"] = record("a-dispatching", job_state::DISPATCHING, now - 100);
        ledger.jobs["b-settled"] = record("b-settled", job_state::SUBMITTED, now - 50);
        return ledger;
    }
    void store(const HostLedger& ledger) {
        // A fresh profile has no state folder, so the folder is created before the ledger is
        // written.
        fs::create_directories(state());
        write_file(ledger_file(), encode_ledger(ledger));
    }

    IsolatedProfile profile_;
};

TEST_F(HostState, FreshProfileGetsTheFolderAnEmptyLockAndTheStatusFileButNoLedger) {
    HostProcess host;
    // before and after bracket the request, so the stamp in the activity file must fall between
    // them.
    std::uint64_t before = now_unix_ms();
    EXPECT_EQ(host.request(hello("r1")), hello_answer("r1"));
    std::uint64_t after = now_unix_ms();

    EXPECT_TRUE(fs::is_directory(state()));
    // An empty string, not a missing value: the lock file exists and holds nothing.
    EXPECT_EQ(read_file(state() / LEDGER_LOCK_FILE), "");
    // With nothing to reconcile, the host writes no ledger.
    EXPECT_FALSE(fs::exists(ledger_file()));
    auto status = read_file(status_file());
    ASSERT_TRUE(status);
    std::uint64_t stamped = nlohmann::json::parse(*status)["last_contact_ms"].get<std::uint64_t>();
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
    // Comparing the whole text fixes the file's exact format, not only the number in it.
    EXPECT_EQ(*status, encode_bridge_activity(stamped));
    host.close_input();
    // Closing the host's input ends it, and it must exit with code 0.
    EXPECT_EQ(host.wait(), 0u);
}

TEST_F(HostState, StatusFileFollowsTheProtocolCheckNotTheLaterOnes) {
    fs::create_directories(state());
    write_file(status_file(), "earlier");
    HostProcess host;
    // A protocol mismatch and an unreadable envelope both leave the activity file as it was.
    EXPECT_EQ(host.request(hello("r2", 2)), failure("r2", "PROTOCOL_MISMATCH", "Expected protocol 1."));
    EXPECT_EQ(host.request(UNREADABLE_BODY), UNREADABLE_ANSWER);
    EXPECT_EQ(read_file(status_file()), "earlier");

    // The request_id check comes after the stamp, so this refused message does rewrite the file.
    EXPECT_EQ(host.request(hello("bad id")), failure("bad id", "BAD_REQUEST", "request_id contains unsupported characters."));
    EXPECT_NE(read_file(status_file()), "earlier");

    // An activity file that cannot be written changes no answer.
    fs::remove(status_file());
    // A folder at the file's path makes the write fail, yet the hello answer stays the ordinary
    // one.
    fs::create_directory(status_file());
    EXPECT_EQ(host.request(hello("r3")), hello_answer("r3"));
}

// Any message, whatever becomes of its envelope, first settles an attempt left in
// DISPATCHING and saves that before it is dispatched.
struct AnyMessage {
    const char* name;
    std::string body;
    std::string answer;
};
void PrintTo(const AnyMessage& m, std::ostream* os) { *os << m.name; }

class ReconcileOnAnyMessage : public HostState, public ::testing::WithParamInterface<AnyMessage> {};

// After one message, the saved ledger must differ from the stored one only in the interrupted
// record and the ledger's own time, both set to the same moment inside the request. Comparing
// encoded texts checks the file byte for byte, so b-settled must come through untouched.
TEST_P(ReconcileOnAnyMessage, SavesTheRestartedAttemptBeforeAnswering) {
    HostLedger ledger = interrupted_ledger();
    store(ledger);
    HostProcess host;
    std::uint64_t before = now_unix_ms();
    EXPECT_EQ(host.request(GetParam().body), GetParam().answer);
    std::uint64_t after = now_unix_ms();

    auto saved = parse_ledger(read_file(ledger_file()).value_or(""));
    ASSERT_TRUE(saved.has_value());
    // The host's save time is read back from the file and used as the expected stamp.
    std::uint64_t now = saved->updated_at_ms;
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    HostLedger expected = ledger;
    expected.updated_at_ms = now;
    JobRecord& restarted = expected.jobs.at("a-dispatching");
    restarted.state = job_state::UNKNOWN;
    restarted.error_code = error_code::HOST_RESTARTED;
    restarted.error_message = "The helper restarted before the operating system acknowledged this job.";
    restarted.updated_at_ms = now;
    EXPECT_EQ(read_file(ledger_file()), encode_ledger(expected));

    // Settled now: the next message changes nothing and writes nothing.
    EXPECT_EQ(host.request(hello("again")), hello_answer("again"));
    EXPECT_EQ(read_file(ledger_file()), encode_ledger(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ReconcileOnAnyMessage,
    ::testing::Values(AnyMessage{"Hello", hello("r1"), hello_answer("r1")},
                      AnyMessage{"UnreadableEnvelope", UNREADABLE_BODY, UNREADABLE_ANSWER},
                      AnyMessage{"ProtocolMismatch", hello("r2", 2),
                                 failure("r2", "PROTOCOL_MISMATCH", "Expected protocol 1.")},
                      AnyMessage{"BadRequestId", hello("r 3"),
                                 failure("r 3", "BAD_REQUEST", "request_id contains unsupported characters.")}),
    [](const auto& info) { return std::string(info.param.name); });

// The first hello finds no ledger and writes none. The second must see the file stored between the
// two messages, which shows the host does not keep the ledger from one message to the next.
TEST_F(HostState, EachMessageReadsTheLedgerAnew) {
    HostProcess host;
    EXPECT_EQ(host.request(hello("r1")), hello_answer("r1"));
    EXPECT_FALSE(fs::exists(ledger_file()));
    // Another process leaves an unfinished attempt between two messages of this one.
    store(interrupted_ledger());
    EXPECT_EQ(host.request(hello("r2")), hello_answer("r2"));
    auto saved = parse_ledger(read_file(ledger_file()).value_or(""));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->jobs.at("a-dispatching").error_code, "HOST_RESTARTED");
}

TEST_F(HostState, GetJobIdentifierIsCheckedBeforeItsHandler) {
    HostProcess host;
    const std::string refused = "intent_id contains unsupported characters.";
    // A missing payload, null, an array, an empty object, a number, a space and 161 characters all
    // draw the same refusal before get_job's own handling.
    for (std::string payload : {std::string(), std::string(R"(,"payload":null)"), std::string(R"(,"payload":["a"])"),
                                std::string(R"(,"payload":{})"), std::string(R"(,"payload":{"intent_id":7})"),
                                std::string(R"(,"payload":{"intent_id":"a b"})"),
                                R"(,"payload":{"intent_id":")" + std::string(161, 'i') + "\"}"}) {
        EXPECT_EQ(host.request(R"({"protocol":1,"request_id":"g1","type":"get_job")" + payload + "}"),
                  failure("g1", "BAD_REQUEST", refused))
            << payload;
    }
    // The longest identifier passes the check.
    EXPECT_NE(host.request(R"({"protocol":1,"request_id":"g2","type":"get_job","payload":{"intent_id":")" +
                           std::string(160, 'i') + "\"}}"),
              failure("g2", "BAD_REQUEST", refused));
}

// A ledger the host cannot use fails every message in its preparation, and stays as it is.
struct BrokenLedger {
    const char* name;
    std::string text;
    // Views literal or constant codes, which outlive the parameter.
    std::string_view code;
    std::string message;
};
void PrintTo(const BrokenLedger& b, std::ostream* os) { *os << b.name; }

class BrokenLedgerAnswers : public HostState, public ::testing::WithParamInterface<BrokenLedger> {};

const std::string UNREADABLE_LEDGER = "The print-helper ledger is unreadable.";

TEST_P(BrokenLedgerAnswers, EveryMessageFailsAndTheFileStaysUntouched) {
    const BrokenLedger& broken = GetParam();
    fs::create_directories(state());
    write_file(ledger_file(), broken.text);

    HostProcess host;
    // Every kind of message gets the ledger's error. Only submit reports PRE_SUBMIT_UNAVAILABLE,
    // and it carries the same message.
    EXPECT_EQ(host.request(hello("h1")), failure("h1", broken.code, broken.message));
    EXPECT_EQ(host.request(GET_JOB), failure("g1", broken.code, broken.message));
    EXPECT_EQ(host.request(SUBMIT), failure("s1", "PRE_SUBMIT_UNAVAILABLE", broken.message));
    EXPECT_EQ(host.request(UNREADABLE_BODY), failure("", broken.code, broken.message));
    // The state error comes first: no protocol check, the request_id echoed unchecked.
    EXPECT_EQ(host.request(hello("bad id", 2)), failure("bad id", broken.code, broken.message));

    // The broken file is left byte for byte as written. There is no activity stamp, because the
    // preparation failed before it.
    EXPECT_EQ(read_file(ledger_file()), broken.text);
    EXPECT_FALSE(fs::exists(status_file()));
    host.close_input();
    EXPECT_EQ(host.wait(), 0u);
}

// A record that parses on its own, so each broken case below differs from a valid ledger in one
// respect.
const std::string VALID_RECORD =
    R"("intent_id":"a","payload_sha256":"s","state":"DISPATCHING","printer":"p","created_at_ms":1,"updated_at_ms":2)";

// The cases are a truncated document, schema 2 with a valid record (STATE_VERSION rather than
// STATE_CORRUPT), no jobs member, a null error_code, the state key given twice, and text after the
// closing brace.
INSTANTIATE_TEST_SUITE_P(
    Ledgers, BrokenLedgerAnswers,
    ::testing::Values(
        BrokenLedger{"NotJson", "{\"schema\":1,", "STATE_CORRUPT", UNREADABLE_LEDGER},
        BrokenLedger{"SchemaTwo", R"({"schema":2,"updated_at_ms":1,"jobs":{"a":{)" + VALID_RECORD + "}}}",
                     "STATE_VERSION", "The print-helper state was created by an incompatible version."},
        BrokenLedger{"MissingJobs", R"({"schema":1,"updated_at_ms":1})", "STATE_CORRUPT", UNREADABLE_LEDGER},
        BrokenLedger{"NullErrorCode", R"({"schema":1,"updated_at_ms":1,"jobs":{"a":{)" + VALID_RECORD +
                                          R"(,"error_code":null}}})",
                     "STATE_CORRUPT", UNREADABLE_LEDGER},
        BrokenLedger{"RepeatedState", R"({"schema":1,"updated_at_ms":1,"jobs":{"a":{)" + VALID_RECORD +
                                          R"(,"state":"UNKNOWN"}}})",
                     "STATE_CORRUPT", UNREADABLE_LEDGER},
        BrokenLedger{"TextAfterTheEnd", R"({"schema":1,"updated_at_ms":1,"jobs":{"a":{)" + VALID_RECORD + "}}} x",
                     "STATE_CORRUPT", UNREADABLE_LEDGER}),
    [](const auto& info) { return std::string(info.param.name); });

// Failures before the ledger is read: the folder, the lock file, the application-data folder.
TEST_F(HostState, UnreadableLedgerFileIsStateUnavailable) {
    fs::create_directories(ledger_file());  // a folder where the file belongs cannot be read
    HostProcess host;
    // The expected message appends the system's description of ERROR_ACCESS_DENIED to the fixed
    // text.
    std::string message = "Cannot read print-helper state: " + os_error_description(ERROR_ACCESS_DENIED);
    EXPECT_EQ(host.request(hello("h1")), failure("h1", "STATE_UNAVAILABLE", message));
    EXPECT_EQ(host.request(SUBMIT), failure("s1", "PRE_SUBMIT_UNAVAILABLE", message));
    EXPECT_EQ(host.request(UNREADABLE_BODY), failure("", "STATE_UNAVAILABLE", message));
    // The folder in the ledger's place is left there.
    EXPECT_TRUE(fs::is_directory(ledger_file()));
}

TEST_F(HostState, FileWhereTheStateFolderBelongsIsReported) {
    write_file(state(), "not a folder");
    HostProcess host;
    // A plain file where the state folder belongs gives the system text for ERROR_ALREADY_EXISTS.
    std::string message = "Cannot create print-helper state: " + os_error_description(ERROR_ALREADY_EXISTS);
    EXPECT_EQ(host.request(hello("h1")), failure("h1", "STATE_UNAVAILABLE", message));
    // A bad id with protocol 2 still gets the state error, with its id echoed.
    EXPECT_EQ(host.request(hello("bad id", 2)), failure("bad id", "STATE_UNAVAILABLE", message));
    EXPECT_EQ(host.request(SUBMIT), failure("s1", "PRE_SUBMIT_UNAVAILABLE", message));
    // The host does not replace or remove the file.
    EXPECT_EQ(read_file(state()), "not a folder");
}

TEST_F(HostState, LockFileThatCannotBeOpenedIsReported) {
    // A folder at the lock file's path cannot be opened as the lock.
    fs::create_directories(state() / LEDGER_LOCK_FILE);
    HostProcess host;
    EXPECT_EQ(host.request(hello("h1")),
              failure("h1", "STATE_UNAVAILABLE", "Cannot open print-helper lock: " + os_error_description(ERROR_ACCESS_DENIED)));
}

TEST_F(HostState, MissingApplicationDataFolderIsReported) {
    // point_at aims the profile's application-data location at a folder that does not exist.
    profile_.point_at(profile_.local_app_data() / "does-not-exist");
    HostProcess host;
    std::string message = "Cannot locate the current user's application-data directory.";
    EXPECT_EQ(host.request(hello("h1")), failure("h1", "STATE_UNAVAILABLE", message));
    EXPECT_EQ(host.request(SUBMIT), failure("s1", "PRE_SUBMIT_UNAVAILABLE", message));
    // The host must not create the missing folder.
    EXPECT_FALSE(fs::exists(profile_.local_app_data() / "does-not-exist"));
}

TEST_F(HostState, FailedSaveInThePreparationFailsTheMessageAndReleasesTheLock) {
    HostLedger ledger = interrupted_ledger();
    store(ledger);
    std::string before = encode_ledger(ledger);
    HostProcess host;
    // The expected message appends the system text for ERROR_ACCESS_DENIED.
    std::string message = "Cannot save print-helper state: " + os_error_description(ERROR_ACCESS_DENIED);
    {
        // Open without delete sharing, the ledger cannot be replaced.
        tovenik::FileHandle holder(
            ::CreateFileW(ledger_file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        EXPECT_EQ(host.request(hello("h1")), failure("h1", "STATE_UNAVAILABLE", message));
        EXPECT_EQ(host.request(SUBMIT), failure("s1", "PRE_SUBMIT_UNAVAILABLE", message));
    }
    // The ledger keeps its old text, and no activity file appears, because the message failed
    // before the stamp.
    EXPECT_EQ(read_file(ledger_file()), before);
    EXPECT_FALSE(fs::exists(status_file()));
    // The failed replacement removes its temporary file.
    fs::path temporary = state() / (L".ledger.json." + std::to_wstring(host.pid()) + L".tmp");
    EXPECT_FALSE(fs::exists(temporary));

    // The lock went with the failed message: while the host waits for its next message,
    // another process gets it at the first attempt.
    EXPECT_TRUE(lock_is_free_now(state() / LEDGER_LOCK_FILE));
    // Once the handle is closed, the next message saves the reconciled ledger.
    EXPECT_EQ(host.request(hello("h2")), hello_answer("h2"));
    EXPECT_NE(read_file(ledger_file()), before);
}

// ---------------------------------------------------------------------------------------
// Another process holding the lock

std::uint64_t number_after(const std::string& text, std::string_view word) {
    // Parses the unsigned number that starts right after word; stoull stops at the first
    // non-digit. word must occur in text.
    return std::stoull(text.substr(text.find(word) + word.size()));
}

TEST_F(HostState, BusyWhileAnotherProcessHoldsTheLock) {
    HostProcess host;
    // A first hello, sent before the holder starts, keeps the host's start-up out of the timed
    // waits.
    EXPECT_EQ(host.request(hello("warm")), hello_answer("warm"));
    HostProcess holder(L"lock_holder.exe");
    holder.send("0");  // hold until told
    // The holder sends "locked" once it holds the lock.
    ASSERT_EQ(holder.read_frame(), "locked");

    for (const auto& [body, request_id] : {std::pair{hello("h1"), "h1"}, std::pair{SUBMIT, "s1"}}) {
        auto start = Clock::now();
        EXPECT_EQ(host.request(body), failure(request_id, "BRIDGE_BUSY", BUSY_MESSAGE));
        auto waited = Clock::now() - start;
        // The request's own 20 s limit catches a wait that does not end.
        EXPECT_GE(waited, 749ms) << "BRIDGE_BUSY only after the whole wait";
    }
    holder.close_input();
    // Closing the holder's input makes it let go, and it answers "released " followed by a number.
    ASSERT_TRUE(holder.read_frame().value_or("").starts_with("released "));
    EXPECT_EQ(host.request(hello("h2")), hello_answer("h2"));
}

// How soon after the release the waiting host gets the lock is measured by
// benchmarks/lock_handover_bench; here only the order of events counts.
TEST_F(HostState, WaitingMessageTakesTheLockOnceTheHolderReleasesIt) {
    HostProcess host;
    EXPECT_EQ(host.request(hello("warm")), hello_answer("warm"));
    // A busy answer counts only when the holder let go within the host's wait. The holder,
    // paused on a busy machine, may keep the lock longer: that round tells nothing, and
    // another is run.
    for (int round = 0; round < 5; ++round) {
        HostProcess holder(L"lock_holder.exe");
        holder.send("300");
        ASSERT_EQ(holder.read_frame(), "locked");
        const std::string id = "h" + std::to_string(round);
        // Taken before sending, so sent_ms + LOCK_WAIT_LIMIT_MS is no later than the end of the
        // host's wait.
        const std::uint64_t sent_ms = now_unix_ms();
        auto answer = host.request(hello(id));
        auto released = holder.read_frame();
        ASSERT_TRUE(released && released->starts_with("released "));
        std::uint64_t released_ms = number_after(*released, "released ");
        // A busy answer is excused only when the release came at or after that point. With sent_ms
        // 1000 and a limit L, a release at 1000 + L or later skips to the next round; an earlier
        // release demands the hello answer.
        if (answer == failure(id, "BRIDGE_BUSY", BUSY_MESSAGE) && released_ms >= sent_ms + LOCK_WAIT_LIMIT_MS) {
            continue;
        }
        EXPECT_EQ(answer, hello_answer(id));

        // The host stamps the activity file right after it took the lock and read the ledger.
        std::uint64_t stamped_ms = number_after(read_file(status_file()).value_or(""), "\"last_contact_ms\": ");
        EXPECT_GE(stamped_ms, released_ms) << "the host stamped before the holder let the lock go";
        // Records the gap between the release and the stamp as a property in the test report.
        RecordProperty("lock_taken_after_release_ms", std::to_string(stamped_ms - released_ms));
        return;
    }
    // Reached only when all five rounds were inconclusive.
    FAIL() << "the holder never let go within the host's wait";
}

}  // namespace
