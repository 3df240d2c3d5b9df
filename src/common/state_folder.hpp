#pragma once
// Where both programs find the print host's durable state.

#include <filesystem>
#include <optional>

namespace tovenik {

// Named after the native-messaging host.
inline constexpr wchar_t STATE_FOLDER_NAME[] = L"com.tovenik.print";

// The host's files there that the status window reads.
inline constexpr wchar_t LEDGER_FILE[] = L"ledger.json";
inline constexpr wchar_t BRIDGE_STATUS_FILE[] = L"bridge-status.json";

// The current user's local application-data folder as the shell reports it, with
// STATE_FOLDER_NAME appended; nullopt when the shell cannot report it. Creates nothing:
// the status window only reads there.
std::optional<std::filesystem::path> locate_state_folder();

}  // namespace tovenik
