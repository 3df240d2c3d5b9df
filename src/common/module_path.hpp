#pragma once
// Where the running executable lies.

#include <filesystem>

namespace tovenik {

// The running executable's full path as GetModuleFileNameW reports it; empty when it
// cannot be had.
std::filesystem::path running_executable_path();

}  // namespace tovenik
