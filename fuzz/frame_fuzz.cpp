// Any bytes as the host's standard input, arriving in pieces of sizes the input chooses: the
// frame reader yields exactly the frames a plain reading of the stream finds, stops with the
// right error, and each body goes on into the envelope reader.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "check.hpp"
#include "host/envelope.hpp"
#include "host/frames.hpp"

namespace {

using namespace tovenik::host;

class PieceSource : public ByteSource {
public:
    PieceSource(std::span<const std::uint8_t> bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}

    std::expected<std::size_t, HelperError> read_some(std::uint8_t* data, std::size_t size) override {
        FUZZ_CHECK(size > 0, "the reader never asks for nothing");
        std::size_t n = std::min({size, piece_, bytes_.size() - at_});
        std::memcpy(data, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// The error a plain reading of the stream expects at `at`, or none for a whole frame.
std::optional<std::string> expected_error(std::span<const std::uint8_t> stream, std::size_t at) {
    std::size_t left = stream.size() - at;
    if (left < 4) return std::string("truncated native message length");
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = length << 8 | stream[at + i];
    if (length == 0 || length > MAX_REQUEST_BYTES) {
        return "native message length " + std::to_string(length) + " is out of range";
    }
    if (left - 4 < length) return std::string("native message body ended early");
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the piece size: 1 to 127 bytes, or larger than any frame.
    const std::size_t piece = data[0] < 128 ? data[0] + 1 : std::size_t{1} << 24;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    PieceSource source(stream, piece);

    std::size_t at = 0;
    for (;;) {
        auto message = read_native_message(source);
        if (at == stream.size()) {
            FUZZ_CHECK(message.has_value() && !message->has_value(), "the end of input between frames is no error");
            return 0;
        }
        std::optional<std::string> error = expected_error(stream, at);
        if (error) {
            FUZZ_CHECK(!message.has_value(), "a broken frame is refused");
            FUZZ_CHECK(message.error().code == tovenik::host::error_code::IO_ERROR, "a broken frame is an IO_ERROR");
            FUZZ_CHECK(message.error().message == *error, "a broken frame gets its own message");
            return 0;
        }
        FUZZ_CHECK(message.has_value() && message->has_value(), "a whole frame is read");
        const std::vector<std::uint8_t>& body = **message;
        FUZZ_CHECK(body.size() > 0 && body.size() <= MAX_REQUEST_BYTES, "a body is within the limit");
        FUZZ_CHECK(std::equal(body.begin(), body.end(), stream.begin() + at + 4), "a body is the frame's bytes");
        at += 4 + body.size();

        auto request = parse_request(body);
        if (request) {
            const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
            FUZZ_CHECK(fuzz::lies_within(request->payload, text) || request->payload == "null",
                       "the payload lies in its body");
        }
    }
}
