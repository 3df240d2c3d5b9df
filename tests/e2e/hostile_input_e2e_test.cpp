// Frames that once stalled, misread or ended the host, sent to the real executable with
// the bytes that showed each fault; after each, the host answers the next frame as usual.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/handles.hpp"
#include "common/os_error.hpp"
#include "host/transport.hpp"
#include "support/host_process.hpp"
#include "support/png_writer.hpp"
#include "support/state_folder.hpp"

namespace {

using namespace std::chrono_literals;
using tovenik::testing::HostProcess;
using tovenik::testing::IsolatedProfile;
using tovenik::testing::StartOptions;
using Clock = std::chrono::steady_clock;

constexpr std::size_t FULL_FRAME = tovenik::host::MAX_REQUEST_BYTES;

std::string failure(std::string_view request_id, std::string_view code, std::string_view message) {
    return std::string(R"({"protocol":1,"request_id":")") + std::string(request_id) + R"(","ok":false,"error":{"code":")" +
           std::string(code) + R"(","message":")" + std::string(message) + R"("}})";
}

const std::string UNREADABLE = failure("", "BAD_REQUEST", "The native message is not valid protocol JSON.");
const std::string HELLO = R"({"protocol":1,"request_id":"h","type":"hello"})";
const std::string HELLO_ANSWER =
    R"({"protocol":1,"request_id":"h","ok":true,"result":{"arch":"x86_64","capabilities":["list_printers",)"
    R"("submit_png","get_job","durable_idempotency"],"platform":"windows","protocol":1,"version":"1.0.0"}})";

// A hello with one more member (name and value written out).
std::string hello_with(std::string_view member) {
    return R"({"protocol":1,"request_id":"h","type":"hello",)" + std::string(member) + "}";
}

std::string digits(std::size_t count) {
    std::string text(count, '7');
    text.front() = '1';
    return text;
}

// What the system calls running out of memory, as the host renders it.
std::string out_of_memory() { return tovenik::os_error_description(ERROR_NOT_ENOUGH_MEMORY); }

class HostileInput : public ::testing::Test {
protected:
    IsolatedProfile profile_;
};

struct Exchange {
    const char* name;
    std::string request;
    std::string answer;
};

// Sends each request in one host session and checks each answer, then a hello and a clean end.
void expect_answers(HostProcess& host, const std::vector<Exchange>& exchanges) {
    for (const Exchange& e : exchanges) EXPECT_EQ(host.request(e.request), e.answer) << e.name;
    EXPECT_EQ(host.request(HELLO), HELLO_ANSWER);
    host.close_input();
    EXPECT_EQ(host.wait(), 0u);
    EXPECT_EQ(host.error_output(), "");
}

TEST_F(HostileInput, LongNumbersAreAnsweredAtOnce) {
    // Converting a million digits took the host more than half a minute, with the state lock held.
    HostProcess host;
    const std::vector<Exchange> frames = {
        {"IntegerInSkippedMember", hello_with(R"("x":)" + digits(1'000'000)), HELLO_ANSWER},
        {"FractionInSkippedMember", hello_with(R"("x":0.)" + digits(1'000'000)), HELLO_ANSWER},
        {"FractionInPayload", hello_with(R"("payload":[0.)" + digits(1'000'000) + "]"), HELLO_ANSWER},
        {"AsProtocol", R"({"protocol":)" + digits(1'000'000) + R"(,"request_id":"h","type":"hello"})", UNREADABLE},
    };
    for (const Exchange& e : frames) {
        auto start = Clock::now();
        EXPECT_EQ(host.request(e.request), e.answer) << e.name;
        std::printf("[ measured ] %s: a number of 1,000,000 digits answered in %.3f s\n", e.name,
                    std::chrono::duration<double>(Clock::now() - start).count());
    }
    expect_answers(host, {});
}

TEST_F(HostileInput, NumbersBeyondTheDoubleRangeAreSkippedLikeAnyValue) {
    const std::string big = "1" + std::string(400, '0');  // 401 digits
    const std::string no_job = failure("g", "JOB_NOT_FOUND", "No print attempt has that identifier.");
    const std::string bad_intent = failure("g", "BAD_REQUEST", "intent_id contains unsupported characters.");
    auto get_job = [](std::string_view payload) {
        return R"({"protocol":1,"request_id":"g","type":"get_job","payload":)" + std::string(payload) + "}";
    };
    HostProcess host;
    expect_answers(host, {
        {"ExponentSkipped", hello_with(R"("x":1e400)"), HELLO_ANSWER},
        {"NegativeExponentSkipped", hello_with(R"("x":-1e400)"), HELLO_ANSWER},
        {"IntegerSkipped", hello_with(R"("x":)" + big), HELLO_ANSWER},
        {"InHelloPayload", hello_with(R"("payload":{"a":1e400,"b":[-1e400,)" + big + "]}"), HELLO_ANSWER},
        {"BesideGetJobIntent", get_job(R"({"x":1e400,"intent_id":"a","y":)" + big + "}"), no_job},
        // The payload is a generic value: a repeated member keeps its last value.
        {"LastIntentIdWins", get_job(R"({"intent_id":"bad id","intent_id":"a"})"), no_job},
        {"LastIntentIdIsNoText", get_job(R"({"intent_id":"a","intent_id":7})"), bad_intent},
        {"BesideSubmitMembers",
         R"({"protocol":1,"request_id":"s","type":"submit","payload":{"intent_id":"i","printer":"p","title":"t",)"
         R"("x":)" + big + R"(,"copies":0,"dpi":203,"payload":{"format":"png","base64":"","width_px":16,)"
         R"("height_px":16,"y":-1e400}}})",
         failure("s", "BAD_REQUEST", "Copies must be between 1 and 10.")},
        {"AsProtocol", R"({"protocol":1e400,"request_id":"h","type":"hello"})", UNREADABLE},
    });
}

