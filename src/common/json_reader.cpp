/*
 * Implements a pull-style JSON reader that walks one text with a cursor and lets callers ask for
 * the value they expect next. Each read_* method first classifies the next byte with peek_kind,
 * then consumes exactly one value or records an error. The first error, with its line and column,
 * is kept in error_, and every later call returns false at once. Maps and sequences call back once
 * per member or element. Strings without escapes come back as views of the input. Escaped strings
 * are decoded into the reused scratch_ buffer, so such a view lasts only until the next escaped
 * string is read.
 */
#include "common/json_reader.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "common/text.hpp"

namespace tovenik::json {
namespace {

// Bytes that stand for themselves inside a string: printable ASCII other than the quote and
// the backslash. Such runs are the bulk of every document and are skipped in tight loops.
constexpr std::array<bool, 256> PLAIN_BYTES = [] {
    // Indexed by byte value, the table starts all false. Only 0x20..0x7F are set true, minus the
    // quote and the backslash, so control bytes and every byte of 0x80 or more stop the fast scan.
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Skips whole words of plain bytes: eight bytes at a time, as long as none of them is a control
// character, a quote, a backslash or part of a multi-byte character. Each test below is exact
// for the word as a whole ("some byte is less than n"), which is all that is asked here.
const char* skip_plain_words(const char* p, const char* end) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGH = ONES * 0x80;
    // Subtracting n from every byte sets the high bit of any byte below n by borrowing, and "&
    // ~word" drops bytes whose high bit was already set. Bytes with the high bit set are rejected
    // separately first. For example, 0x1F - 0x20 leaves the high bit set and is flagged, while
    // 0x41 - 0x20 = 0x21 is not. XOR with a repeated quote or backslash turns exactly those bytes
    // into 0, which is below 1.
    auto some_byte_below = [](std::uint64_t word, std::uint64_t n) { return (word - ONES * n) & ~word & HIGH; };
    // Only whole 8-byte words are tested; the last 0..7 bytes, and the word that failed, are left
    // to the byte loop in scan_string.
    while (end - p >= 8) {
        std::uint64_t word;
        // memcpy reads the eight bytes whatever their alignment. Byte order does not matter
        // because the test asks only whether any byte qualifies.
        std::memcpy(&word, p, sizeof word);
        if ((word & HIGH) | some_byte_below(word, 0x20) | some_byte_below(word ^ (ONES * '"'), 1) |
            some_byte_below(word ^ (ONES * '\\'), 1)) {
            break;
        }
        p += 8;
    }
    return p;
}

// Longest text or number quoted back in an error message; a hostile file could otherwise
// turn one value into a message of megabytes.
constexpr std::size_t QUOTED_LIMIT = 1024;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string quoted_part(std::string_view text) {
    if (text.size() <= QUOTED_LIMIT) return std::string(text);
    std::size_t cut = QUOTED_LIMIT;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    return std::string(text.substr(0, cut)) + "...";
}

// How a found number is named: an integer when it is one that fits 64 bits (unsigned, or
// signed when negative), otherwise a floating-point number.
std::string describe_number(std::string_view text, bool integral) {
    if (integral) {
        if (text.front() == '-') {
            std::int64_t value;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error == std::errc() && end == text.data() + text.size()) return "integer `" + std::string(text) + "`";
        } else {
            std::uint64_t value;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error == std::errc() && end == text.data() + text.size()) return "integer `" + std::string(text) + "`";
        }
    }
    return "floating point `" + quoted_part(text) + "`";
}

}  // namespace

std::string ReadError::text() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

bool Reader::fail(std::string message) {
    if (error_) return false;
    std::size_t line = 1;
    const char* line_start = begin_;
    for (const char* q = begin_; q < p_; ++q) {
        q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(p_ - q)));
        if (q == nullptr) break;
        ++line;
        line_start = q + 1;
    }
    error_ = ReadError{std::move(message), line, static_cast<std::size_t>(p_ - line_start)};
    return false;
}

bool Reader::syntax_error(std::string message) {
    // Errors found at the end of the text go through fail instead, so their column is the end, not
    // one past it.
    if (p_ != end_) ++p_;  // the offending byte counts as read
    return fail(std::move(message));
}

// Only the four JSON whitespace bytes count; a form feed or a byte of 0x80 or more stops the skip.
void Reader::skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

bool Reader::take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
}

