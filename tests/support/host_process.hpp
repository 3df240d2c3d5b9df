#pragma once
// Starts the real print-host executable with pipes on its standard handles, as a browser
// does, and speaks native-messaging frames to it.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/handles.hpp"

namespace tovenik::testing {

using namespace std::chrono_literals;

// Full path of an executable that sits beside the running test program.
std::wstring sibling_executable(std::wstring_view file_name);

// The 4-byte little-endian length followed by the body.
std::string frame(std::string_view body);

// How a process is started besides its executable.
struct StartOptions {
    // Appended after the quoted executable path, exactly as given (quotes included).
    std::wstring arguments;
    // The test's end of the output pipe is closed before the process starts, so its every
    // write to standard output fails.
    bool close_output_reader = false;
    // The same for standard error.
    bool close_error_reader = false;
};

class HostProcess {
public:
    // Starts tovenik-print-host.exe (or another executable) from the test program's folder,
    // or from the full path given.
    explicit HostProcess(std::wstring_view executable = L"tovenik-print-host.exe");
    HostProcess(std::wstring_view executable, const StartOptions& options);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Writes raw bytes to the host's standard input.
    void write(std::string_view bytes);
    void send(std::string_view body) { write(frame(body)); }
    // Closes the host's standard input: the browser's side going away.
    void close_input();

    // The next response body, or nullopt when the output ended or nothing came in time.
    std::optional<std::string> read_frame(std::chrono::milliseconds timeout = 20s);
    // send() then read_frame().
    std::optional<std::string> request(std::string_view body, std::chrono::milliseconds timeout = 20s);

    // Waits for the process to end; nullopt on time-out.
    std::optional<DWORD> wait(std::chrono::milliseconds timeout = 20s);
    void kill();

    // Everything the host wrote so far that no read_frame() took, and its error output.
    // Complete once wait() has returned a code.
    std::string unread_output();
    std::string error_output();

    DWORD pid() const { return pid_; }

private:
    struct Stream {
        std::string data;
        bool ended = false;
    };
    void drain(HANDLE pipe, Stream& stream);

    ProcessInformation process_;
    FileHandle input_, output_, errors_;
    DWORD pid_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    Stream out_, err_;
    std::thread out_reader_, err_reader_;
};

}  // namespace tovenik::testing
