#include "bridge/bridge_main.hpp"

#include "bridge/collection.hpp"
#include "bridge/command_line.hpp"
#include "bridge/module_resource.hpp"
#include "bridge/status_window.hpp"
#include "common/files.hpp"
#include "common/handles.hpp"
#include "common/module_path.hpp"
#include "common/png_decode.hpp"
#include "common/text.hpp"
#include "resource_ids.h"

namespace tovenik::bridge {
namespace {

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// The whole worker: the exit status of the process.
int run_status_worker() {
    // The writer is the only user of standard output in this process; holding it from
    // before the collection until the document is out is the lock on standard output.
    HandleOutput out(::GetStdHandle(STD_OUTPUT_HANDLE));
    Snapshot snapshot = collect_snapshot();
    auto written = write_snapshot(out, snapshot);
    // Flushed on both paths: a partial document stays written.
    auto flushed = out.flush();
    if (!written) {
        report_worker_failure(written.error());
        return 1;
    }
    if (!flushed) {
        report_worker_failure(flushed.error());
        return 1;
    }
    return 0;
}

std::expected<void, WindowError> run_status_window(std::span<const RendererRoad> roads) {
    // No GetLastError check: a mutex left by another window is shared, and without one the
    // window opens all the same. The owner closes the handle once the window has gone, before
    // the entry reports a failure.
    KernelHandle mutex(::CreateMutexW(nullptr, FALSE, to_wide_nul(MUTEX_NAME).data()));
    WindowOptions options;
    options.icon = load_window_icon(::GetModuleHandleW(nullptr));
    return run_window(options, create_status_app, roads);
}

}  // namespace

std::expected<void, WindowError> bridge_main(std::span<const RendererRoad> roads) {
    const wchar_t* command_line = ::GetCommandLineW();
    auto arguments = split_command_line(command_line == nullptr ? std::wstring_view() : std::wstring_view(command_line),
                                        running_executable_path().native());
    if (choose_mode(arguments) == BridgeMode::Worker) {
        // Nothing of this process is left to clean up: the writer has flushed.
        ::ExitProcess(static_cast<UINT>(run_status_worker()));
    }
    return run_status_window(roads);
}

void write_standard_error(std::string_view bytes) {
    HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (usable(handle)) (void)write_all(handle, bytes);
}

void report_worker_failure(std::string_view message) {
    std::string line(WORKER_FAILURE_PREFIX);
    line += message;
    line += '\n';
    write_standard_error(line);
}

std::expected<void, std::string> HandleOutput::write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > BUFFER_BYTES) {
        if (auto flushed = flush(); !flushed) return flushed;
        // A piece larger than the buffer goes out directly, in order after what was buffered.
        if (bytes.size() > BUFFER_BYTES) return write_through(bytes);
    }
    buffer_.append(bytes);
    return {};
}

std::expected<void, std::string> HandleOutput::flush() {
    auto written = write_through(buffer_);
    buffer_.clear();
    return written;
}

std::expected<void, std::string> HandleOutput::write_through(std::string_view bytes) {
    if (auto written = write_all(handle_, bytes); !written) return std::unexpected(written.error().text());
    return {};
}

std::optional<WindowIcon> decode_window_icon(std::span<const std::uint8_t> png) {
    auto image = decode_png_rgba8(png);
    if (!image) return std::nullopt;
    return WindowIcon{image->size.width, image->size.height, std::move(image->rgba)};
}

std::optional<WindowIcon> load_window_icon(HMODULE module) {
    std::span<const std::uint8_t> png = module_resource(module, TOVENIK_WINDOW_ICON_PNG);
    if (png.empty()) return std::nullopt;
    return decode_window_icon(png);
}

}  // namespace tovenik::bridge
