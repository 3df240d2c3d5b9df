#pragma once
// Whole files of the state folder: written by whole-file replacement, read in one go.

#include <windows.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/os_error.hpp"

namespace tovenik {

// An I/O failure: an operating-system error, or one of a few fixed texts.
struct IoError {
    OsError os_error;
    std::string_view fixed_text{};  // used when not empty

    std::string text() const;
};

// Creates the folder and every missing parent; an existing folder is success.
std::expected<void, IoError> create_folder_with_parents(const std::filesystem::path& folder);

// A reader of the target (the status worker reads the state files without any lock) makes
// a plain replacing move fail while its handle is open. Such reads take milliseconds, so the
// move is tried again every few milliseconds for a short while; a target that stays held
// fails after that.
inline constexpr std::uint64_t REPLACE_RETRY_LIMIT_MS = 300;
inline constexpr std::uint64_t REPLACE_RETRY_STEP_MS = 1;

// Replaces the whole target through ".NAME.PID.tmp" in the same folder, so a reader sees
// the old file or the new one, never a mixture. The target may be open in readers that
// share delete access (read_whole_file): a rename with POSIX semantics replaces it at once
// where the system offers one, else the move is retried for up to a few hundred
// milliseconds until the readers have let go. When writing or replacing fails, the
// temporary is closed and removed.
std::expected<void, IoError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Reads the whole file. It is opened sharing read, write and delete access and closed
// before this returns, so a writer can replace it meanwhile: a reader must hold such a file
// only while it reads it, never across other work. A file larger than the memory that can
// be had, also one that grows while it is read or reports no size (a device that never
// ends), fails with ERROR_NOT_ENOUGH_MEMORY once the buffer can grow no further.
std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path);
// The same into `buffer`, whose memory serves again when it is large enough.
std::expected<void, IoError> read_whole_file(const std::filesystem::path& path, std::string& buffer);

// The errors that mean the file (or a folder on its path) does not exist.
bool is_missing_file(OsError error);

// Writes every byte to the handle (a file or a pipe), in as many calls as it takes.
std::expected<void, IoError> write_all(HANDLE handle, std::string_view bytes);

}  // namespace tovenik
