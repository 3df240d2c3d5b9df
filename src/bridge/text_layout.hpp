#pragma once
// Texts broken into lines once and kept, so that a frame handles only the lines it shows.
// The window reads whatever the ledger holds, a printer name of many megabytes included, and
// a frame's cost must not grow with the length of a text.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.hpp"

namespace tovenik::bridge {

// The most characters one line of the window holds: a wrapped line ends after this many,
// and a text in a row shows no more. Far more than fit across any screen, unless the
// characters take no room, which must not make a line unbounded.
inline constexpr std::size_t MAX_LINE_CHARS = 2048;

// A text made of pieces laid end to end (a name and the words around it), read without
// joining them. Offsets count bytes from the start of the first piece.
class TextPieces {
public:
    static constexpr std::size_t MAX_PIECES = 6;

    TextPieces() = default;
    TextPieces(std::initializer_list<std::string_view> pieces);
    void append(std::string_view piece);
    std::size_t size() const { return size_; }
    std::span<const std::string_view> pieces() const { return {pieces_.data(), count_}; }

    // The same pieces, byte for byte.
    friend bool operator==(const TextPieces& a, const TextPieces& b);

private:
    std::array<std::string_view, MAX_PIECES> pieces_{};
    std::size_t count_ = 0;
    std::size_t size_ = 0;
};

// Calls visit(code_point, offset, length) for every character from byte `from` on until it
// returns false. An invalid UTF-8 sequence reads as one U+FFFD; a sequence never spans two
// pieces. `from` is where a character starts (a line start).
template <typename Visit>
void for_each_char(const TextPieces& text, std::size_t from, Visit&& visit) {
    std::size_t base = 0;
    for (std::string_view piece : text.pieces()) {
        if (from >= base + piece.size()) {
            base += piece.size();
            continue;
        }
        std::size_t i = from > base ? from - base : 0;
        while (i < piece.size()) {
            const auto byte = static_cast<unsigned char>(piece[i]);
            char32_t c = byte;
            std::size_t length = 1;
            if (byte >= 0x80) {
                const Utf8Sequence sequence = next_utf8_sequence(piece.substr(i));
                c = sequence.valid ? sequence.code_point : U'\uFFFD';
                length = sequence.length;
            }
            if (!visit(c, base + i, length)) return;
            i += length;
        }
        base += piece.size();
    }
}

// How wide characters are drawn, in pixels: one font at one size.
class Advances {
public:
    virtual float advance(char32_t c) const = 0;

protected:
    ~Advances() = default;
};

// A text's lines. Line i covers the bytes from line_starts[i] to the next line's start (or
// the text's end); a line feed or the blanks where a line was wrapped stay at its end and
// are not drawn.
struct TextLayout {
    std::vector<std::size_t> line_starts{0};
    double width = 0;  // of the widest line, blanks at line ends not counted
    // For a text whose ending changes (an age): the first `settled_lines` lines (widest
    // `settled_width`) do not depend on the bytes from `settled_end` on.
    std::size_t settled_end = 0;
    std::size_t settled_lines = 0;
    double settled_width = 0;
    // A kept layout's characters with their advances, in code point order: whether the
    // font still draws the text as laid out.
    std::vector<std::pair<char32_t, float>> advances;

    std::size_t line_count() const { return line_starts.size(); }
    // The bytes of line i in a text of `text_size` bytes.
    std::pair<std::size_t, std::size_t> line_bytes(std::size_t i, std::size_t text_size) const;

    friend bool operator==(const TextLayout&, const TextLayout&) = default;
};

// Breaks the text into lines for one frame: at line feeds, and, with a wrap width, where
// the next word would pass it: after blanks or after . , ; ! ? ", a word longer than a line
// anywhere; a line holds at least one character and at most MAX_LINE_CHARS. A carriage
// return takes no room.
TextLayout lay_out_text(const TextPieces& text, const Advances& advances, std::optional<double> wrap_width);

// The same for a layout kept from frame to frame: it notes the advances of its characters,
// and `settled_end` is where an ending that may change begins (the text's size when none).
TextLayout lay_out_kept_text(const TextPieces& text, const Advances& advances, std::optional<double> wrap_width,
                             std::size_t settled_end);

// Lays out again only what may change with the ending, for `text`, whose bytes up to
// layout.settled_end are those the kept `layout` was made from, with the same advances and
// width.
void lay_out_ending(TextLayout& layout, const TextPieces& text, const Advances& advances,
                    std::optional<double> wrap_width);

// Whether `advances` measures every character of the layout as it did.
bool measures_alike(const TextLayout& layout, const Advances& advances);

// The lines, each `line_height` tall from the text's top, that meet the span from `top` to
// `bottom` (relative to the text's top): first and one past the last.
std::pair<std::size_t, std::size_t> visible_lines(std::size_t line_count, double line_height, double top, double bottom);

}  // namespace tovenik::bridge
