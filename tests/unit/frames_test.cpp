// Reading native-messaging frames from a byte stream that arrives in pieces of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/frames.hpp"

namespace {

using namespace tovenik::host;

// Hands out the stream at most `piece` bytes a call, then reports the end (or an error).
class PieceSource : public ByteSource {
public:
    PieceSource(std::string bytes, std::size_t piece, bool fail_at_end = false)
        : bytes_(std::move(bytes)), piece_(piece), fail_at_end_(fail_at_end) {}

    std::expected<std::size_t, HelperError> read_some(std::uint8_t* data, std::size_t size) override {
        if (at_ == bytes_.size() && fail_at_end_) return std::unexpected(HelperError{error_code::IO_ERROR, "pipe"});
        std::size_t n = std::min({size, piece_, bytes_.size() - at_});
        std::memcpy(data, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string bytes_;
    std::size_t piece_;
    bool fail_at_end_;
    std::size_t at_ = 0;
};

std::string frame(std::string_view body) {
    auto n = static_cast<std::uint32_t>(body.size());
    std::string out{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                    static_cast<char>(n >> 24)};
    return out.append(body);
}

// Every body until the end or the first error; the error's message last.
std::vector<std::string> read_all(ByteSource& source) {
    std::vector<std::string> out;
    for (;;) {
        auto message = read_native_message(source);
        if (!message) {
            EXPECT_EQ(message.error().code, error_code::IO_ERROR);
            out.push_back("error: " + message.error().message);
            return out;
        }
        if (!*message) return out;
        out.emplace_back((*message)->begin(), (*message)->end());
    }
}

TEST(ReadNativeMessage, SplitsTheStreamIntoFramesWhateverPiecesItArrivesIn) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::string> expected;
    };
    const std::string max_length("\x00\x00\x80\x00", 4), over_max("\x01\x00\x80\x00", 4);
    const Case cases[] = {
        {"empty stream", "", {}},
        {"two frames", frame("{}") + frame("[1]"), {"{}", "[1]"}},
        {"a NUL in a body", frame(std::string("a\0b", 3)), {std::string("a\0b", 3)}},
        {"length cut short", frame("{}") + std::string("\x02\x00", 2), {"{}", "error: truncated native message length"}},
        {"zero length", std::string(4, '\0') + "x", {"error: native message length 0 is out of range"}},
        {"one past the limit", over_max, {"error: native message length 8388609 is out of range"}},
        {"largest length", std::string("\xff\xff\xff\xff", 4), {"error: native message length 4294967295 is out of range"}},
        {"body cut short", std::string("\x05\x00\x00\x00", 4) + "abc", {"error: native message body ended early"}},
        {"the limit itself, cut short", max_length + "x", {"error: native message body ended early"}},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            PieceSource source(c.stream, piece);
            EXPECT_EQ(read_all(source), c.expected);
        }
    }
}

TEST(ReadNativeMessage, ReadsAFrameOfTheLargestLength) {
    std::string body(MAX_REQUEST_BYTES, 'x');
    PieceSource source(frame(body), 64 * 1024);
    auto message = read_native_message(source);
    ASSERT_TRUE(message.has_value() && message->has_value());
    EXPECT_EQ((*message)->size(), MAX_REQUEST_BYTES);
}

TEST(ReadNativeMessage, PassesOnTheSourcesError) {
    for (std::string stream : {std::string(), std::string("\x02\x00", 2), frame("{}").substr(0, 5)}) {
        PieceSource source(stream, 2, true);
        auto message = read_native_message(source);
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error().message, "pipe");
    }
}

}  // namespace
