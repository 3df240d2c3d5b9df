#pragma once
// Starting a child process on standard handles the caller chose: pipes to talk to it, the
// null device where it talks to nobody. The child inherits those handles and no other, so a
// child started at the same moment by another thread never holds this one's pipes open.

#include <windows.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "common/handles.hpp"
#include "common/os_error.hpp"

namespace tovenik {

// One anonymous pipe between this process and a child. `ours` is never inherited; `child`
// goes to one of the child's standard handles and should be closed once the child has
// started, so that the pipe ends with the child.
struct ChildPipe {
    FileHandle ours;
    FileHandle child;
};
enum class PipeDirection { to_child, from_child };
std::expected<ChildPipe, OsError> make_child_pipe(PipeDirection direction);

// The null device for one of a child's standard handles: GENERIC_READ for its input, where
// it reads the end at once, GENERIC_WRITE for an output that goes nowhere.
std::expected<FileHandle, OsError> open_null_device_for_child(DWORD access);

// Handles from make_child_pipe or open_null_device_for_child; a null handle leaves that one
// unset.
struct StandardHandles {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

// Starts `executable` with the command line `"executable" arguments` (the arguments exactly
// as given, none when empty), this process's environment and working folder, `handles` as
// its standard handles and those as the only handles it inherits.
std::expected<ProcessInformation, OsError> start_child_process(const std::filesystem::path& executable,
                                                               std::wstring_view arguments,
                                                               const StandardHandles& handles,
                                                               DWORD creation_flags = 0);

}  // namespace tovenik
