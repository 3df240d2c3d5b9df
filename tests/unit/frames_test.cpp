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
    // fail_at_end makes the source answer with a "pipe" error once every byte has been handed out,
    // instead of reporting the end.
    PieceSource(std::string bytes, std::size_t piece, bool fail_at_end = false)
        : bytes_(std::move(bytes)), piece_(piece), fail_at_end_(fail_at_end) {}

    std::expected<std::size_t, HelperError> read_some(std::uint8_t* data, std::size_t size) override {
        if (at_ == bytes_.size() && fail_at_end_) return std::unexpected(HelperError{error_code::IO_ERROR, "pipe"});
        // The count is at most the caller's size, the piece size and what is left. It is 0 once
        // the stream is used up, which the reader takes as the end.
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

// The length goes first as four little-endian bytes, so "{}" gets 02 00 00 00.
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
        // read_native_message gives an error, an empty result at a clean end, or a body.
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
    // Read little-endian, 00 00 80 00 is 0x800000 = 8388608 and 01 00 80 00 is 8388609; the first
    // is accepted as a length and the second is refused.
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
        // Pieces of 1 split even the length, pieces of 3 straddle the length and the body, and
        // pieces of 1 MiB hand over each whole stream at once.
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            PieceSource source(c.stream, piece);
            EXPECT_EQ(read_all(source), c.expected);
        }
    }
}

TEST(ReadNativeMessage, ReadsAFrameOfTheLargestLength) {
    // Bytes that differ from their neighbours: one misplaced as the body grows shows.
    std::string body(MAX_REQUEST_BYTES, '\0');
    // 251 is prime, so the pattern repeats every 251 bytes, a period that no power-of-two buffer
    // boundary lines up with.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 251);
    for (std::size_t piece : {std::size_t{4096}, std::size_t{1} << 24}) {
        PieceSource source(frame(body) + frame("{}"), piece);
        auto message = read_native_message(source);
        ASSERT_TRUE(message.has_value() && message->has_value());
        EXPECT_TRUE(std::ranges::equal(**message, body, {}, {}, [](char c) { return static_cast<std::uint8_t>(c); }));
        // Pieces of 16 MiB would also hand over the next frame if the reader asked for more than
        // one frame; the second frame still reading as "{}" shows that it did not.
        EXPECT_EQ(read_all(source), std::vector<std::string>{"{}"});
    }
}

// A header that claims far more than follows costs what did follow: the reader's room for
// the body (what arrived plus what it asks the source for) stays within twice what arrived
// and a first step well below the claimed length.
TEST(ReadNativeMessage, MakesRoomForTheBodyAsItArrives) {
    class RoomCounter : public PieceSource {
    public:
        using PieceSource::PieceSource;
        std::expected<std::size_t, HelperError> read_some(std::uint8_t* data, std::size_t size) override {
            // Counted only once the 4-byte length has arrived: the body bytes received so far plus
            // what this call asks for.
            if (delivered_ >= 4) largest_room = std::max(largest_room, delivered_ - 4 + size);
            auto got = PieceSource::read_some(data, size);
            if (got) delivered_ += *got;
            return got;
        }
        std::size_t largest_room = 0;

    private:
        std::size_t delivered_ = 0;
    };
    const std::string claims_the_limit("\x00\x00\x80\x00", 4);
    // Bodies of 3 bytes, 100,000 bytes and 3 MiB follow a length that claims the limit. With 3
    // bytes the room may reach 128 KiB; with 3 MiB it may reach at most 6 MiB.
    for (std::size_t held : {std::size_t{3}, std::size_t{100'000}, std::size_t{3} << 20}) {
        for (std::size_t piece : {std::size_t{1000}, std::size_t{1} << 24}) {
            SCOPED_TRACE(std::to_string(held) + " bytes in pieces of " + std::to_string(piece));
            RoomCounter source(claims_the_limit + std::string(held, 'x'), piece);
            EXPECT_EQ(read_all(source), std::vector<std::string>{"error: native message body ended early"});
            EXPECT_GE(source.largest_room, held);
            EXPECT_LE(source.largest_room, std::max<std::size_t>(2 * held, 128 * 1024));
        }
    }
}

TEST(ReadNativeMessage, PassesOnTheSourcesError) {
    // The streams are empty, half a length, and a length with one body byte. In each, the source's
    // "pipe" error comes back rather than an end or a truncation message.
    for (std::string stream : {std::string(), std::string("\x02\x00", 2), frame("{}").substr(0, 5)}) {
        PieceSource source(stream, 2, true);
        auto message = read_native_message(source);
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error().message, "pipe");
    }
}

}  // namespace
