#pragma once
// Entry of the status window program: worker mode or window mode, from the command line.

#include <windows.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/snapshot.hpp"
#include "bridge/window_shell.hpp"

namespace tovenik::bridge {

// Held by every open window; nothing waits on it or refuses a second window because of it.
inline constexpr std::string_view MUTEX_NAME = "TovenikDivizOdevudStatusApp";
inline constexpr std::string_view WORKER_FAILURE_PREFIX = "Tovenik Diviz Odevud status worker failed: ";

// Worker mode ends the process itself (exit status 0 or 1); window mode returns when the
// window has closed, with the toolkit's error if it failed. The program always draws on
// RENDERER_ROADS; the window tests pass others to reach each back end.
std::expected<void, WindowError> bridge_main(std::span<const RendererRoad> roads = RENDERER_ROADS);

// The worker failure line on standard error; nowhere when standard error is missing or
// failing, which is no error.
void report_worker_failure(std::string_view message);

// Writes the bytes to standard error as far as it takes them.
void write_standard_error(std::string_view bytes);

// An output handle behind a buffer of BUFFER_BYTES: write_snapshot's pieces go out in few
// large writes. Whatever is buffered must be flushed, also after a failure, so that the
// part of the document already produced reaches the reader.
class HandleOutput final : public ByteOutput {
public:
    static constexpr std::size_t BUFFER_BYTES = 64 * 1024;

    explicit HandleOutput(HANDLE handle) : handle_(handle) { buffer_.reserve(BUFFER_BYTES); }
    std::expected<void, std::string> write(std::string_view bytes) override;
    // Writes out and empties the buffer; after a failure the rest of it is dropped.
    std::expected<void, std::string> flush();

private:
    std::expected<void, std::string> write_through(std::string_view bytes);

    HANDLE handle_;
    std::string buffer_;
};

// The window icon from its PNG; none when it does not decode.
std::optional<WindowIcon> decode_window_icon(std::span<const std::uint8_t> png);

// The window icon carried by the module; none when the resource is missing or does not
// decode.
std::optional<WindowIcon> load_window_icon(HMODULE module);

}  // namespace tovenik::bridge