TEST_F(HostileInput, BytesAfterANulAreTrailingText) {
    HostProcess host;
    expect_answers(host, {
        {"Garbage", HELLO + '\0' + "garbage{[", UNREADABLE},
        {"InvalidUtf8", HELLO + '\0' + "\xFF\xFE", UNREADABLE},
        {"NulOnly", HELLO + '\0', UNREADABLE},
        {"WhiteSpaceIsNoTrailingText", HELLO + " \r\n\t", HELLO_ANSWER},
    });
}

// A hello whose member `name` is an array of `element`s, padded with white space to a full frame.
std::string full_frame_of(std::string_view name, std::string_view element) {
    std::string body = R"({"protocol":1,"request_id":"h","type":"hello",")" + std::string(name) + R"(":[)";
    body.reserve(FULL_FRAME);
    const std::size_t first = body.size();
    while (body.size() + element.size() + 3 <= FULL_FRAME) {
        if (body.size() > first) body += ',';
        body += element;
    }
    body += "]}";
    body.append(FULL_FRAME - body.size(), ' ');
    return body;
}

std::size_t peak_working_set(DWORD pid) {
    tovenik::KernelHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    PROCESS_MEMORY_COUNTERS counters{};
    if (!process || !::GetProcessMemoryInfo(process.get(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

TEST_F(HostileInput, FullFramesCostAtMostThreeTimesTheirSize) {
    // A generic payload built as a document tree took forty times its text.
    const std::string head = R"({"protocol":1,"request_id":"h","type":"hello","x":0.)";
    const std::string id_head = R"({"protocol":1,"type":"hello","request_id":")";
    std::string largest_label = R"({"protocol":1,"request_id":"s","type":"submit","payload":{"intent_id":"i",)"
                                R"("printer":"p","title":"t","dpi":203,"payload":{"format":"png","width_px":16,)"
                                R"("height_px":16,"base64":")" + std::string(6'990'520, 'A') + "\"}}}";
    largest_label.append(FULL_FRAME - largest_label.size(), ' ');
    const std::vector<Exchange> frames = {
        {"NestedPayload", full_frame_of("payload", "[{}]"), HELLO_ANSWER},
        {"HugeNumbersInPayload", full_frame_of("payload", "-1e400"), HELLO_ANSWER},
        {"OneNumber", head + digits(FULL_FRAME - head.size() - 1) + "}", HELLO_ANSWER},
        {"EscapedStringsInPayload", full_frame_of("payload", R"("\u00e9\n")"), HELLO_ANSWER},
        {"EchoedRequestId", id_head + std::string(FULL_FRAME - id_head.size() - 2, 'a') + "\"}",
         failure(std::string(FULL_FRAME - id_head.size() - 2, 'a'), "BAD_REQUEST",
                 "request_id contains unsupported characters.")},
        // Held with its Base64 text and the 5 MB that text decodes to.
        {"LargestLabel", largest_label, failure("s", "PAYLOAD_TOO_LARGE", "The PNG label exceeds the helper limit.")},
    };
    for (const Exchange& e : frames) {
        ASSERT_EQ(e.request.size(), FULL_FRAME) << e.name;
        HostProcess host;
        ASSERT_EQ(host.request(HELLO), HELLO_ANSWER);
        const std::size_t before = peak_working_set(host.pid());
        EXPECT_EQ(host.request(e.request), e.answer) << e.name;
        const std::size_t after = peak_working_set(host.pid());
        ASSERT_GT(before, 0u) << "the host's memory counters cannot be read";
        const std::size_t grown = after - before;
        std::printf("[ measured ] %s: peak working set %.1f MiB, grew by %.1f MiB (%.2fx the frame)\n", e.name,
                    after / 1048576.0, grown / 1048576.0, static_cast<double>(grown) / FULL_FRAME);
        EXPECT_LE(grown, 3 * FULL_FRAME) << e.name;
        EXPECT_EQ(host.request(HELLO), HELLO_ANSWER) << e.name;
    }
}

// The print host of scarce_memory_host.exe: no single allocation above `limit` bytes, and
// optionally one seam call that throws as if an allocation inside it failed.
HostProcess scarce_memory_host(std::size_t limit, std::wstring throwing_call = L"") {
    return HostProcess(L"scarce_memory_host.exe", StartOptions{std::to_wstring(limit) + L" " + throwing_call});
}

std::string submit(std::string_view request_id, std::string_view intent_id, std::uint32_t side) {
    const std::vector<std::uint8_t> png = tovenik::test::encode_png(
        tovenik::test::test_png(side, side, 0, 8, std::vector<std::uint16_t>(std::size_t{side} * side, 128)));
    nlohmann::json payload = {
        {"intent_id", intent_id}, {"printer", "Label queue"}, {"title", "Label"}, {"dpi", 300},
        {"payload", {{"format", "png"}, {"base64", tovenik::test::to_base64(png)}, {"width_px", side}, {"height_px", side}}},
    };
    return nlohmann::json{{"protocol", 1}, {"request_id", request_id}, {"type", "submit"}, {"payload", payload}}.dump();
}

std::string get_job(std::string_view intent_id) {
    return R"({"protocol":1,"request_id":"g","type":"get_job","payload":{"intent_id":")" + std::string(intent_id) + "\"}}";
}

TEST_F(HostileInput, ALabelTooLargeToAllocateFailsItsAttemptAndTheHostGoesOn) {
    // 3000 x 3000 pixels decode to 36 MB of RGBA, more than the host may allocate at once;
    // the test of the request decodes row by row and passes.
    HostProcess host = scarce_memory_host(32 << 20);
    EXPECT_EQ(host.request(submit("s", "large-1", 3000)),
              failure("s", "BAD_REQUEST", "Windows could not decode the PNG label."));
    EXPECT_EQ(host.request(HELLO), HELLO_ANSWER);
    auto job = host.request(get_job("large-1")).value_or("");
    EXPECT_NE(job.find(R"("error_code":"BAD_REQUEST")"), std::string::npos) << job;
    EXPECT_NE(job.find(R"("state":"FAILED")"), std::string::npos) << job;
    expect_answers(host, {{"RepeatIsRefused", submit("s2", "large-1", 3000),
                           failure("s2", "ATTEMPT_FAILED",
                                   "This attempt already failed. Use a deliberate reprint attempt with a new identifier.")}});
}

struct PrintingFault {
    const wchar_t* call;
    std::string code;
    std::string stem;
    std::string stored_state;
};

TEST_F(HostileInput, AFaultWhilePrintingIsRecordedAsTheFailedPrint) {
    const std::vector<PrintingFault> faults = {
        // Before the document: nothing reached the spooler.
        {L"CreateDCW", "SUBMISSION_REJECTED", "Windows rejected the print job", "FAILED"},
        // After StartDocW: the document was aborted, whether any of it prints is unknown.
        {L"StretchDIBits", "UNKNOWN_OUTCOME", "Windows could not render the label to the print queue", "UNKNOWN"},
    };
    for (const PrintingFault& fault : faults) {
        HostProcess host = scarce_memory_host(SIZE_MAX, fault.call);
        const std::string intent_id = "fault-" + fault.code;
        EXPECT_EQ(host.request(submit("s", intent_id, 16)), failure("s", fault.code, fault.stem + ": " + out_of_memory()))
            << fault.code;
        EXPECT_EQ(host.request(HELLO), HELLO_ANSWER);
        auto job = host.request(get_job(intent_id)).value_or("");
        EXPECT_NE(job.find(R"("state":")" + fault.stored_state + "\""), std::string::npos) << job;
        EXPECT_NE(job.find(R"("error_code":")" + fault.code + "\""), std::string::npos) << job;
        expect_answers(host, {});
    }
}

