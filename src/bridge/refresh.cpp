#include "bridge/refresh.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "bridge/command_line.hpp"
#include "common/child_process.hpp"
#include "common/handles.hpp"
#include "common/module_path.hpp"
#include "common/os_error.hpp"

namespace tovenik::bridge {

namespace {

using Clock = std::chrono::steady_clock;
using ReadResult = std::expected<std::string, OsError>;

// How long the reader may still take after the worker has ended, when the time-out is
// already that close: the worker's last bytes are at most one pipe buffer, read at once
// unless the machine is very busy.
constexpr std::chrono::milliseconds OUTPUT_END_GRACE{1'000};

refresh_outcome::Failed failed(std::string text) { return refresh_outcome::Failed{std::move(text)}; }

std::string with_os_error(std::string_view opening, OsError error) {
    return std::string(opening) + " (" + error.description() + ")";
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

// The worker inherits its three standard handles and nothing else: a worker started at the
// same moment by another thread cannot hold this one's output open.
std::expected<StartedWorker, OsError> start_worker(const std::filesystem::path& executable) {
    auto null_input = open_null_device_for_child(GENERIC_READ);
    if (!null_input) return std::unexpected(null_input.error());
    auto null_errors = open_null_device_for_child(GENERIC_WRITE);
    if (!null_errors) return std::unexpected(null_errors.error());
    auto output = make_child_pipe(PipeDirection::from_child);
    if (!output) return std::unexpected(output.error());

    // The switch is ASCII, so widening it unit by unit is exact.
    auto process = start_child_process(executable, std::wstring(WORKER_SWITCH.begin(), WORKER_SWITCH.end()),
                                       {null_input->get(), output->child.get(), null_errors->get()});
    if (!process) return std::unexpected(process.error());
    // The child's ends close here: the output ends when the worker's copy does.
    return StartedWorker{std::move(*process), std::move(output->ours)};
}

// Ends the worker and waits for it; it may have ended already, so nothing here is an error.
void stop_worker(HANDLE process) {
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, INFINITE);
    DWORD exit_code = 0;
    ::GetExitCodeProcess(process, &exit_code);
}

// The buffer the last refresh read the worker's output into, kept for the next one, which reads
// its output over it. The worker's output is mostly the same from one refresh to the next, and
// may be huge (the ledger's texts may be of any size); bytes only compared cost far less than
// bytes written: a page written costs a fault when it is new, and on some systems again after
// every process start. Refreshes may overlap (tests run several), so each takes the buffer and
// gives it back after.
class SpareOutput {
public:
    std::string take() {
        std::lock_guard lock(mutex_);
        return std::exchange(buffer_, std::string());
    }
    // Kept while its room is at most four times what it holds, so that one huge snapshot does
    // not hold its memory for ever.
    void give_back(std::string buffer) {
        if (buffer.capacity() / 4 > buffer.size()) return;
        std::lock_guard lock(mutex_);
        if (buffer.capacity() > buffer_.capacity()) buffer_ = std::move(buffer);
    }

private:
    std::mutex mutex_;
    std::string buffer_;
};

SpareOutput& spare_output() {
    static SpareOutput spare;
    return spare;
}

// A read takes up to a whole piece the worker wrote (it writes long texts in slices of 1 MiB).
constexpr DWORD READ_SIZE = 1024 * 1024 + 64 * 1024;

// Puts `bytes` at `at` in `buffer`, which holds at least `at` bytes: only written where they
// differ from what it holds there, appended beyond.
void place(std::string& buffer, std::size_t at, std::string_view bytes) {
    const std::size_t overlap = std::min(bytes.size(), buffer.size() - at);
    if (std::memcmp(buffer.data() + at, bytes.data(), overlap) != 0) std::memcpy(buffer.data() + at, bytes.data(), overlap);
    buffer.append(bytes.substr(overlap));
}

ReadResult read_to_end(HANDLE pipe, const std::atomic<bool>& stopping) {
    std::string output = spare_output().take();
    std::size_t size = 0;
    const auto chunk = std::make_unique_for_overwrite<char[]>(READ_SIZE);
    while (!stopping.load()) {
        DWORD got = 0;
        if (!::ReadFile(pipe, chunk.get(), READ_SIZE, &got, nullptr)) {
            DWORD error = ::GetLastError();
            if (error != ERROR_BROKEN_PIPE) return std::unexpected(OsError{error});
            got = 0;  // every writer is gone
        }
        if (got == 0) {
            output.resize(size);
            return output;
        }
        place(output, size, std::string_view(chunk.get(), got));
        size += got;
    }
    return std::unexpected(OsError{ERROR_OPERATION_ABORTED});
}

// Leaves `result` empty when it could not finish (out of memory for the output). Closes the
// pipe in every case.
void worker_output_reader_main(FileHandle pipe, const std::atomic<bool>& stopping,
                               std::optional<ReadResult>& result) noexcept {
    try {
        result = read_to_end(pipe.get(), stopping);
    } catch (const std::exception&) {
    }
}

// The reader thread. The output need not end with the worker: any process that holds a copy
// of the worker's standard output (a child the worker started, say) keeps it open. So the
// refresh waits for the reader with a limit, and can cancel its blocking read and join it.
class OutputReader {
public:
    explicit OutputReader(FileHandle pipe) : pipe_(std::move(pipe)) {
        thread_.reset(::CreateThread(nullptr, 0, &OutputReader::thread_main, this, 0, nullptr));
        if (!thread_) std::abort();  // as for the refresh thread
    }
    OutputReader(const OutputReader&) = delete;
    OutputReader& operator=(const OutputReader&) = delete;
    ~OutputReader() {
        stop();
        if (result_ && *result_) spare_output().give_back(std::move(**result_));
    }

    // Whether the output ended (and the thread with it) by `limit`.
    bool finished_by(Clock::time_point limit) const {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - Clock::now());
        DWORD wait = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        return ::WaitForSingleObject(thread_.get(), wait) == WAIT_OBJECT_0;
    }

    // Cancels a pending read and waits for the thread; nothing touches this object then.
    // A cancel that comes between two reads finds nothing to cancel: the next read sees the
    // flag, or the next cancel ends it.
    void stop() noexcept {
        stopping_ = true;
        do {
            ::CancelSynchronousIo(thread_.get());
        } while (::WaitForSingleObject(thread_.get(), static_cast<DWORD>(WORKER_POLL_INTERVAL.count())) !=
                 WAIT_OBJECT_0);
    }

    // What the thread delivered; only once finished_by() or stop() has seen it end.
    const std::optional<ReadResult>& result() const { return result_; }

private:
    static DWORD WINAPI thread_main(void* self) {
        auto* reader = static_cast<OutputReader*>(self);
        worker_output_reader_main(std::move(reader->pipe_), reader->stopping_, reader->result_);
        return 0;
    }

    FileHandle pipe_;
    std::atomic<bool> stopping_{false};
    std::optional<ReadResult> result_;
    KernelHandle thread_;
};

struct Ended {
    DWORD exit_code;
};
struct OutOfTime {};
struct MonitoringFailed {
    OsError error;
};
using WorkerEnd = std::variant<Ended, OutOfTime, MonitoringFailed>;

// Polls without blocking longer than one interval, so a finished worker is noticed at once;
// the time is only looked at after a check found the worker still running.
WorkerEnd watch_worker(HANDLE process, Clock::time_point deadline) {
    for (;;) {
        DWORD wait = ::WaitForSingleObject(process, 0);
        if (wait == WAIT_TIMEOUT) {
            if (Clock::now() >= deadline) return OutOfTime{};
            ::Sleep(static_cast<DWORD>(WORKER_POLL_INTERVAL.count()));
            continue;
        }
        if (wait != WAIT_OBJECT_0) return MonitoringFailed{OsError::last()};
        DWORD exit_code = 0;
        if (!::GetExitCodeProcess(process, &exit_code)) return MonitoringFailed{OsError::last()};
        return Ended{exit_code};
    }
}

std::string exited_with(DWORD exit_code) { return "the status worker exited with " + exit_status_text(exit_code); }

RefreshOutcome completed_outcome(DWORD exit_code, const std::optional<ReadResult>& output, Snapshot recycled) {
    if (!output) return failed("the status worker output reader stopped unexpectedly");
    if (!*output) return failed(with_os_error("the status worker output could not be read", output->error()));
    if (exit_code != 0) return failed(exited_with(exit_code));
    auto snapshot = read_snapshot(**output, std::move(recycled));
    if (!snapshot) return failed("the status worker returned invalid data (" + snapshot.error() + ")");
    return refresh_outcome::Completed{std::move(*snapshot)};
}

// The worker has ended but its output has not, and the time is up: another process holds
// the output open. A failing exit code says what went wrong (the output would not be used);
// otherwise the output is what failed, and it failed by taking too long.
RefreshOutcome unended_output_outcome(DWORD exit_code) {
    if (exit_code != 0) return failed(exited_with(exit_code));
    return failed(with_os_error("the status worker output could not be read", OsError{ERROR_TIMEOUT}));
}

// Steps up to the outcome; every handle and the reader thread are gone when it returns.
RefreshOutcome refresh_once(const WorkerLaunch& launch, Snapshot recycled) {
    std::filesystem::path executable = launch.executable;
    if (executable.empty()) {
        executable = running_executable_path();
        if (executable.empty()) {
            OsError error = OsError::last();
            return failed(error.code != 0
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

    OutputReader reader(std::move(worker->output));
    Clock::time_point deadline = Clock::now() + launch.timeout;
    WorkerEnd end = watch_worker(process, deadline);

    if (auto* ended = std::get_if<Ended>(&end)) {
        // A worker that ended right at the time-out still has its last bytes read.
        if (!reader.finished_by(std::max(deadline, Clock::now() + OUTPUT_END_GRACE))) {
            reader.stop();
            return unended_output_outcome(ended->exit_code);
        }
        return completed_outcome(ended->exit_code, reader.result(), std::move(recycled));
    }
    // Ending the worker normally ends its output too; the reader is stopped either way, as
    // what it read is not used.
    stop_worker(process);
    reader.stop();
    if (auto* failure = std::get_if<MonitoringFailed>(&end)) {
        return failed(with_os_error("the status worker could not be monitored", failure->error));
    }
    return refresh_outcome::TimedOut{};
}

void refresh_thread_main(RefreshSender sender, const RepaintRequest& repaint, const WorkerLaunch& launch,
                         Snapshot recycled) {
    run_status_refresh(std::move(sender), repaint, launch, std::move(recycled));
}

}  // namespace

void run_status_refresh(RefreshSender sender, const RepaintRequest& repaint, const WorkerLaunch& launch,
                        Snapshot recycled) {
    RefreshSender channel = std::move(sender);
    // A window that has closed no longer listens; the outcome is then dropped.
    channel.send(refresh_once(launch, std::move(recycled)));
    if (repaint) repaint();
}

void start_refresh(std::optional<RefreshReceiver>& pending_refresh, std::optional<std::string>& message,
                   const RepaintRequest& repaint, const WorkerLaunch& launch, Snapshot&& recycled) {
    if (pending_refresh) return;
    RefreshChannel channel = make_refresh_channel();
    start_thread([sender = std::move(channel.sender), repaint, launch, recycled = std::move(recycled)]() mutable {
        refresh_thread_main(std::move(sender), repaint, launch, std::move(recycled));
    }).detach();
    pending_refresh.emplace(std::move(channel.receiver));
    message.reset();
}

}  // namespace tovenik::bridge