// Compares byte by byte: "nul" at the end of the text gives the EOF error, while "nulx" gives
// "expected ident" with the column just after x.
bool Reader::take_word(std::string_view word) {
    for (char c : word) {
        if (p_ == end_) return fail("EOF while parsing a value");
        if (*p_ != c) return syntax_error("expected ident");
        ++p_;
    }
    return true;
}

// Classifies by the first non-space byte only and checks nothing further. A 'n' starting "nope" is
// still Kind::null until take_word rejects it.
Reader::Kind Reader::peek_kind() {
    skip_space();
    if (p_ == end_) return Kind::none;
    switch (*p_) {
        case 'n': return Kind::null;
        case 't': case 'f': return Kind::boolean;
        case '"': return Kind::string;
        case '[': return Kind::sequence;
        case '{': return Kind::map;
        default: return *p_ == '-' || is_digit(*p_) ? Kind::number : Kind::none;
    }
}

// Consumes the scalar found, so the column points past it. For a sequence or map only the opening
// bracket is consumed. For example, 5 where a map was expected gives "invalid type: integer `5`,
// expected " followed by the caller's text.
bool Reader::type_error(std::string_view expected) {
    std::string found;
    switch (peek_kind()) {
        case Kind::none:
            if (p_ == end_) return fail("EOF while parsing a value");
            return syntax_error("expected value");
        case Kind::null:
            if (!take_word("null")) return false;
            found = "null";
            break;
        case Kind::boolean: {
            bool value = *p_ == 't';
            if (!take_word(value ? "true" : "false")) return false;
            found = value ? "boolean `true`" : "boolean `false`";
            break;
        }
        case Kind::number: {
            const char* start = p_;
            bool integral = true;
            if (!scan_number(integral)) return false;
            found = describe_number(std::string_view(start, static_cast<std::size_t>(p_ - start)), integral);
            break;
        }
        case Kind::string: {
            std::string_view text;
            if (!scan_string(text)) return false;
            found = "string \"" + quoted_part(text) + "\"";
            break;
        }
        case Kind::sequence:
            ++p_;
            found = "sequence";
            break;
        case Kind::map:
            ++p_;
            found = "map";
            break;
    }
    return fail("invalid type: " + found + ", expected " + std::string(expected));
}

// depth_ counts open containers. read_map and read_sequence lower it only when they succeed; after
// a failure the reader refuses all further reads, so the count no longer matters.
bool Reader::enter() {
    if (++depth_ > MAX_DEPTH) return syntax_error("recursion limit exceeded");
    ++p_;  // the opening bracket
    return true;
}

// The callback gets each key and the reader positioned just after the colon, and must consume
// exactly one value. An escaped key lives in scratch_, so it stays valid only until the callback
// reads another escaped string.
bool Reader::read_map(std::string_view expected, FunctionRef<bool(std::string_view name, Reader&)> value) {
    if (failed()) return false;
    if (peek_kind() != Kind::map) return type_error(expected);
    if (!enter()) return false;
    skip_space();
    if (!take('}')) {
        for (;;) {
            skip_space();
            if (p_ == end_) return fail("EOF while parsing an object");
            // Reached only after a comma, because an empty "{}" was taken above, so a '}' here
            // means a trailing comma.
            if (*p_ != '"') return syntax_error(*p_ == '}' ? "trailing comma" : "key must be a string");
            std::string_view name;
            if (!scan_string(name)) return false;
            skip_space();
            if (p_ == end_) return fail("EOF while parsing an object");
            if (!take(':')) return syntax_error("expected `:`");
            // A callback that returns false without recording an error still fails the read, with
            // the generic "invalid value".
            if (!value(name, *this)) return failed() ? false : fail("invalid value");
            skip_space();
            if (take(',')) continue;
            if (take('}')) break;
            if (p_ == end_) return fail("EOF while parsing an object");
            return syntax_error("expected `,` or `}`");
        }
    }
    --depth_;
    return true;
}

