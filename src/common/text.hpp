#pragma once
// Conversions between the UTF-8 texts of this program and the UTF-16 texts of Windows.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovenik {

// One UTF-8 sequence: its code point, and how many bytes it covers. An invalid sequence
// covers its longest valid beginning (at least one byte), the bytes one U+FFFD replaces.
struct Utf8Sequence {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// The sequence at the start of `bytes`, which must not be empty. Overlong forms, encoded
// surrogates and code points above U+10FFFF are invalid.
Utf8Sequence next_utf8_sequence(std::string_view bytes);

// Whether every sequence of the bytes is valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t code_point);

// UTF-8 to a NUL-terminated UTF-16 buffer for Windows calls. Invalid UTF-8 sequences
// become U+FFFD; a 0 character inside the text is simply encoded.
std::vector<wchar_t> to_wide_nul(std::string_view utf8);

// The same units as to_wide_nul, without the terminating 0, as a text to work on.
std::wstring utf8_to_wide(std::string_view utf8);

// UTF-16 from Windows to UTF-8; every unpaired surrogate becomes U+FFFD.
std::string wide_to_utf8_lossy(std::wstring_view wide);

// UTF-16 to UTF-8 exactly; none when the text holds an unpaired surrogate.
std::optional<std::string> wide_to_utf8(std::wstring_view wide);

// UTF-8 with invalid sequences replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// File system paths as UTF-8 text. A Windows path is UTF-16; elsewhere a path's bytes are
// taken as UTF-8, so the platform-free code also builds and runs natively on the build machine.
// The exact text; none when the path is not valid Unicode.
std::optional<std::string> path_to_utf8(const std::filesystem::path& path);
// Whatever is not valid Unicode replaced by U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);
// The path the text names, up to its first NUL; invalid UTF-8 sequences become U+FFFD.
std::filesystem::path utf8_to_path(std::string_view utf8);

}  // namespace tovenik
