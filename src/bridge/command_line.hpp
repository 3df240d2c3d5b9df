#pragma once
// The bridge's command line: split into arguments the way the C run-time does, and the
// choice between worker mode and window mode.

#include <string>
#include <string_view>
#include <vector>

namespace tovenik::bridge {

// Argument 1 exactly this (32 bytes, case-sensitive) makes the process a status worker.
inline constexpr std::string_view WORKER_SWITCH = "--tovenik-status-snapshot-worker";

enum class BridgeMode { Window, Worker };

// Splits a command line by the C run-time rules. An empty command line yields the
// module path alone (empty when it could not be had).
std::vector<std::wstring> split_command_line(std::wstring_view command_line, std::wstring_view module_path);

// Worker mode when argument 1 is WORKER_SWITCH byte for byte; any other text there, or
// none, is window mode. Later arguments are never looked at.
BridgeMode choose_mode(const std::vector<std::wstring>& arguments);

}  // namespace tovenik::bridge