// Each member's bit in seen is its position in members. A name met twice fails as a duplicate, and
// unknown names are skipped. Required members are checked after the whole map is read, and the
// first missing one in member order is reported.
bool Reader::read_members(std::string_view expected, std::span<const Member> members) {
    std::uint64_t seen = 0;
    bool read = read_map(expected, [&](std::string_view name, Reader& reader) {
        std::uint64_t bit = 1;
        for (const Member& member : members) {
            if (member.name == name) {
                if (seen & bit) return reader.fail("duplicate field `" + std::string(member.name) + "`");
                seen |= bit;
                return member.read(reader);
            }
            bit <<= 1;
        }
        return reader.skip_value();
    });
    if (!read) return false;
    std::uint64_t bit = 1;
    for (const Member& member : members) {
        if (member.required && !(seen & bit)) return fail("missing field `" + std::string(member.name) + "`");
        bit <<= 1;
    }
    return true;
}

// Works in two passes. The first stores the raw text of each known member's value, and a repeated
// key overwrites the earlier text, so the last occurrence wins. The second pass reads the stored
// texts in member order, each through an inner reader, and then checks required members.
bool Reader::read_members_last_wins(std::string_view expected, std::span<const Member> members) {
    std::array<std::string_view, MAX_RECORD_MEMBERS> texts{};
    std::uint64_t seen = 0;
    bool read = read_map(expected, [&](std::string_view name, Reader& reader) {
        std::size_t index = 0;
        for (const Member& member : members) {
            if (member.name == name) {
                seen |= std::uint64_t{1} << index;
                return reader.read_value_text(texts[index]);
            }
            ++index;
        }
        return reader.skip_value();
    });
    if (!read) return false;
    std::size_t index = 0;
    for (const Member& member : members) {
        const bool present = seen & std::uint64_t{1} << index;
        const std::string_view text = texts[index++];
        if (!present) {
            if (member.required) return fail("missing field `" + std::string(member.name) + "`");
            continue;
        }
        // The value sat one level inside the object. Strings it hands over live in the
        // scratch buffer, as with read_record, so the inner reader borrows it.
        Reader inner(*this, text.data(), depth_ + 1);
        // Moving scratch_ in and back out keeps its capacity for later strings, and lets a string
        // the member hands over stay in that one buffer.
        inner.scratch_ = std::move(scratch_);
        const bool value_read = member.read(inner);
        scratch_ = std::move(inner.scratch_);
        if (!value_read) {
            if (inner.error_) error_ = std::move(inner.error_);
            return failed() ? false : fail("invalid value");
        }
    }
    return true;
}

// Elements are read in order by position. An element beyond elements.size() fails before it is
// read: with two readers, [1,2,3] gives "invalid length 3". Fewer than required fails once the
// sequence is closed.
bool Reader::read_tuple(std::string_view expected, std::size_t required, std::initializer_list<ValueReader> elements) {
    std::size_t count = 0;
    if (!read_sequence(expected, [&](Reader& reader) {
            if (count == elements.size()) {
                return reader.fail("invalid length " + std::to_string(count + 1) + ", expected " + std::string(expected));
            }
            return elements.begin()[count++](reader);
        })) {
        return false;
    }
    if (count < required) return fail("invalid length " + std::to_string(count) + ", expected " + std::string(expected));
    return true;
}

bool Reader::read_sequence(std::string_view expected, ValueReader element) {
    if (failed()) return false;
    if (peek_kind() != Kind::sequence) return type_error(expected);
    if (!enter()) return false;
    skip_space();
    if (!take(']')) {
        for (;;) {
            skip_space();
            // The first element cannot meet ']' here, because "[]" was taken above; later
            // iterations follow a comma.
            if (p_ != end_ && *p_ == ']') return syntax_error("trailing comma");
            if (!element(*this)) return failed() ? false : fail("invalid value");
            skip_space();
            if (take(',')) continue;
            if (take(']')) break;
            if (p_ == end_) return fail("EOF while parsing a list");
            return syntax_error("expected `,` or `]`");
        }
    }
    --depth_;
    return true;
}

// Skipping still checks the value: strings are checked for escapes and UTF-8, numbers for their
// shape, and nesting for MAX_DEPTH.
bool Reader::skip_value() {
    if (failed()) return false;
    switch (peek_kind()) {
        case Kind::null: return take_word("null");
        case Kind::boolean: return take_word(*p_ == 't' ? "true" : "false");
        case Kind::number: {
            bool integral = true;
            return scan_number(integral);
        }
        case Kind::string: {
            std::string_view ignored;
            return scan_string(ignored);
        }
        case Kind::sequence:
            return read_sequence("", [](Reader& reader) { return reader.skip_value(); });
        case Kind::map:
            return read_map("", [](std::string_view, Reader& reader) { return reader.skip_value(); });
        case Kind::none:
            break;
    }
    return type_error("");  // no value here: the end of the text, or a byte no value starts with
}

