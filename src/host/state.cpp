/*
 * Finds and creates the state folder, takes the exclusive whole-file lock on ledger.lock by
 * polling against a deadline, and stamps the activity file. prepare_state calls state_folder_path,
 * then lock_state; the returned LedgerLock keeps the lock for as long as it lives.
 */
#include "host/state.hpp"

#include <windows.h>

#include <algorithm>

#include "common/bridge_activity.hpp"
#include "common/clock.hpp"
#include "common/files.hpp"
#include "common/state_folder.hpp"

namespace tovenik::host {
namespace {

HelperError state_unavailable(std::string_view stem, const IoError& error) {
    return HelperError{error_code::STATE_UNAVAILABLE, std::string(stem) + error.text()};
}

}  // namespace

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
    // OPEN_ALWAYS creates the lock file on first use. Every kind of sharing is allowed, so other
    // processes can open the file too and only LockFileEx decides who proceeds.
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(state_unavailable("Cannot open print-helper lock: ", IoError{OsError::last()}));

    constexpr std::uint64_t LIMIT_NS = LOCK_WAIT_LIMIT_MS * 1'000'000;
    constexpr std::uint64_t RETRY_NS = LOCK_RETRY_MS * 1'000'000;
    const std::uint64_t start = monotonic_ns();
    for (;;) {
        // Taken before the attempt, as for a replacing move (files.cpp): a pause in between
        // costs one more attempt, never the last one.
        std::uint64_t now = monotonic_ns();
        // A clock reading below start counts as zero elapsed instead of wrapping the unsigned
        // subtraction.
        std::uint64_t elapsed = now > start ? now - start : 0;
        // Fail-immediately and poll, so the wait stays bounded by our own clock.
        OVERLAPPED whole_file{};
        // Locks the largest possible range from offset zero, taken from the zeroed OVERLAPPED, so
        // the whole file is covered whatever its size.
        if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                         &whole_file)) {
            return LedgerLock{std::move(file)};
        }
        IoError error{OsError::last()};
        // Only a lock held elsewhere is retried; any other failure answers at once.
        if (error.os_error.code != ERROR_LOCK_VIOLATION) {
            return std::unexpected(state_unavailable("Cannot lock print-helper state: ", error));
        }
        if (elapsed >= LIMIT_NS) {
            return std::unexpected(HelperError{
                error_code::BRIDGE_BUSY, "Another print-helper request is still finishing. Check status again shortly."});
        }
        // Never sleeps past the limit. With 740 ms elapsed it waits min(25, 10) = 10 ms, then
        // makes one last attempt before BRIDGE_BUSY.
        sleep_at_least(std::min(RETRY_NS, LIMIT_NS - elapsed));
    }
}

void write_bridge_status(const std::filesystem::path& folder) {
    (void)write_file_atomic(folder / BRIDGE_STATUS_FILE, encode_bridge_activity(now_unix_ms()));
}

}  // namespace tovenik::host
