#pragma once
// The print host's state folder: its clock, the lock through which host processes take
// turns, whole-file replacement, and the activity file the status window reads.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/handles.hpp"
#include "host/helper_error.hpp"

namespace tovenik::host {

inline constexpr wchar_t LEDGER_LOCK_FILE[] = L"ledger.lock";
inline constexpr wchar_t BRIDGE_STATUS_FILE[] = L"bridge-status.json";

inline constexpr std::uint64_t LOCK_WAIT_LIMIT_MS = 750;
inline constexpr std::uint64_t LOCK_RETRY_MS = 25;

// FILETIME ticks (100 ns since 1601) to Unix milliseconds; 0 before 1970.
std::uint64_t unix_ms_from_filetime(std::int64_t ticks);

// The precise system wall clock in Unix milliseconds; every call reads it anew.
std::uint64_t now_unix_ms();

// An I/O failure: an operating-system error code, or one of a few fixed texts.
struct IoError {
    std::uint32_t os_code = 0;
    std::string_view fixed_text;  // used when not empty

    std::string text() const;
    static IoError last_os_error();
};

// Creates the folder and every missing parent; an existing folder is success.
std::expected<void, IoError> create_folder_with_parents(const std::filesystem::path& folder);

// Locates the state folder and creates it when missing.
std::expected<std::filesystem::path, HelperError> state_folder_path();

// The open ledger.lock on which this process holds the exclusive lock. Closing the handle
// (dropping this value) releases the lock; there is no other way to unlock.
struct LedgerLock {
    FileHandle handle;
};

// Opens ledger.lock in the folder and takes its exclusive lock, retrying every 25 ms for
// up to 750 ms before BRIDGE_BUSY.
std::expected<LedgerLock, HelperError> lock_state(const std::filesystem::path& folder);

// Replaces the whole target through ".NAME.PID.tmp" in the same folder, so a reader sees
// the old file or the new one, never a mixture. A failed write leaves the temporary.
std::expected<void, IoError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// The six-line bridge-status.json text.
std::string encode_bridge_status(std::uint64_t last_contact_ms);

// Stamps bridge-status.json with the current time. Failures are dropped: the activity file
// must never change an answer.
void write_bridge_status(const std::filesystem::path& folder);

}  // namespace tovenik::host