// The view spans the raw value, quotes and escapes included, starting at its first non-space byte.
// It points into the input, not into scratch_.
bool Reader::read_value_text(std::string_view& out) {
    if (failed()) return false;
    skip_space();
    const char* start = p_;
    if (!skip_value()) return false;
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return true;
}

bool Reader::at_sequence() { return !failed() && peek_kind() == Kind::sequence; }

bool Reader::read_string_view(std::string_view& out, std::string_view expected) {
    if (failed()) return false;
    if (peek_kind() != Kind::string) return type_error(expected);
    return scan_string(out);
}

bool Reader::read_string(std::string& out, std::string_view expected) {
    std::string_view text;
    if (!read_string_view(text, expected)) return false;
    // A text read again over the same text (the window reads each snapshot over an earlier
    // one) is only compared: memory read costs far less than memory written.
    if (out == text) return true;
    // Only an escaped string's view starts at scratch_.data(), and every escape appends at least
    // one byte, so an empty text is never one of them.
    if (!text.empty() && text.data() == scratch_.data()) {
        // Unescaped into the scratch buffer: taken over rather than copied, so a long text
        // is never held three times (input, scratch, copy).
        out = std::move(scratch_);
        // Leaves the moved-from scratch buffer in a known empty state for the next escaped string.
        scratch_.clear();
    } else {
        out.assign(text);
    }
    return true;
}

bool Reader::read_optional_string(std::optional<std::string>& out, std::string_view expected) {
    if (failed()) return false;
    if (peek_kind() == Kind::null) {
        out.reset();
        return take_word("null");
    }
    // Reads into a local first, so out is left unchanged when the read fails.
    std::string text;
    if (!read_string(text, expected)) return false;
    out = std::move(text);
    return true;
}

bool Reader::read_bool(bool& out, std::string_view expected) {
    if (failed()) return false;
    if (peek_kind() != Kind::boolean) return type_error(expected);
    out = *p_ == 't';
    return take_word(out ? "true" : "false");
}

// Traced with max 65535: "70000" fails as an invalid value. "-1" is named an integer, so it is an
// invalid value too. "1.5" is an invalid type. "99999999999999999999" fails from_chars with a
// range error and is named floating point, which makes it an invalid type.
bool Reader::read_unsigned(std::uint64_t max, std::uint64_t& out, std::string_view expected) {
    if (failed()) return false;
    if (peek_kind() != Kind::number) return type_error(expected);
    const char* start = p_;
    bool integral = true;
    if (!scan_number(integral)) return false;
    std::string_view text(start, static_cast<std::size_t>(p_ - start));
    if (integral && text.front() != '-') {
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (error == std::errc() && out <= max) return true;
        if (error == std::errc()) return fail("invalid value: integer `" + std::string(text) + "`, expected " +
                                              std::string(expected));
    }
    std::string found = describe_number(text, integral);
    if (found.starts_with("integer")) return fail("invalid value: " + found + ", expected " + std::string(expected));
    return fail("invalid type: " + found + ", expected " + std::string(expected));
}

bool Reader::read_u64(std::uint64_t& out, std::string_view expected) {
    return read_unsigned(std::numeric_limits<std::uint64_t>::max(), out, expected);
}

