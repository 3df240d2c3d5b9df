#pragma once
// The text of an operating-system error as both programs show it.

#include <cstdint>
#include <string>

namespace tovenik {

// The system's message for the error number (trailing white space removed), then
// " (os error N)". Numbers with the NT-status facility bit (bit 28) are looked up in
// ntdll.dll's message table with that bit cleared.
std::string os_error_description(std::uint32_t code);

// An operating-system error as it travels between modules: the number, its text on demand.
struct OsError {
    std::uint32_t code = 0;

    // GetLastError(), read at once.
    static OsError last();
    std::string description() const { return os_error_description(code); }

    friend bool operator==(const OsError&, const OsError&) = default;
};

}  // namespace tovenik
