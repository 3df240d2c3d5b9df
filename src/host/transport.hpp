#pragma once
// Native-messaging frames on the standard handles (frames.hpp reads them).

#include <windows.h>

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "host/frames.hpp"
#include "host/helper_error.hpp"

namespace tovenik::host {

// Standard input read through a buffer; bytes of the next frame may wait in it.
class NativeInput : public ByteSource {
public:
    explicit NativeInput(HANDLE handle) : handle_(handle) {}

    // A broken pipe or no handle is the end of input too.
    std::expected<std::size_t, HelperError> read_some(std::uint8_t* data, std::size_t size) override;

private:
    HANDLE handle_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(64 * 1024);
    std::size_t begin_ = 0, end_ = 0;
};

std::expected<void, HelperError> write_native_response(HANDLE output, std::string_view bytes);

}  // namespace tovenik::host
