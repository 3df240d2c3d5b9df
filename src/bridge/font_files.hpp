#pragma once
// The few parts of TrueType and OpenType font files the status window reads itself: which
// characters a font has (its Unicode character map), where a table is, and which face of a
// font collection (.ttc) a system font is. Every read is checked against the bytes given.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tovenik::bridge {

using FontBytes = std::span<const std::byte>;

// A table tag as a number, as fonts store it (big-endian): font_tag("cmap").
constexpr std::uint32_t font_tag(const char (&name)[5]) {
    return std::uint32_t(static_cast<unsigned char>(name[0])) << 24 |
           std::uint32_t(static_cast<unsigned char>(name[1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(name[2])) << 8 | std::uint32_t(static_cast<unsigned char>(name[3]));
}

// Whether the bytes are a font collection (they start with the tag "ttcf").
bool is_font_collection(FontBytes file);

// Where face `index` starts: 0 for the only face of a plain font file, the offset from the
// collection's header for a collection; none when there is no such face.
std::optional<std::size_t> font_face_offset(FontBytes file, int index);

// The bytes of the table `tag` of the face starting at `face_offset`; none when the face
// has no such table or it lies outside the bytes.
std::optional<FontBytes> find_font_table(FontBytes file, std::uint32_t tag, std::size_t face_offset = 0);

// Whether the face has every table a TrueType rasteriser needs: the character map, the
// header and metrics, and outlines as glyf/loca or CFF.
bool has_outline_tables(FontBytes file, std::size_t face_offset);

// Which face of a collection starts with `face_header`: the face's offset table and table
// directory, as the system hands over the data of one face. None when no face matches.
std::optional<int> collection_face_index(FontBytes collection, FontBytes face_header);

// The length of a face's offset table and table directory, from its first 6 bytes (the
// number of tables); none when fewer bytes are given.
std::optional<std::size_t> face_header_size(FontBytes face_start);

// Which characters a font maps to a glyph, from its cmap table. Only Unicode subtables count
// (a symbol font's private mapping does not); the full-repertoire one is preferred.
class CharacterMap {
public:
    // None when the table holds no Unicode subtable that can be read.
    static std::optional<CharacterMap> read(FontBytes cmap_table);

    bool covers(char32_t code_point) const;

private:
    struct Run {
        char32_t first;
        char32_t last;
    };
    std::vector<Run> runs_;  // sorted, not overlapping
};

}  // namespace tovenik::bridge
