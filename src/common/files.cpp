#include "common/files.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/clock.hpp"
#include "common/handles.hpp"
#include "common/text.hpp"

namespace tovenik {
namespace {

// Rename by handle with POSIX semantics: the name moves over the target even while other
// handles (sharing delete) have it open. mingw's headers hide the class behind a version
// test they get wrong, so its number is given here.
constexpr auto FILE_RENAME_INFO_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);  // FileRenameInfoEx

// True when the system replaced the target through this handle, which must have been
// opened with DELETE access. False where the system or the volume does not offer it (Wine
// refuses it with ERROR_INVALID_PARAMETER), or for any other refusal: the move below then
// decides and reports.
bool rename_with_posix_semantics(HANDLE file, const std::filesystem::path& target) {
    const std::wstring& name = target.native();
    const std::size_t name_bytes = name.size() * sizeof(wchar_t);
    std::vector<std::uint64_t> buffer((sizeof(FILE_RENAME_INFO) + name_bytes + 7) / 8);  // aligned, zero-filled
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_POSIX_SEMANTICS | FILE_RENAME_FLAG_REPLACE_IF_EXISTS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, name.data(), name_bytes);
    return ::SetFileInformationByHandle(file, FILE_RENAME_INFO_EX_CLASS, info,
                                        static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)));
}

// MoveFileExW, tried again while the target is held open (access denied or a sharing
// violation) until REPLACE_RETRY_LIMIT_MS have passed on the monotonic clock.
std::expected<void, IoError> move_over_target(const std::filesystem::path& temporary,
                                              const std::filesystem::path& target) {
    constexpr std::uint64_t LIMIT_NS = REPLACE_RETRY_LIMIT_MS * 1'000'000;
    constexpr std::uint64_t STEP_NS = REPLACE_RETRY_STEP_MS * 1'000'000;
    const std::uint64_t start = monotonic_ns();
    for (;;) {
        // The time is taken before the attempt: a thread paused in between makes one more
        // attempt after the pause instead of giving up on an old one.
        const std::uint64_t now = monotonic_ns();
        const std::uint64_t elapsed = now > start ? now - start : 0;
        if (::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return {};
        }
        IoError error{OsError::last()};
        if (error.os_error.code != ERROR_ACCESS_DENIED && error.os_error.code != ERROR_SHARING_VIOLATION) {
            return std::unexpected(error);
        }
        if (elapsed >= LIMIT_NS) return std::unexpected(error);
        sleep_at_least(std::min(STEP_NS, LIMIT_NS - elapsed));
    }
}

// Writes all bytes to the open temporary and moves it over the target.
std::expected<void, IoError> write_and_replace(const FileHandle& file, const std::filesystem::path& temporary,
                                               const std::filesystem::path& target, std::string_view bytes) {
    if (auto written = write_all(file.get(), bytes); !written) return written;
    // The bytes are on disk before the name points at them.
    if (!::FlushFileBuffers(file.get())) return std::unexpected(IoError{OsError::last()});
    // A rename within one folder is never the copy that write-through guards, so the
    // handle's rename needs no such flag.
    if (rename_with_posix_semantics(file.get(), target)) return {};
    return move_over_target(temporary, target);
}

// Whether `bytes` more can be committed without going beyond what the system holds. Some
// systems promise memory they do not have and end the process that touches it, so the
// buffer of a file is measured against what is available before it is taken.
bool memory_available(std::size_t bytes) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) return true;  // the allocation itself decides
    return bytes <= status.ullAvailPageFile && bytes <= status.ullAvailVirtual;
}

// Grows the buffer to `size` bytes; false when that much memory cannot be had.
bool grow_buffer(std::string& buffer, std::uint64_t size) {
    if (size > buffer.max_size()) return false;
    if (size > buffer.capacity() && !memory_available(static_cast<std::size_t>(size))) return false;
    try {
        buffer.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

}  // namespace

std::string IoError::text() const {
    if (!fixed_text.empty()) return std::string(fixed_text);
    return os_error.description();
}

std::expected<void, IoError> create_folder_with_parents(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    auto is_folder = [&] {
        DWORD attributes = ::GetFileAttributesW(folder.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return {};
    IoError error{OsError::last()};
    if (error.os_error.code == ERROR_PATH_NOT_FOUND || error.os_error.code == ERROR_FILE_NOT_FOUND) {
        std::filesystem::path parent = folder.parent_path();
        if (!parent.empty() && parent != folder) {
            if (auto made = create_folder_with_parents(parent); !made) return made;
        }
        if (::CreateDirectoryW(folder.c_str(), nullptr)) return {};
        error = IoError{OsError::last()};
    }
    // Another process may have made it meanwhile; a file of that name is still an error.
    if (is_folder()) return {};
    return std::unexpected(error);
}

std::expected<void, IoError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    if (!target.has_parent_path()) return std::unexpected(IoError{{}, "path has no parent"});
    const std::filesystem::path folder = target.parent_path();
    if (auto made = create_folder_with_parents(folder); !made) return made;

    std::string name = path_to_utf8_lossy(target.filename());
    std::string temporary_name = "." + name + "." + std::to_string(::GetCurrentProcessId()) + ".tmp";
    std::filesystem::path temporary = folder / utf8_to_path(temporary_name);

    // DELETE access lets the file be renamed through this handle; sharing delete lets a move
    // by path replace the target while this handle is open.
    FileHandle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(IoError{OsError::last()});

    auto replaced = write_and_replace(file, temporary, target, bytes);
    file.reset();
    // A temporary left behind would stay for ever (a full ledger's is megabytes); when it
    // cannot be removed either, the write's own error is still the one to report.
    if (!replaced) ::DeleteFileW(temporary.c_str());
    return replaced;
}

bool is_missing_file(OsError error) {
    const std::uint32_t code = error.code;
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_DRIVE ||
           code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
}

std::expected<void, IoError> write_all(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return std::unexpected(IoError{OsError::last()});
        if (written == 0) return std::unexpected(IoError{{}, "failed to write whole buffer"});
        bytes.remove_prefix(written);
    }
    return {};
}

std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path) {
    std::string data;
    if (auto read = read_whole_file(path, data); !read) return std::unexpected(read.error());
    return data;
}

std::expected<void, IoError> read_whole_file(const std::filesystem::path& path, std::string& buffer) {
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(IoError{OsError::last()});
    const IoError out_of_memory{OsError{ERROR_NOT_ENOUGH_MEMORY}};
    // Sized from the file, with one spare byte so the read that sees the end needs no
    // growth: copying megabytes into a larger buffer costs more than reading them. Bytes
    // the buffer held before are read over, not cleared first.
    LARGE_INTEGER size{};
    const std::uint64_t expected =
        ::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    if (!grow_buffer(buffer, expected + 1)) return std::unexpected(out_of_memory);
    std::size_t used = 0;
    for (;;) {
        // The file grew meanwhile, or has no size: it is read for as long as memory lasts.
        if (used == buffer.size() && !grow_buffer(buffer, std::uint64_t{buffer.size()} * 2)) {
            return std::unexpected(out_of_memory);
        }
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - used, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer.data() + used, want, &got, nullptr)) {
            return std::unexpected(IoError{OsError::last()});
        }
        if (got == 0) {
            buffer.resize(used);
            return {};
        }
        used += got;
    }
}

}  // namespace tovenik
