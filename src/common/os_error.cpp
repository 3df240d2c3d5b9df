/*
 * Turns an error number into display text. The code picks a message table, asks FormatMessageW for
 * the message in a fixed wide buffer, trims trailing spaces, tabs and line breaks, converts the
 * result to UTF-8 and appends the number. When no message can be had, the text names both the
 * error number and the error FormatMessageW itself reported.
 */
#include "common/os_error.hpp"

#include <windows.h>

#include "common/text.hpp"

namespace tovenik {

std::string os_error_description(std::uint32_t code) {
    constexpr std::uint32_t NT_STATUS_FACILITY_BIT = 0x10000000;
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE source = nullptr;
    DWORD lookup = code;
    if (code & NT_STATUS_FACILITY_BIT) {
        // If ntdll.dll's handle cannot be had, the system table is searched with the full code,
        // bit 28 still set.
        source = ::GetModuleHandleW(L"ntdll.dll");
        if (source != nullptr) {
            flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
            lookup = code & ~NT_STATUS_FACILITY_BIT;
        }
    }

    wchar_t buffer[2048];
    DWORD length = ::FormatMessageW(flags, source, lookup, 0, buffer, 2048, nullptr);
    std::string text;
    if (length == 0) {
        text = "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
               std::to_string(::GetLastError()) + ")";
    } else {
        std::wstring_view wide(buffer, length);
        // The trimming keeps the " (os error N)" suffix on the same line as the message.
        while (!wide.empty() && (wide.back() == L' ' || wide.back() == L'\t' ||
                                 wide.back() == L'\r' || wide.back() == L'\n')) {
            wide.remove_suffix(1);
        }
        text = wide_to_utf8_lossy(wide);
    }
    return text + " (os error " + std::to_string(code) + ")";
}

// Reads the calling thread's last error at once, so it must come before any other call that could
// overwrite it.
OsError OsError::last() { return OsError{::GetLastError()}; }

}  // namespace tovenik
