#pragma once
// The text of an operating-system error as both programs show it.

#include <cstdint>
#include <string>

namespace tovenik {

// The system's message for the error number (trailing white space removed), then
// " (os error N)". Numbers with the NT-status facility bit (bit 28) are looked up in
// ntdll.dll's message table with that bit cleared.
std::string os_error_description(std::uint32_t code);

// os_error_description(GetLastError()), read at once.
std::string last_os_error_description();

}  // namespace tovenik
