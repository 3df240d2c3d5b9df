/*
 * Defines the code words a print-host failure can carry and HelperError, the value that pairs one
 * of them with a human-readable message.
 */
#pragma once
// The failure value of every print-host operation and the fixed texts it carries.

#include <string>
#include <string_view>

namespace tovenik::host {

// Error code words. IO_ERROR, HOST_RESTARTED and PLATFORM_TIMEOUT never reach a response.
namespace error_code {
// Each word's text equals its constant's name; as inline constexpr literals they have static
// storage and outlive any HelperError that views them.
inline constexpr std::string_view STATE_UNAVAILABLE = "STATE_UNAVAILABLE";
inline constexpr std::string_view BRIDGE_BUSY = "BRIDGE_BUSY";
inline constexpr std::string_view STATE_CORRUPT = "STATE_CORRUPT";
inline constexpr std::string_view STATE_VERSION = "STATE_VERSION";
inline constexpr std::string_view BAD_REQUEST = "BAD_REQUEST";
inline constexpr std::string_view PROTOCOL_MISMATCH = "PROTOCOL_MISMATCH";
inline constexpr std::string_view UNKNOWN_MESSAGE = "UNKNOWN_MESSAGE";
inline constexpr std::string_view PRINT_SYSTEM_UNAVAILABLE = "PRINT_SYSTEM_UNAVAILABLE";
inline constexpr std::string_view JOB_NOT_FOUND = "JOB_NOT_FOUND";
inline constexpr std::string_view PAYLOAD_TOO_LARGE = "PAYLOAD_TOO_LARGE";
inline constexpr std::string_view INTENT_CONFLICT = "INTENT_CONFLICT";
inline constexpr std::string_view ATTEMPT_FAILED = "ATTEMPT_FAILED";
inline constexpr std::string_view UNKNOWN_OUTCOME = "UNKNOWN_OUTCOME";
inline constexpr std::string_view PRE_SUBMIT_UNAVAILABLE = "PRE_SUBMIT_UNAVAILABLE";
inline constexpr std::string_view MEDIA_UNSUPPORTED = "MEDIA_UNSUPPORTED";
inline constexpr std::string_view MEDIA_MISMATCH = "MEDIA_MISMATCH";
inline constexpr std::string_view SUBMISSION_REJECTED = "SUBMISSION_REJECTED";
inline constexpr std::string_view IO_ERROR = "IO_ERROR";
inline constexpr std::string_view HOST_RESTARTED = "HOST_RESTARTED";
inline constexpr std::string_view PLATFORM_TIMEOUT = "PLATFORM_TIMEOUT";
}  // namespace error_code

// code is only a view, so it must point at text that lives at least as long as the error; the
// error_code constants do.
struct HelperError {
    std::string_view code;  // one of error_code::*
    std::string message;

    // Defaulted equality compares code by its characters, not by pointer, and then message.
    friend bool operator==(const HelperError&, const HelperError&) = default;
};

}  // namespace tovenik::host
