/*
 * Writes text as the inside of a JSON string by copying each run of bytes that needs no escape in
 * one append and putting an escape in place of each quotation mark, backslash or byte below 0x20.
 * append_string adds the quotation marks around it, and quote returns the result as a new string
 * with room reserved for the case where nothing is escaped.
 */
#include "common/json_writer.hpp"

namespace tovenik::json {

void append_string(std::string& out, std::string_view text) {
    out += '"';
    append_escaped(out, text);
    out += '"';
}

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::size_t plain = 0;  // start of the run not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += HEX[c >> 4];
                out += HEX[c & 0xF];
        }
    }
    // Copies the run after the last escaped byte; when nothing was escaped, plain is still 0 and
    // the whole text goes out in this one append.
    out.append(text, plain);
}

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_string(out, text);
    return out;
}

}  // namespace tovenik::json
