#include "host/frames.hpp"

#include <algorithm>
#include <string>

namespace tovenik::host {
namespace {

// Room the body starts with before it doubles: what a pipe commonly holds at once.
constexpr std::size_t FIRST_BODY_STEP = 64 * 1024;

HelperError io_error(std::string message) { return HelperError{error_code::IO_ERROR, std::move(message)}; }

// Fills data completely; returns how many bytes arrived before the end of input.
std::expected<std::size_t, HelperError> read_full(ByteSource& input, std::uint8_t* data, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        auto got = input.read_some(data + filled, size - filled);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        filled += *got;
    }
    return filled;
}

}  // namespace

std::expected<NativeMessage, HelperError> read_native_message(ByteSource& input) {
    std::uint8_t header[4];
    auto got = read_full(input, header, sizeof header);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return NativeMessage{};
    if (*got < sizeof header) return std::unexpected(io_error("truncated native message length"));

    std::uint32_t length = std::uint32_t{header[0]} | std::uint32_t{header[1]} << 8 |
                           std::uint32_t{header[2]} << 16 | std::uint32_t{header[3]} << 24;
    if (length == 0 || length > MAX_REQUEST_BYTES) {
        return std::unexpected(io_error("native message length " + std::to_string(length) + " is out of range"));
    }

    // The body grows as it arrives, doubling from a first step: a header that claims more than
    // follows costs what did follow, and a whole frame is still read in linear time.
    std::vector<std::uint8_t> body;
    while (body.size() < length) {
        const std::size_t filled = body.size();
        body.resize(std::min<std::size_t>(length, std::max(filled * 2, FIRST_BODY_STEP)));
        got = read_full(input, body.data() + filled, body.size() - filled);
        if (!got) return std::unexpected(got.error());
        if (*got < body.size() - filled) return std::unexpected(io_error("native message body ended early"));
    }
    return NativeMessage{std::move(body)};
}

}  // namespace tovenik::host
