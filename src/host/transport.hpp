#pragma once
// Native-messaging frames on the standard handles: a 32-bit little-endian length, then
// that many bytes.

#include <windows.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "host/helper_error.hpp"

namespace tovenik::host {

inline constexpr std::uint32_t MAX_REQUEST_BYTES = 8 * 1024 * 1024;

// Standard input read through a buffer; bytes of the next frame may wait in it.
class NativeInput {
public:
    explicit NativeInput(HANDLE handle) : handle_(handle) {}

    // Reads up to size bytes; 0 means end of input (also a broken pipe or no handle).
    std::expected<std::size_t, HelperError> read_some(std::uint8_t* data, std::size_t size);

private:
    HANDLE handle_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(64 * 1024);
    std::size_t begin_ = 0, end_ = 0;
};

// A body, or std::nullopt at the end of input.
using NativeMessage = std::optional<std::vector<std::uint8_t>>;

std::expected<NativeMessage, HelperError> read_native_message(NativeInput& input);

std::expected<void, HelperError> write_native_response(HANDLE output, std::string_view bytes);

}  // namespace tovenik::host
