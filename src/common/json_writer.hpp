#pragma once
// JSON text as both programs write it.

#include <string>
#include <string_view>

namespace tovenik::json {

// Appends `text` as a JSON string. Only the quotation mark, the backslash and the
// characters below U+0020 are escaped (lower-case hexadecimal digits); every other byte,
// the solidus and non-ASCII text included, goes out unchanged.
void append_string(std::string& out, std::string_view text);

// The same without the quotation marks around it: the inside of a JSON string, which may
// be written in parts (each byte is escaped on its own).
void append_escaped(std::string& out, std::string_view text);

// The same as a string of its own.
std::string quote(std::string_view text);

}  // namespace tovenik::json
