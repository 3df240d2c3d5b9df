#pragma once
// The print host's state folder: the lock through which host processes take turns and the
// activity file the status window reads.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/handles.hpp"
#include "host/helper_error.hpp"

namespace tovenik::host {

inline constexpr wchar_t LEDGER_LOCK_FILE[] = L"ledger.lock";

inline constexpr std::uint64_t LOCK_WAIT_LIMIT_MS = 750;
inline constexpr std::uint64_t LOCK_RETRY_MS = 25;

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

// Stamps bridge-status.json with the current time. Failures are dropped: the activity file
// must never change an answer.
void write_bridge_status(const std::filesystem::path& folder);

}  // namespace tovenik::host
