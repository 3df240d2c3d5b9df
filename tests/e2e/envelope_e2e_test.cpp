// Envelope checks and their answers, byte for byte, through the real host executable.
#include <gtest/gtest.h>

#include <string>

#include "support/host_process.hpp"
#include "support/state_folder.hpp"

namespace {

using tovenik::testing::HostProcess;

// Checks the real host's answers to malformed, borderline and valid envelopes by comparing each
// reply string exactly. failure builds the expected error envelope, and HELLO_RESULT is the tail
// of a successful hello. The parameterised suite starts a fresh host for each exchange. The
// session test instead sends several bad frames to one host and then a hello, to show that it
// keeps serving. Every test ends by closing the host's input and expecting exit code 0 with
// nothing on its error output.
std::string failure(std::string_view request_id, std::string_view code, std::string_view message) {
    return std::string(R"({"protocol":1,"request_id":")") + std::string(request_id) + R"(","ok":false,"error":{"code":")" +
           std::string(code) + R"(","message":")" + std::string(message) + R"("}})";
}

// A frame that cannot be parsed has no request_id to echo, so this answer carries an empty one.
const std::string UNREADABLE = failure("", "BAD_REQUEST", "The native message is not valid protocol JSON.");
// Starts after the request_id member, so callers prepend the envelope head with their own id, as
// in ArrayForm and RequestIdLongest.
const std::string HELLO_RESULT =
    R"("ok":true,"result":{"arch":"x86_64","capabilities":["list_printers","submit_png","get_job",)"
    R"("durable_idempotency"],"platform":"windows","protocol":1,"version":"1.0.0"}})";

struct Exchange {
    const char* name;
    std::string request;
    std::string response;
};
// Lets gtest print a failing parameter by its name instead of its request bytes.
void PrintTo(const Exchange& e, std::ostream* os) { *os << e.name; }

// Each test keeps the host's state in a folder of its own.
class EnvelopeAnswers : public ::testing::TestWithParam<Exchange> {
    tovenik::testing::IsolatedProfile profile_;
};
class EnvelopeAnswersInOneSession : public ::testing::Test {
    tovenik::testing::IsolatedProfile profile_;
};


TEST_P(EnvelopeAnswers, AreExact) {
    HostProcess host;
    EXPECT_EQ(host.request(GetParam().request), GetParam().response);
    // The host is expected to end once its input is closed, with exit code 0 and no error output.
    host.close_input();
    EXPECT_EQ(host.wait(), 0u);
    EXPECT_EQ(host.error_output(), "");
}

// The protocol is checked before the request_id, so ProtocolMaxBeforeBadId gets PROTOCOL_MISMATCH
// despite the space in its id. Ids may be up to 128 characters, and at 129 they are refused but
// still echoed. failure does no escaping, so RequestIdEscapedEcho passes its id already escaped,
// as the host echoes it. The closing lambda names each case after Exchange::name.
INSTANTIATE_TEST_SUITE_P(
    Requests, EnvelopeAnswers,
    ::testing::Values(
        Exchange{"NotJson", "not json", UNREADABLE},
        Exchange{"ByteOrderMark", "\xEF\xBB\xBF{\"protocol\":1,\"request_id\":\"r1\",\"type\":\"hello\"}", UNREADABLE},
        Exchange{"ProtocolAsString", R"({"protocol":"1","request_id":"r1","type":"hello"})", UNREADABLE},
        Exchange{"RepeatedType", R"({"protocol":1,"request_id":"r1","type":"hello","type":"hello"})", UNREADABLE},
        Exchange{"ArrayForm", R"([1,"r1","hello"])", R"({"protocol":1,"request_id":"r1",)" + HELLO_RESULT},
        Exchange{"ProtocolTwo", R"({"protocol":2,"request_id":"r2","type":"hello"})",
                 failure("r2", "PROTOCOL_MISMATCH", "Expected protocol 1.")},
        Exchange{"ProtocolMaxBeforeBadId", R"({"protocol":4294967295,"request_id":"bad id","type":"hello"})",
                 failure("bad id", "PROTOCOL_MISMATCH", "Expected protocol 1.")},
        Exchange{"RequestIdWithSpace", R"({"protocol":1,"request_id":"bad id","type":"nope"})",
                 failure("bad id", "BAD_REQUEST", "request_id contains unsupported characters.")},
        Exchange{"RequestIdEscapedEcho", R"({"protocol":1,"request_id":"q\"\u0001","type":"hello"})",
                 failure(R"(q\"\u0001)", "BAD_REQUEST", "request_id contains unsupported characters.")},
        Exchange{"RequestIdTooLong", R"({"protocol":1,"request_id":")" + std::string(129, 'a') + R"(","type":"hello"})",
                 failure(std::string(129, 'a'), "BAD_REQUEST", "request_id contains unsupported characters.")},
        Exchange{"RequestIdLongest", R"({"protocol":1,"request_id":")" + std::string(128, 'a') + R"(","type":"hello"})",
                 R"({"protocol":1,"request_id":")" + std::string(128, 'a') + "\"," + HELLO_RESULT},
        Exchange{"TypeInCapitals", R"({"protocol":1,"request_id":"r1","type":"HELLO"})",
                 failure("r1", "UNKNOWN_MESSAGE", "The print helper does not support that message type.")},
        Exchange{"TypeWithTrailingSpace", R"({"protocol":1,"request_id":"r1","type":"hello "})",
                 failure("r1", "UNKNOWN_MESSAGE", "The print helper does not support that message type.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnvelopeAnswersInOneSession, EveryCaseIsAnsweredAndTheHostGoesOn) {
    HostProcess host;
    // Far past the depth limit, and as large as a request may be.
    EXPECT_EQ(host.request(std::string(8 * 1024 * 1024, '[')), UNREADABLE);
    // The byte 0xFF can never occur in valid UTF-8.
    EXPECT_EQ(host.request("{\"protocol\":1,\"request_id\":\"\xFF\",\"type\":\"hello\"}"), UNREADABLE);
    // A low surrogate escape with no high surrogate before it.
    EXPECT_EQ(host.request(R"({"protocol":1,"request_id":"\udc00","type":"hello"})"), UNREADABLE);
    // 1e400 lies beyond the range of a double.
    EXPECT_EQ(host.request(R"({"protocol":1e400,"request_id":"r","type":"hello"})"), UNREADABLE);
    // After four unreadable frames, the same host still answers a valid hello.
    EXPECT_EQ(host.request(R"({"protocol":1,"request_id":"r1","type":"hello"})"),
              R"({"protocol":1,"request_id":"r1",)" + HELLO_RESULT);
    host.close_input();
    EXPECT_EQ(host.wait(), 0u);
    EXPECT_EQ(host.error_output(), "");
}

}  // namespace
