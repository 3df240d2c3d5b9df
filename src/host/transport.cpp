/*
 * Carries native-messaging bytes over Windows handles. NativeInput serves read_some from a 64 KiB
 * buffer refilled by ReadFile, and frames.hpp builds frames on top of it. write_native_response
 * sends each response as a four-byte little-endian length followed by the body.
 */
#include "host/transport.hpp"

#include <cstring>
#include <limits>
#include <string>

#include "common/files.hpp"
#include "common/os_error.hpp"

namespace tovenik::host {
namespace {

HelperError io_error(std::string message) { return HelperError{error_code::IO_ERROR, std::move(message)}; }

}  // namespace

std::expected<std::size_t, HelperError> NativeInput::read_some(std::uint8_t* data, std::size_t size) {
    // The handle is read only when the buffer is empty, so buffered bytes of the next frame are
    // handed out first.
    if (begin_ == end_) {
        if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return 0;
        // Large reads go straight into the caller's buffer.
        bool direct = size >= buffer_.size();
        std::uint8_t* target = direct ? data : buffer_.data();
        // A direct read is capped at 1<<30 bytes so that the request fits a DWORD; a caller asking
        // for more gets a short count.
        DWORD want = static_cast<DWORD>(direct ? std::min<std::size_t>(size, 1u << 30) : buffer_.size());
        DWORD got = 0;
        if (!::ReadFile(handle_, target, want, &got, nullptr)) {
            const OsError error = OsError::last();
            // These codes count as end of input and answer 0; any other failure is an IO_ERROR.
            if (error.code == ERROR_BROKEN_PIPE || error.code == ERROR_HANDLE_EOF || error.code == ERROR_INVALID_HANDLE) {
                return 0;
            }
            return std::unexpected(io_error(error.description()));
        }
        // After a direct read the bytes are already in the caller's buffer and ours stays empty,
        // and a read of 0 is passed on as end of input.
        if (direct || got == 0) return got;
        begin_ = 0;
        end_ = got;
    }
    // With 100 bytes buffered and 40 asked for, 40 are copied and begin_ becomes 40; the next call
    // continues from there.
    std::size_t n = std::min(size, end_ - begin_);
    std::memcpy(data, buffer_.data() + begin_, n);
    begin_ += n;
    return n;
}

std::expected<void, HelperError> write_native_response(HANDLE output, std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(io_error("native response is too large"));
    }
    auto length = static_cast<std::uint32_t>(bytes.size());
    // Little-endian: a body of 300 bytes gives the header 2C 01 00 00.
    const char header[4] = {static_cast<char>(length), static_cast<char>(length >> 8),
                            static_cast<char>(length >> 16), static_cast<char>(length >> 24)};
    for (std::string_view part : {std::string_view(header, 4), bytes}) {
        if (auto written = write_all(output, part); !written) return std::unexpected(io_error(written.error().text()));
    }
    // Written straight to the handle: nothing is left in a buffer of ours to flush.
    return {};
}

}  // namespace tovenik::host
