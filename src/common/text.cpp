/*
 * Converts between UTF-8 and UTF-16 by hand, with no platform call. next_utf8_sequence is the
 * single UTF-8 decoder: is_valid_utf8, utf8_lossy and the UTF-16 writers all step through text
 * with it, writing U+FFFD for each invalid stretch it reports. In the other direction,
 * wide_to_utf8_lossy pairs surrogates and replaces lone ones, and wide_to_utf8 first checks that
 * there are none before reusing it. The path conversions use the UTF-16 or the raw-byte native
 * form, chosen by platform.
 */
#include "common/text.hpp"

#include <cstdint>

namespace tovenik {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one UTF-8 sequence at bytes[i]; advances i past it. Invalid input yields U+FFFD.
char32_t decode_utf8(std::string_view bytes, std::size_t& i) {
    Utf8Sequence sequence = next_utf8_sequence(bytes.substr(i));
    i += sequence.length;
    return sequence.valid ? sequence.code_point : REPLACEMENT;
}

// Appends the UTF-16 units of the UTF-8 text to `out` (a vector or a string of wchar_t).
template <class Units>
void append_utf16(Units& out, std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = decode_utf8(utf8, i);
        // Above U+FFFF the code point is split into a surrogate pair: U+1F600 minus 0x10000 is
        // 0xF600, giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
}

}  // namespace

Utf8Sequence next_utf8_sequence(std::string_view bytes) {
    auto b0 = static_cast<std::uint8_t>(bytes[0]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t length = 0;
    char32_t c = 0;
    // [lo, hi] is the range allowed for the next continuation byte. Only the second byte's range
    // is narrowed by the lead, and the loop widens it back afterwards.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        // C0, C1, F5 to FF and a stray continuation byte are never valid leads, and each covers a
        // single byte.
        return {0, 1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        // A truncated or broken sequence covers only the k bytes read so far, so the next scan
        // starts at the offending byte: E2 82 41 gives length 2, and 41 is then read as 'A'.
        if (k >= bytes.size()) return {0, k, false};
        auto b = static_cast<std::uint8_t>(bytes[k]);
        if (b < lo || b > hi) return {0, k, false};
        lo = 0x80;
        hi = 0xBF;
        // Each continuation adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        c = (c << 6) | (b & 0x3F);
    }
    return {c, length, true};
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        Utf8Sequence sequence = next_utf8_sequence(bytes);
        if (!sequence.valid) return false;
        bytes.remove_prefix(sequence.length);
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::vector<wchar_t> to_wide_nul(std::string_view utf8) {
    std::vector<wchar_t> out;
    // Each UTF-8 byte yields at most one UTF-16 unit (four bytes yield two), so this reserve plus
    // the terminator is never exceeded.
    out.reserve(utf8.size() + 1);
    append_utf16(out, utf8);
    out.push_back(L'\0');
    return out;
}

std::wstring utf8_to_wide(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    append_utf16(out, utf8);
    return out;
}

std::string wide_to_utf8_lossy(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t u = static_cast<std::uint16_t>(wide[i]);
        // A high surrogate joins only a directly following low one: D83D DE00 becomes 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size()) {
            char32_t next = static_cast<std::uint16_t>(wide[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? REPLACEMENT : u);
    }
    return out;
}

std::optional<std::string> wide_to_utf8(std::wstring_view wide) {
    for (std::size_t i = 0; i < wide.size(); ++i) {
        auto u = static_cast<std::uint16_t>(wide[i]);
        if (u < 0xD800 || u > 0xDFFF) continue;
        // Only a high surrogate directly followed by a low one passes, and ++i then skips the low
        // half so it is not judged alone.
        bool paired = u <= 0xDBFF && i + 1 < wide.size() && static_cast<std::uint16_t>(wide[i + 1]) >= 0xDC00 &&
                      static_cast<std::uint16_t>(wide[i + 1]) <= 0xDFFF;
        if (!paired) return std::nullopt;
        ++i;
    }
    // With no unpaired surrogate left, the lossy conversion replaces nothing and its result is
    // exact.
    return wide_to_utf8_lossy(wide);
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Re-encoding each decoded code point copies valid sequences byte for byte and writes U+FFFD's
    // three bytes for each invalid stretch.
    for (std::size_t i = 0; i < bytes.size();) append_utf8(out, decode_utf8(bytes, i));
    return out;
}

#if defined(_WIN32)

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) { return wide_to_utf8(path.native()); }

std::string path_to_utf8_lossy(const std::filesystem::path& path) { return wide_to_utf8_lossy(path.native()); }

std::filesystem::path utf8_to_path(std::string_view utf8) {
    // data() is read as a C string, so the path ends at the first encoded 0, matching the NUL cut
    // on other platforms.
    return std::filesystem::path(to_wide_nul(utf8).data());
}

#else

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
    if (!is_valid_utf8(path.native())) return std::nullopt;
    return path.native();
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::filesystem::path utf8_to_path(std::string_view utf8) {
    // find gives npos when there is no NUL, and substr then keeps the whole text.
    return std::filesystem::path(utf8_lossy(utf8.substr(0, utf8.find('\0'))));
}

#endif

}  // namespace tovenik
