#pragma once
// Which characters the status window has to draw: the code points of a snapshot's texts,
// gathered once per snapshot into a set of bits, and the glyph ranges a font atlas is built
// from. The atlas then holds these characters only, not whole scripts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/snapshot.hpp"

namespace tovenik::bridge {

inline constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

// A set of Unicode code points, one bit each (136 KiB).
class CodePointSet {
public:
    CodePointSet();

    // True when the code point was not in the set yet; one above MAX_CODE_POINT is refused.
    bool insert(char32_t code_point);
    void insert_range(char32_t first, char32_t last);
    void insert_all(const CodePointSet& other);
    bool contains(char32_t code_point) const;
    // Whether every code point of `other` is in this set.
    bool includes(const CodePointSet& other) const;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();
    // In increasing order.
    std::vector<char32_t> code_points() const;

    friend bool operator==(const CodePointSet& a, const CodePointSet& b) { return a.words_ == b.words_; }

private:
    std::vector<std::uint64_t> words_;
    std::size_t size_ = 0;
};

// The characters of the window's own texts: printable ASCII, "©", "·", "…", "●", and the
// replacement character U+FFFD, which stands in for every character no font has.
CodePointSet fixed_text_characters();

// Adds the characters of a UTF-8 text beyond ASCII (ASCII is always drawn) to `set`, until
// the set holds `limit` code points; control characters are left out. An invalid sequence
// counts as U+FFFD, as the window draws it. ASCII runs are skipped eight bytes at a time, so
// a long text costs little.
void collect_text_characters(std::string_view text, CodePointSet& set, std::size_t limit);

// Adds the characters of every text the window shows or copies from a snapshot, and of the
// message line: queue names and states; attempt identifiers, states, printers, spooler job
// numbers and error codes; the warning; the host path.
void collect_status_characters(const Snapshot& snapshot, const std::optional<std::string>& message, CodePointSet& set,
                               std::size_t limit);

// Glyph ranges in the form a font atlas takes them: pairs of first and last code point, the
// runs of the set in increasing order, ended by a 0.
std::vector<std::uint32_t> glyph_ranges(const CodePointSet& set);

}  // namespace tovenik::bridge
