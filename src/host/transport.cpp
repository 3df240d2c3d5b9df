#include "host/transport.hpp"

#include <cstring>
#include <limits>

#include "common/os_error.hpp"

namespace tovenik::host {
namespace {

HelperError io_error(std::string message) { return HelperError{error_code::IO_ERROR, std::move(message)}; }

// Fills data completely; returns how many bytes arrived before the end of input.
std::expected<std::size_t, HelperError> read_full(NativeInput& input, std::uint8_t* data, std::size_t size) {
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

std::expected<std::size_t, HelperError> NativeInput::read_some(std::uint8_t* data, std::size_t size) {
    if (begin_ == end_) {
        if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return 0;
        // Large reads go straight into the caller's buffer.
        bool direct = size >= buffer_.size();
        std::uint8_t* target = direct ? data : buffer_.data();
        DWORD want = static_cast<DWORD>(direct ? std::min<std::size_t>(size, 1u << 30) : buffer_.size());
        DWORD got = 0;
        if (!::ReadFile(handle_, target, want, &got, nullptr)) {
            DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF || error == ERROR_INVALID_HANDLE) return 0;
            return std::unexpected(io_error(os_error_description(error)));
        }
        if (direct || got == 0) return got;
        begin_ = 0;
        end_ = got;
    }
    std::size_t n = std::min(size, end_ - begin_);
    std::memcpy(data, buffer_.data() + begin_, n);
    begin_ += n;
    return n;
}

std::expected<NativeMessage, HelperError> read_native_message(NativeInput& input) {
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

    std::vector<std::uint8_t> body(length);
    got = read_full(input, body.data(), body.size());
    if (!got) return std::unexpected(got.error());
    if (*got < length) return std::unexpected(io_error("native message body ended early"));
    return NativeMessage{std::move(body)};
}

std::expected<void, HelperError> write_native_response(HANDLE output, std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(io_error("native response is too large"));
    }
    auto length = static_cast<std::uint32_t>(bytes.size());
    const char header[4] = {static_cast<char>(length), static_cast<char>(length >> 8),
                            static_cast<char>(length >> 16), static_cast<char>(length >> 24)};
    for (std::string_view part : {std::string_view(header, 4), bytes}) {
        while (!part.empty()) {
            DWORD written = 0;
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(part.size(), 1u << 30));
            if (!::WriteFile(output, part.data(), chunk, &written, nullptr)) {
                return std::unexpected(io_error(last_os_error_description()));
            }
            if (written == 0) return std::unexpected(io_error("failed to write whole buffer"));
            part.remove_prefix(written);
        }
    }
    // Written straight to the handle: nothing is left in a buffer of ours to flush.
    return {};
}

}  // namespace tovenik::host