bool Reader::read_u32(std::uint32_t& out, std::string_view expected) {
    std::uint64_t value = 0;
    if (!read_unsigned(std::numeric_limits<std::uint32_t>::max(), value, expected)) return false;
    // The cast cannot drop bits because read_unsigned already capped the value at the uint32_t
    // maximum.
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool Reader::read_u16(std::uint16_t& out, std::string_view expected) {
    std::uint64_t value = 0;
    if (!read_unsigned(std::numeric_limits<std::uint16_t>::max(), value, expected)) return false;
    out = static_cast<std::uint16_t>(value);
    return true;
}

bool Reader::read_optional_u64(std::optional<std::uint64_t>& out, std::string_view expected) {
    if (failed()) return false;
    if (peek_kind() == Kind::null) {
        out.reset();
        return take_word("null");
    }
    std::uint64_t value = 0;
    if (!read_u64(value, expected)) return false;
    out = value;
    return true;
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, checked only: converting a long
// number costs time that grows with the square of its digits in some libraries.
bool Reader::scan_number(bool& integral) {
    auto digits = [&] {
        const char* start = p_;
        while (p_ != end_ && is_digit(*p_)) ++p_;
        return p_ != start;
    };
    auto expect_digits = [&] {
        if (digits()) return true;
        return p_ == end_ ? fail("EOF while parsing a value") : syntax_error("invalid number");
    };
    integral = true;
    take('-');
    if (!take('0') && !expect_digits()) return false;
    if (take('.')) {
        integral = false;
        if (!expect_digits()) return false;
    }
    if (take('e') || take('E')) {
        integral = false;
        // The exponent sign is optional and may be '+' or '-'.
        if (!take('+')) take('-');
        if (!expect_digits()) return false;
    }
    return true;
}

// Expects p_ at the opening quote, and leaves it just past the closing one.
bool Reader::scan_string(std::string_view& out) {
    ++p_;  // the opening quote
    const char* start = p_;
    const char* copied = start;  // once an escape was seen: how far the scratch buffer holds the text
    bool escaped = false;
    for (;;) {
        p_ = skip_plain_words(p_, end_);
        while (p_ != end_ && PLAIN_BYTES[static_cast<unsigned char>(*p_)]) ++p_;
        if (p_ == end_) return fail("EOF while parsing a string");
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"') break;
        if (c == '\\') {
            // scratch_ is cleared only at this string's first escape: that drops an earlier
            // string's text, and from then on this string's plain runs and decoded escapes build
            // up in order.
            if (!escaped) scratch_.clear();
            escaped = true;
            scratch_.append(copied, p_);
            if (!unescape()) return false;
            copied = p_;
        } else if (c >= 0x80) {
            // A byte of 0x80 or more must begin a valid multi-byte sequence, and the whole
            // sequence is stepped over at once.
            Utf8Sequence sequence = next_utf8_sequence(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
            if (!sequence.valid) return syntax_error("invalid UTF-8 in string");
            p_ += sequence.length;
        } else {
            return syntax_error("control character (\\u0000-\\u001F) found while parsing a string");
        }
    }
    if (escaped) {
        scratch_.append(copied, p_);
        out = scratch_;
    } else {
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    }
    ++p_;  // the closing quote
    return true;
}

// Expects p_ at the backslash, and appends the decoded bytes to scratch_.
bool Reader::unescape() {
    ++p_;  // the backslash
    if (p_ == end_) return fail("EOF while parsing a string");
    char kind = *p_++;
    switch (kind) {
        case '"': case '\\': case '/': scratch_ += kind; return true;
        case 'b': scratch_ += '\b'; return true;
        case 'f': scratch_ += '\f'; return true;
        case 'n': scratch_ += '\n'; return true;
        case 'r': scratch_ += '\r'; return true;
        case 't': scratch_ += '\t'; return true;
        case 'u': break;
        // Uses fail rather than syntax_error because p_ is already past the escape letter.
        default: return fail("invalid escape");
    }
    std::uint32_t unit = 0;
    if (!read_hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A leading surrogate counts only with its trailing one right after it.
        if (!take('\\') || !take('u')) return fail("unexpected end of hex escape");
        std::uint32_t low = 0;
        if (!read_hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
        // Combines the pair into one code point: D800 with DC00 gives 0x10000, and DBFF with DFFF
        // gives 0x10FFFF.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(scratch_, unit);
    return true;
}

// Builds the value from four hex digits, most significant first, in either letter case: "1aF0"
// gives 0x1AF0.
bool Reader::read_hex4(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (p_ == end_) return fail("EOF while parsing a string");
        char c = *p_;
        unsigned digit;
        if (is_digit(c)) digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return syntax_error("invalid escape");
        value = value << 4 | digit;
        ++p_;
    }
    return true;
}

// The callback must consume one whole value; only whitespace may follow it.
bool Reader::read_document(ValueReader value) {
    if (failed()) return false;
    if (!value(*this)) return failed() ? false : fail("invalid value");
    skip_space();
    if (p_ != end_) return syntax_error("trailing characters");
    return true;
}

// Uses a fresh Reader for each call, and on failure returns its first error with its line and
// column.
std::expected<void, ReadError> read_document(std::string_view text, ValueReader value) {
    Reader reader(text);
    if (!reader.read_document(value)) return std::unexpected(reader.error());
    return {};
}

}  // namespace tovenik::json
