#pragma once
// Native-messaging frames: a 32-bit little-endian length, then that many bytes. The reader
// works on any byte source; transport.hpp gives the one over the standard input handle.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "host/helper_error.hpp"

namespace tovenik::host {

inline constexpr std::uint32_t MAX_REQUEST_BYTES = 8 * 1024 * 1024;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to size bytes; 0 means end of input.
    virtual std::expected<std::size_t, HelperError> read_some(std::uint8_t* data, std::size_t size) = 0;
};

// A body, or std::nullopt at the end of input.
using NativeMessage = std::optional<std::vector<std::uint8_t>>;

// The next frame's body. The end of input before a frame starts is std::nullopt; a length
// of 0 or above MAX_REQUEST_BYTES, or input ending inside a frame, is an IO_ERROR.
std::expected<NativeMessage, HelperError> read_native_message(ByteSource& input);

}  // namespace tovenik::host