TEST_F(HostileInput, AFaultBeforeAnythingIsStoredIsAnsweredAsUnreadableState) {
    const std::string cannot_read = "Cannot read print-helper state: " + out_of_memory();
    {
        // Every spooler call throws: list_printers gets an answer, and the host goes on.
        HostProcess host = scarce_memory_host(SIZE_MAX, L"spooler");
        expect_answers(host, {{"ListPrinters", R"({"protocol":1,"request_id":"l","type":"list_printers"})",
                               failure("l", "STATE_UNAVAILABLE", cannot_read)}});
    }
    {
        // A ledger larger than the host may allocate cannot be read: every message gets the
        // state error, a submit as PRE_SUBMIT_UNAVAILABLE, until the file is gone.
        const std::filesystem::path folder = profile_.state_folder();
        std::filesystem::create_directories(folder);
        tovenik::testing::write_file(folder / "ledger.json", std::string(2 << 20, ' '));
        HostProcess host = scarce_memory_host(1 << 20);
        EXPECT_EQ(host.request(HELLO), failure("h", "STATE_UNAVAILABLE", cannot_read));
        EXPECT_EQ(host.request(submit("s", "small-1", 16)), failure("s", "PRE_SUBMIT_UNAVAILABLE", cannot_read));
        std::filesystem::remove(folder / "ledger.json");
        expect_answers(host, {});
    }
}

}  // namespace
