#include "support/host_process.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "common/child_process.hpp"
#include "common/module_path.hpp"

namespace tovenik::testing {
namespace {

ChildPipe make_pipe(PipeDirection direction) {
    auto pipe = make_child_pipe(direction);
    if (!pipe) throw std::runtime_error("CreatePipe failed: " + pipe.error().description());
    return std::move(*pipe);
}

}  // namespace

std::wstring sibling_executable(std::wstring_view file_name) {
    return (tovenik::running_executable_path().parent_path() / file_name).wstring();
}

std::string frame(std::string_view body) {
    auto n = static_cast<std::uint32_t>(body.size());
    std::string out{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                    static_cast<char>(n >> 24)};
    out.append(body);
    return out;
}

HostProcess::HostProcess(std::wstring_view executable) : HostProcess(executable, StartOptions{}) {}

HostProcess::HostProcess(std::wstring_view executable, const StartOptions& options) {
    ChildPipe input = make_pipe(PipeDirection::to_child);
    ChildPipe output = make_pipe(PipeDirection::from_child);
    ChildPipe errors = make_pipe(PipeDirection::from_child);
    input_ = std::move(input.ours);
    output_ = std::move(output.ours);
    errors_ = std::move(errors.ours);
    if (options.close_output_reader) {
        output_.reset();
        out_.ended = true;
    }
    if (options.close_error_reader) {
        errors_.reset();
        err_.ended = true;
    }

    // A bare file name lies beside the test program; a full path is taken as it is.
    bool full_path = executable.find_first_of(L"\\/") != std::wstring_view::npos;
    std::wstring path = full_path ? std::wstring(executable) : sibling_executable(executable);
    auto start = [&] {
        return start_child_process(path, options.arguments, {input.child.get(), output.child.get(), errors.child.get()},
                                   CREATE_NO_WINDOW);
    };
    auto started = start();
    // Wine reports a new process that died while Wine itself was still setting it up, before
    // any code of the program ran, as this error; seen once in thousands of starts on a busy
    // machine. That start is made again, once.
    if (!started && started.error().code == ERROR_INTERNAL_ERROR) started = start();
    if (!started) throw std::runtime_error("CreateProcessW failed: " + started.error().description());
    process_ = std::move(*started);
    pid_ = process_.get().dwProcessId;

    if (output_) out_reader_ = std::thread([this] { drain(output_.get(), out_); });
    if (errors_) err_reader_ = std::thread([this] { drain(errors_.get(), err_); });
}

HostProcess::~HostProcess() {
    input_.reset();
    if (!wait(10s)) kill();
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
}

void HostProcess::drain(HANDLE pipe, Stream& stream) {
    char buffer[65536];
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) break;  // every writer gone
        if (available == 0) {
            // A process that the host caused to start may hold copies of its standard handles
            // (Wine's desktop process does, when the spooler announces the default queue), so
            // the pipe need not end with the host: an ended host and an empty pipe end it.
            if (::WaitForSingleObject(process_.get().hProcess, 10) != WAIT_OBJECT_0) continue;
            if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) break;
        }
        DWORD got = 0;
        if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) break;
        std::lock_guard lock(mutex_);
        stream.data.append(buffer, got);
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    stream.ended = true;
    changed_.notify_all();
}

void HostProcess::write(std::string_view bytes) {
    while (!bytes.empty() && input_) {
        DWORD written = 0;
        if (!::WriteFile(input_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return;
        bytes.remove_prefix(written);
    }
}

void HostProcess::close_input() { input_.reset(); }

std::optional<std::string> HostProcess::read_frame(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    auto complete = [&] {
        if (out_.data.size() < 4) return false;
        auto* p = reinterpret_cast<const unsigned char*>(out_.data.data());
        std::size_t n = p[0] | p[1] << 8 | p[2] << 16 | std::size_t{p[3]} << 24;
        return out_.data.size() >= 4 + n;
    };
    if (!changed_.wait_for(lock, timeout, [&] { return complete() || out_.ended; }) || !complete()) {
        return std::nullopt;
    }
    auto* p = reinterpret_cast<const unsigned char*>(out_.data.data());
    std::size_t n = p[0] | p[1] << 8 | p[2] << 16 | std::size_t{p[3]} << 24;
    std::string body = out_.data.substr(4, n);
    out_.data.erase(0, 4 + n);
    return body;
}

std::optional<std::string> HostProcess::request(std::string_view body, std::chrono::milliseconds timeout) {
    send(body);
    return read_frame(timeout);
}

std::optional<DWORD> HostProcess::wait(std::chrono::milliseconds timeout) {
    if (::WaitForSingleObject(process_.get().hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get().hProcess, &code);
    // The pipes close with the process; let the readers take the last bytes.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return out_.ended && err_.ended; });
    return code;
}

void HostProcess::kill() { ::TerminateProcess(process_.get().hProcess, 9); }

std::string HostProcess::unread_output() {
    std::lock_guard lock(mutex_);
    return out_.data;
}

std::string HostProcess::error_output() {
    std::lock_guard lock(mutex_);
    return err_.data;
}

}  // namespace tovenik::testing
