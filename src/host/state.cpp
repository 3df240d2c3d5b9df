#include "host/state.hpp"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "common/os_error.hpp"
#include "common/state_folder.hpp"
#include "common/text.hpp"
#include "host/envelope.hpp"

namespace tovenik::host {
namespace {

constexpr std::int64_t UNIX_EPOCH_FILETIME = 116'444'736'000'000'000;

// Not in every SDK's headers; the system refuses it where it has no such timers.
constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION_FLAG = 0x00000002;

// The performance counter in nanoseconds: monotonic, unaffected by wall-clock changes.
std::uint64_t monotonic_ns() {
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}

// Sleeps at least the given time: a high-resolution timer where there is one, else
// Sleep rounded up to whole milliseconds; an early wake-up sleeps again for the rest.
void sleep_at_least(std::uint64_t ns) {
    const std::uint64_t deadline = monotonic_ns() + ns;
    KernelHandle timer(::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION_FLAG,
                                                TIMER_ALL_ACCESS));
    for (std::uint64_t now = monotonic_ns(); now < deadline; now = monotonic_ns()) {
        std::uint64_t rest = deadline - now;
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>((rest + 99) / 100);  // relative, 100 ns units
        if (timer && ::SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE)) {
            ::WaitForSingleObject(timer.get(), INFINITE);
        } else {
            ::Sleep(static_cast<DWORD>((rest + 999'999) / 1'000'000));
        }
    }
}

HelperError state_unavailable(std::string_view stem, const IoError& error) {
    return HelperError{error_code::STATE_UNAVAILABLE, std::string(stem) + error.text()};
}

}  // namespace

std::uint64_t unix_ms_from_filetime(std::int64_t ticks) {
    if (ticks < UNIX_EPOCH_FILETIME) return 0;
    return static_cast<std::uint64_t>(ticks - UNIX_EPOCH_FILETIME) / 10'000;
}

std::uint64_t now_unix_ms() {
    FILETIME ft;
    ::GetSystemTimePreciseAsFileTime(&ft);
    auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return unix_ms_from_filetime(ticks);
}

std::string IoError::text() const {
    if (!fixed_text.empty()) return std::string(fixed_text);
    return os_error_description(os_code);
}

IoError IoError::last_os_error() { return IoError{static_cast<std::uint32_t>(::GetLastError()), {}}; }

std::expected<void, IoError> create_folder_with_parents(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    auto is_folder = [&] {
        DWORD attributes = ::GetFileAttributesW(folder.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return {};
    IoError error = IoError::last_os_error();
    if (error.os_code == ERROR_PATH_NOT_FOUND || error.os_code == ERROR_FILE_NOT_FOUND) {
        std::filesystem::path parent = folder.parent_path();
        if (!parent.empty() && parent != folder) {
            if (auto made = create_folder_with_parents(parent); !made) return made;
        }
        if (::CreateDirectoryW(folder.c_str(), nullptr)) return {};
        error = IoError::last_os_error();
    }
    // Another process may have made it meanwhile; a file of that name is still an error.
    if (is_folder()) return {};
    return std::unexpected(error);
}

std::expected<std::filesystem::path, HelperError> state_folder_path() {
    auto folder = locate_state_folder();
    if (!folder) {
        return std::unexpected(
            HelperError{error_code::STATE_UNAVAILABLE, "Cannot locate the current user's application-data directory."});
    }
    if (auto made = create_folder_with_parents(*folder); !made) {
        return std::unexpected(state_unavailable("Cannot create print-helper state: ", made.error()));
    }
    return *folder;
}

std::expected<LedgerLock, HelperError> lock_state(const std::filesystem::path& folder) {
    std::filesystem::path path = folder / LEDGER_LOCK_FILE;
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(state_unavailable("Cannot open print-helper lock: ", IoError::last_os_error()));

    constexpr std::uint64_t LIMIT_NS = LOCK_WAIT_LIMIT_MS * 1'000'000;
    constexpr std::uint64_t RETRY_NS = LOCK_RETRY_MS * 1'000'000;
    const std::uint64_t start = monotonic_ns();
    for (;;) {
        // Fail-immediately and poll, so the wait stays bounded by our own clock.
        OVERLAPPED whole_file{};
        if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                         &whole_file)) {
            return LedgerLock{std::move(file)};
        }
        IoError error = IoError::last_os_error();
        if (error.os_code != ERROR_LOCK_VIOLATION) {
            return std::unexpected(state_unavailable("Cannot lock print-helper state: ", error));
        }
        std::uint64_t now = monotonic_ns();
        std::uint64_t elapsed = now > start ? now - start : 0;
        if (elapsed >= LIMIT_NS) {
            return std::unexpected(HelperError{
                error_code::BRIDGE_BUSY, "Another print-helper request is still finishing. Check status again shortly."});
        }
        sleep_at_least(std::min(RETRY_NS, LIMIT_NS - elapsed));
    }
}

std::expected<void, IoError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    if (!target.has_parent_path()) return std::unexpected(IoError{0, "path has no parent"});
    const std::filesystem::path folder = target.parent_path();
    if (auto made = create_folder_with_parents(folder); !made) return made;

    std::string name = wide_to_utf8_lossy(target.filename().native());
    std::string temporary_name = "." + name + "." + std::to_string(::GetCurrentProcessId()) + ".tmp";
    std::filesystem::path temporary = folder / std::filesystem::path(to_wide_nul(temporary_name).data());

    // Sharing delete lets the move below replace the target while this handle is open.
    FileHandle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(IoError::last_os_error());

    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
            return std::unexpected(IoError::last_os_error());
        }
        if (written == 0) return std::unexpected(IoError{0, "failed to write whole buffer"});
        bytes.remove_prefix(written);
    }
    if (!::FlushFileBuffers(file.get())) return std::unexpected(IoError::last_os_error());
    if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return std::unexpected(IoError::last_os_error());
    }
    return {};
}

std::string encode_bridge_status(std::uint64_t last_contact_ms) {
    return "{\n"
           "  \"schema\": 1,\n"
           "  \"version\": \"" + std::string(HOST_VERSION) + "\",\n"
           "  \"protocol\": " + std::to_string(PROTOCOL_VERSION) + ",\n"
           "  \"last_contact_ms\": " + std::to_string(last_contact_ms) + "\n"
           "}";
}

void write_bridge_status(const std::filesystem::path& folder) {
    (void)write_file_atomic(folder / BRIDGE_STATUS_FILE, encode_bridge_status(now_unix_ms()));
}

}  // namespace tovenik::host
