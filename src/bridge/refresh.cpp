#include "bridge/refresh.hpp"

#include <windows.h>

#include <cstdlib>
#include <expected>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "bridge/command_line.hpp"
#include "bridge/status_app.hpp"
#include "common/handles.hpp"
#include "common/module_path.hpp"
#include "common/os_error.hpp"

namespace tovenik::bridge {

namespace {

using ReadResult = std::expected<std::string, std::uint32_t>;

refresh_outcome::Failed failed(std::string text) { return refresh_outcome::Failed{std::move(text)}; }

std::string with_os_error(std::string_view opening, std::uint32_t code) {
    return std::string(opening) + " (" + os_error_description(code) + ")";
}

// The system refusing a thread leaves the window without a refresh it could ever report:
// the program ends at once.
template <typename Function>
std::thread start_thread(Function&& function) {
    try {
        return std::thread(std::forward<Function>(function));
    } catch (const std::system_error&) {
        std::abort();
    }
}

struct StartedWorker {
    ProcessInformation process;
    FileHandle output;  // our end of the worker's standard output
};

// Handles made inheritable for one worker must not reach a worker started at the same time
// by another thread, or that worker would hold this one's output open: creation is one at a
// time, and the child's ends are closed before the next creation begins.
std::mutex worker_creation_mutex;

std::expected<StartedWorker, std::uint32_t> start_worker(const std::filesystem::path& executable) {
    std::lock_guard creation(worker_creation_mutex);
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};

    FileHandle null_input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                        OPEN_EXISTING, 0, nullptr));
    if (!null_input) return std::unexpected(::GetLastError());
    FileHandle null_errors(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                         OPEN_EXISTING, 0, nullptr));
    if (!null_errors) return std::unexpected(::GetLastError());

    FileHandle read_end, write_end;
    if (!::CreatePipe(read_end.put(), write_end.put(), &inheritable, 0)) return std::unexpected(::GetLastError());
    if (!::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0)) return std::unexpected(::GetLastError());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input.get();
    startup.hStdOutput = write_end.get();
    startup.hStdError = null_errors.get();

    // The switch is ASCII, so widening it unit by unit is exact.
    std::wstring command_line =
        L"\"" + executable.wstring() + L"\" " + std::wstring(WORKER_SWITCH.begin(), WORKER_SWITCH.end());
    StartedWorker worker;
    if (!::CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, worker.process.put())) {
        return std::unexpected(::GetLastError());
    }
    worker.output = std::move(read_end);
    // write_end and the null handles close here: the output ends when the worker's copy does.
    return worker;
}

// Ends the worker and waits for it; it may have ended already, so nothing here is an error.
void stop_worker(HANDLE process) {
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, INFINITE);
    DWORD exit_code = 0;
    ::GetExitCodeProcess(process, &exit_code);
}

ReadResult read_to_end(HANDLE pipe) {
    std::string output;
    char chunk[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr)) {
            DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE) return output;  // every writer is gone
            return std::unexpected(error);
        }
        if (got == 0) return output;
        output.append(chunk, got);
    }
}

// Leaves `result` empty when it could not finish (out of memory for the output).
void worker_output_reader_main(FileHandle pipe, std::optional<ReadResult>& result) noexcept {
    try {
        result = read_to_end(pipe.get());
    } catch (const std::exception&) {
    }
}

struct Ended {
    DWORD exit_code;
};
struct OutOfTime {};
struct MonitoringFailed {
    DWORD error;
};
using WorkerEnd = std::variant<Ended, OutOfTime, MonitoringFailed>;

// Polls without blocking longer than one interval, so a finished worker is noticed at once;
// the time is only looked at after a check found the worker still running.
WorkerEnd watch_worker(HANDLE process, std::chrono::milliseconds timeout) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        DWORD wait = ::WaitForSingleObject(process, 0);
        if (wait == WAIT_TIMEOUT) {
            if (std::chrono::steady_clock::now() - start >= timeout) return OutOfTime{};
            ::Sleep(static_cast<DWORD>(WORKER_POLL_INTERVAL.count()));
            continue;
        }
        if (wait != WAIT_OBJECT_0) return MonitoringFailed{::GetLastError()};
        DWORD exit_code = 0;
        if (!::GetExitCodeProcess(process, &exit_code)) return MonitoringFailed{::GetLastError()};
        return Ended{exit_code};
    }
}

RefreshOutcome completed_outcome(DWORD exit_code, const std::optional<ReadResult>& output) {
    if (!output) return failed("the status worker output reader stopped unexpectedly");
    if (!*output) return failed(with_os_error("the status worker output could not be read", output->error()));
    if (exit_code != 0) return failed("the status worker exited with " + exit_status_text(exit_code));
    auto snapshot = read_snapshot(**output);
    if (!snapshot) return failed("the status worker returned invalid data (" + snapshot.error() + ")");
    return refresh_outcome::Completed{std::move(*snapshot)};
}

// Steps up to the outcome; every handle and the reader thread are gone when it returns.
RefreshOutcome refresh_once(const WorkerLaunch& launch) {
    std::filesystem::path executable = launch.executable;
    if (executable.empty()) {
        executable = running_executable_path();
        if (executable.empty()) {
            DWORD error = ::GetLastError();
            return failed(error != 0
                              ? with_os_error("the status worker executable could not be located", error)
                              : "the status worker executable could not be located (no path was reported)");
        }
    }

    auto worker = start_worker(executable);
    if (!worker) return failed(with_os_error("the status worker could not be started", worker.error()));
    HANDLE process = worker->process.get().hProcess;
    if (!worker->output) {
        stop_worker(process);
        return failed("the status worker output was unavailable");
    }

    std::optional<ReadResult> output;
    std::thread reader = start_thread(
        [pipe = std::move(worker->output), &output]() mutable { worker_output_reader_main(std::move(pipe), output); });
    WorkerEnd end = watch_worker(process, launch.timeout);
    // Ending the worker ends its output too, so the reader can always be joined.
    if (!std::holds_alternative<Ended>(end)) stop_worker(process);
    reader.join();

    if (std::holds_alternative<OutOfTime>(end)) return refresh_outcome::TimedOut{};
    if (auto* failure = std::get_if<MonitoringFailed>(&end)) {
        return failed(with_os_error("the status worker could not be monitored", failure->error));
    }
    return completed_outcome(std::get<Ended>(end).exit_code, output);
}

void refresh_thread_main(RefreshSender sender, const RepaintRequest& repaint, const WorkerLaunch& launch) {
    run_status_refresh(std::move(sender), repaint, launch);
}

}  // namespace

void run_status_refresh(RefreshSender sender, const RepaintRequest& repaint, const WorkerLaunch& launch) {
    RefreshSender channel = std::move(sender);
    // A window that has closed no longer listens; the outcome is then dropped.
    channel.send(refresh_once(launch));
    if (repaint) repaint();
}

void start_refresh(StatusApp& app, const RepaintRequest& repaint, const WorkerLaunch& launch) {
    if (app.pending_refresh) return;
    RefreshChannel channel = make_refresh_channel();
    start_thread([sender = std::move(channel.sender), repaint, launch]() mutable {
        refresh_thread_main(std::move(sender), repaint, launch);
    }).detach();
    app.pending_refresh.emplace(std::move(channel.receiver));
    app.message.reset();
}

}  // namespace tovenik::bridge
