// The real host executable, spoken to over pipes the way a browser does.
#include <gtest/gtest.h>

#include <string>

#include "support/host_process.hpp"
#include "support/state_folder.hpp"

namespace {

using tovenik::testing::frame;
using tovenik::testing::HostProcess;

// The host echoes request_id "r1" in every answer to this request.
const std::string HELLO = R"({"type":"hello","protocol":1,"request_id":"r1"})";
// Tests compare against this byte for byte, so any change to key order, spacing or the capability
// list fails them.
const std::string HELLO_RESPONSE =
    R"({"protocol":1,"request_id":"r1","ok":true,"result":{"arch":"x86_64","capabilities":)"
    R"(["list_printers","submit_png","get_job","durable_idempotency"],"platform":"windows",)"
    R"("protocol":1,"version":"1.0.0"}})";
// The whole of the host's error output when a frame cannot be read, newline included.
const std::string IO_ERROR_LINE = "tovenik-print-host: IO_ERROR\n";

// Each test keeps the host's state in a folder of its own.
class HostTransport : public ::testing::Test {
    tovenik::testing::IsolatedProfile profile_;
};

TEST_F(HostTransport, AnswersHelloAndEndsWithZeroWhenInputCloses) {
    HostProcess host;
    EXPECT_EQ(host.request(HELLO), HELLO_RESPONSE);
    host.close_input();
    EXPECT_EQ(host.wait(), 0u);
    EXPECT_EQ(host.error_output(), "");
    EXPECT_EQ(host.unread_output(), "");
}

TEST_F(HostTransport, EmptyInputEndsAtOnceWithoutOutput) {
    HostProcess host;
    host.close_input();
    EXPECT_EQ(host.wait(), 0u);
    EXPECT_EQ(host.unread_output(), "");
    EXPECT_EQ(host.error_output(), "");
}

TEST_F(HostTransport, FramesSplitOrJoinedAreReadAlike) {
    HostProcess host;
    // Two frames in one write: the second must be found in the bytes left over after the first.
    std::string two = frame(HELLO) + frame(HELLO);
    host.write(two);
    EXPECT_EQ(host.read_frame(), HELLO_RESPONSE);
    EXPECT_EQ(host.read_frame(), HELLO_RESPONSE);

    // One byte per write, so even the four-byte length header arrives in pieces.
    for (char byte : frame(HELLO)) host.write(std::string(1, byte));
    EXPECT_EQ(host.read_frame(), HELLO_RESPONSE);
    host.close_input();
    EXPECT_EQ(host.wait(), 0u);
}

TEST_F(HostTransport, LargestRequestIsAcceptedAndAnswered) {
    HostProcess host;
    // 8 MiB exactly: a valid hello padded with trailing white space.
    std::string body = HELLO + std::string(8 * 1024 * 1024 - HELLO.size(), ' ');
    // One byte more is refused, as the OneByteOverLimit case below checks.
    EXPECT_EQ(host.request(body), HELLO_RESPONSE);
    host.close_input();
    EXPECT_EQ(host.wait(), 0u);
}

struct BrokenInput {
    const char* name;
    std::string bytes;
};

// Lets gtest show a failing case by its name rather than its raw bytes.
void PrintTo(const BrokenInput& input, std::ostream* os) { *os << input.name; }

class HostTransportFailure : public ::testing::TestWithParam<BrokenInput> {
    tovenik::testing::IsolatedProfile profile_;
};

TEST_P(HostTransportFailure, EndsWithOneLineAndExitCodeOne) {
    HostProcess host;
    host.write(GetParam().bytes);
    host.close_input();
    EXPECT_EQ(host.wait(), 1u);
    EXPECT_EQ(host.error_output(), IO_ERROR_LINE);
    EXPECT_EQ(host.unread_output(), "");
}

// A four-byte little-endian frame length: le32(256) gives the bytes 00 01 00 00.
std::string le32(std::uint32_t n) {
    return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
}

// Each case either ends the input part-way through a header or body, or declares a length of zero
// or beyond 8 MiB.
INSTANTIATE_TEST_SUITE_P(
    Frames, HostTransportFailure,
    ::testing::Values(BrokenInput{"OneHeaderByte", std::string(1, '\x05')},
                      BrokenInput{"ThreeHeaderBytes", std::string("\x05\0\0", 3)},
                      BrokenInput{"ZeroLength", le32(0)},
                      BrokenInput{"OneByteOverLimit", le32(8 * 1024 * 1024 + 1)},
                      BrokenInput{"LargestLength", le32(0xFFFFFFFF)},
                      BrokenInput{"BodyCutShort", le32(100) + std::string(40, ' ')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTransport, FailureAfterAnsweredFramesKeepsEarlierResponses) {
    HostProcess host;
    // A good frame followed by a zero-length header: the answer to the first still arrives before
    // the failing exit.
    host.write(frame(HELLO) + le32(0));
    host.close_input();
    EXPECT_EQ(host.read_frame(), HELLO_RESPONSE);
    EXPECT_EQ(host.wait(), 1u);
    EXPECT_EQ(host.error_output(), IO_ERROR_LINE);
}

}  // namespace
