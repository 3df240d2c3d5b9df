#pragma once
// Conversions between the UTF-8 texts of this program and the UTF-16 texts of Windows.

#include <string>
#include <string_view>
#include <vector>

namespace tovenik {

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t code_point);

// UTF-8 to a NUL-terminated UTF-16 buffer for Windows calls. Invalid UTF-8 sequences
// become U+FFFD; a 0 character inside the text is simply encoded.
std::vector<wchar_t> to_wide_nul(std::string_view utf8);

// UTF-16 from Windows to UTF-8; every unpaired surrogate becomes U+FFFD.
std::string wide_to_utf8_lossy(std::wstring_view wide);

// UTF-8 with invalid sequences replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tovenik
