/*
 * Reads sfnt font files from a byte span: the collection header gives face offsets, a face's table
 * directory gives table spans, and cmap subtables give runs of code points that map to a glyph.
 * Every number is read through read_be, which yields none past the end, so a truncated or damaged
 * file makes a function return none instead of reading beyond the bytes. CharacterMap::read keeps
 * the most preferred readable Unicode subtable, sorts and merges its runs, and covers() answers by
 * binary search over them. collection_face_index matches a separately given face header against
 * each face of a collection in turn.
 */
#include "bridge/font_files.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tovenik::bridge {
namespace {

constexpr std::uint32_t COLLECTION_TAG = font_tag("ttcf");
// The offset table before the table records; its table count is the 16-bit number at byte 4.
constexpr std::size_t OFFSET_TABLE_SIZE = 12;
// Each record holds the tag at byte 0, the offset at 8 and the length at 12.
constexpr std::size_t TABLE_RECORD_SIZE = 16;
constexpr std::uint32_t LAST_CODE_POINT = 0x10FFFF;
// More faces than any real collection has: a bound for damaged headers.
constexpr std::uint32_t MAX_COLLECTION_FACES = 0x10000;

// Big-endian numbers at an offset; none past the end of the bytes.
std::optional<std::uint32_t> read_be(FontBytes bytes, std::size_t at, std::size_t width) {
    // The order of the tests avoids overflow: with 10 bytes, at 8 and width 4, 10 - 8 = 2 < 4
    // gives none.
    if (at > bytes.size() || bytes.size() - at < width) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value << 8 | std::to_integer<std::uint32_t>(bytes[at + i]);
    return value;
}
std::optional<std::uint32_t> u16(FontBytes bytes, std::size_t at) { return read_be(bytes, at, 2); }
std::optional<std::uint32_t> u32(FontBytes bytes, std::size_t at) { return read_be(bytes, at, 4); }

using CodeRange = std::pair<char32_t, char32_t>;

void add_code_point(std::vector<CodeRange>& runs, char32_t c) {
    // Code points must arrive in increasing order for runs to merge.
    if (!runs.empty() && runs.back().second + 1 == c) {
        runs.back().second = c;
    } else {
        runs.emplace_back(c, c);
    }
}

// Format 4: segments of the Basic Multilingual Plane.
std::optional<std::vector<CodeRange>> read_segment_map(FontBytes table, std::size_t at) {
    auto seg_count_x2 = u16(table, at + 6);
    // An odd doubled count is taken as damage.
    if (!seg_count_x2 || *seg_count_x2 % 2 != 0) return std::nullopt;
    const std::size_t segments = *seg_count_x2 / 2;
    const std::size_t ends = at + 14;
    // The ends array is followed by a 2-byte pad, hence the extra 2; each array has 2 * segments
    // bytes. With 2 segments at 0: ends at 14, starts at 20, deltas at 24, range offsets at 28,
    // and 32 bytes are needed.
    const std::size_t starts = ends + 2 * segments + 2;
    const std::size_t deltas = starts + 2 * segments;
    const std::size_t range_offsets = deltas + 2 * segments;
    // With all four arrays checked here, the unchecked reads in the loop stay in bounds.
    if (range_offsets + 2 * segments > table.size()) return std::nullopt;
    std::vector<CodeRange> runs;
    // Segments come in increasing order; one reaching back over another is cut, so that no
    // code point is looked at twice.
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < segments; ++i) {
        const std::uint32_t end = *u16(table, ends + 2 * i);
        // Raising start to next cuts a segment that reaches back over the one before.
        const std::uint32_t start = std::max(*u16(table, starts + 2 * i), next);
        const std::uint32_t delta = *u16(table, deltas + 2 * i);
        const std::size_t range_offset_at = range_offsets + 2 * i;
        const std::uint32_t range_offset = *u16(table, range_offset_at);
        // The last segment, U+FFFF alone, only ends the list.
        if (start > end || start == 0xFFFF) continue;
        next = end + 1;
        for (std::uint32_t c = start; c <= end; ++c) {
            std::uint32_t glyph = 0;
            if (range_offset == 0) {
                // Sum modulo 65536: c 0x41 with delta 0xFFE3 gives 65572 & 0xFFFF = 36.
                glyph = (c + delta) & 0xFFFF;
            } else if (auto at_glyph = u16(table, range_offset_at + range_offset + 2 * (c - start)); at_glyph && *at_glyph != 0) {
                glyph = (*at_glyph + delta) & 0xFFFF;
            }
            // Glyph 0 is the missing glyph, so such code points are not counted.
            if (glyph != 0) add_code_point(runs, c);
        }
    }
    return runs;
}

// Formats 12 and 13: groups of code points over all planes, to consecutive glyphs (12) or
// one glyph (13).
std::optional<std::vector<CodeRange>> read_group_map(FontBytes table, std::size_t at, bool one_glyph) {
    auto groups = u32(table, at + 12);
    constexpr std::size_t GROUP_SIZE = 12;
    // The group count must fit the bytes after the 16-byte header; min avoids underflow. With 100
    // bytes at 0, at most 84 / 12 = 7 groups.
    if (!groups || (table.size() - std::min(table.size(), at + 16)) / GROUP_SIZE < *groups) return std::nullopt;
    std::vector<CodeRange> runs;
    for (std::size_t i = 0; i < *groups; ++i) {
        const std::size_t group = at + 16 + GROUP_SIZE * i;
        std::uint32_t first = *u32(table, group);
        // Ends beyond 0x10FFFF are cut there; a first beyond it then fails the next test.
        const std::uint32_t last = std::min<std::uint32_t>(*u32(table, group + 4), LAST_CODE_POINT);
        const std::uint32_t glyph = *u32(table, group + 8);
        if (first > last) continue;
        if (glyph == 0) {
            // Glyph 0 is "missing": a constant mapping to it covers nothing, consecutive
            // glyphs start with it only at the first code point.
            if (one_glyph || first == last) continue;
            // Format 12 group 0x20..0x7E starting at glyph 0 becomes 0x21..0x7E.
            ++first;
        }
        // Runs stay unsorted and unmerged here; CharacterMap::read does both.
        runs.emplace_back(static_cast<char32_t>(first), static_cast<char32_t>(last));
    }
    return runs;
}

std::optional<std::vector<CodeRange>> read_subtable(FontBytes table, std::size_t at) {
    auto format = u16(table, at);
    if (!format) return std::nullopt;
    switch (*format) {
    case 4:
        return read_segment_map(table, at);
    case 12:
        return read_group_map(table, at, false);
    case 13:
        return read_group_map(table, at, true);
    default:
        return std::nullopt;
    }
}

// The Unicode subtables by preference: the full repertoire before the Basic Multilingual Plane.
int unicode_preference(std::uint32_t platform, std::uint32_t encoding) {
    // 2 for 3/10, 0/4 and 0/6, taken as full repertoire; 1 for the Basic Multilingual Plane ones;
    // 0 for any other, which read never takes.
    if ((platform == 3 && encoding == 10) || (platform == 0 && (encoding == 4 || encoding == 6))) return 2;
    if ((platform == 3 && encoding == 1) || (platform == 0 && encoding <= 3)) return 1;
    return 0;
}

}  // namespace

bool is_font_collection(FontBytes file) { return u32(file, 0) == COLLECTION_TAG; }

std::optional<std::size_t> font_face_offset(FontBytes file, int index) {
    if (index < 0) return std::nullopt;
    if (!is_font_collection(file)) {
        if (index != 0 || file.size() < OFFSET_TABLE_SIZE) return std::nullopt;
        return 0;
    }
    auto faces = u32(file, 8);
    // The face count is capped, which also bounds the search in collection_face_index.
    if (!faces || static_cast<std::uint32_t>(index) >= std::min(*faces, MAX_COLLECTION_FACES)) return std::nullopt;
    auto offset = u32(file, 12 + 4 * static_cast<std::size_t>(index));
    // The face must leave room for its 12-byte offset table.
    if (!offset || *offset > file.size() || file.size() - *offset < OFFSET_TABLE_SIZE) return std::nullopt;
    return *offset;
}

std::optional<std::size_t> face_header_size(FontBytes face_start) {
    auto tables = u16(face_start, 4);
    if (!tables) return std::nullopt;
    // With 20 tables: 12 + 16 * 20 = 332 bytes.
    return OFFSET_TABLE_SIZE + TABLE_RECORD_SIZE * *tables;
}

std::optional<FontBytes> find_font_table(FontBytes file, std::uint32_t tag, std::size_t face_offset) {
    if (face_offset > file.size()) return std::nullopt;
    auto tables = u16(file, face_offset + 4);
    if (!tables) return std::nullopt;
    for (std::size_t i = 0; i < *tables; ++i) {
        const std::size_t record = face_offset + OFFSET_TABLE_SIZE + TABLE_RECORD_SIZE * i;
        auto record_tag = u32(file, record);
        auto offset = u32(file, record + 8);
        auto length = u32(file, record + 12);
        // A truncated directory ends the search with none instead of skipping the record.
        if (!record_tag || !offset || !length) return std::nullopt;
        if (*record_tag != tag) continue;
        if (*offset > file.size() || file.size() - *offset < *length) return std::nullopt;
        // The first record with the tag wins, and only when its table lies wholly in the bytes.
        return file.subspan(*offset, *length);
    }
    return std::nullopt;
}

bool has_outline_tables(FontBytes file, std::size_t face_offset) {
    auto has = [&](const char (&name)[5]) { return find_font_table(file, font_tag(name), face_offset).has_value(); };
    return has("cmap") && has("head") && has("hhea") && has("hmtx") && has("maxp") &&
           ((has("glyf") && has("loca")) || has("CFF "));
}

std::optional<int> collection_face_index(FontBytes collection, FontBytes face_header) {
    auto header_size = face_header_size(face_header);
    if (!is_font_collection(collection) || !header_size || face_header.size() < *header_size) return std::nullopt;
    const FontBytes wanted = face_header.first(*header_size);
    // Ends when font_face_offset gives none, so after at most MAX_COLLECTION_FACES tries.
    for (int index = 0;; ++index) {
        auto offset = font_face_offset(collection, index);
        if (!offset) return std::nullopt;
        // font_face_offset keeps the offset within the bytes, so this subtraction cannot wrap.
        if (collection.size() - *offset >= wanted.size() &&
            std::ranges::equal(collection.subspan(*offset, wanted.size()), wanted)) {
            return index;
        }
    }
}

std::optional<CharacterMap> CharacterMap::read(FontBytes table) {
    auto count = u16(table, 2);
    if (!count) return std::nullopt;
    // The readable Unicode subtable of the highest preference; the first of equals.
    std::optional<std::vector<CodeRange>> best;
    int best_preference = 0;
    for (std::size_t i = 0; i < *count; ++i) {
        // Records start after the 4-byte header, 8 bytes each: platform, encoding, offset.
        const std::size_t record = 4 + 8 * i;
        auto platform = u16(table, record);
        auto encoding = u16(table, record + 2);
        auto offset = u32(table, record + 4);
        // A truncated record list stops the scan but keeps the best subtable found so far.
        if (!platform || !encoding || !offset) break;
        const int preference = unicode_preference(*platform, *encoding);
        // Strictly greater, so the first of equal preference wins and preference 0 is never read;
        // a failed subtable leaves a later equal one its turn.
        if (preference <= best_preference) continue;
        if (auto runs = read_subtable(table, *offset)) {
            best = std::move(runs);
            best_preference = preference;
        }
    }
    if (!best) return std::nullopt;
    std::ranges::sort(*best);
    CharacterMap map;
    for (const auto& [first, last] : *best) {
        // Overlapping or adjacent runs join: (0x20, 0x7E) and (0x7F, 0xFF) become (0x20, 0xFF).
        if (!map.runs_.empty() && first <= map.runs_.back().last + 1) {
            map.runs_.back().last = std::max(map.runs_.back().last, last);
        } else {
            map.runs_.push_back({first, last});
        }
    }
    return map;
}

bool CharacterMap::covers(char32_t c) const {
    // The run before the first one starting after c is the only candidate: for runs 0x20..0x7E and
    // 0xA0..0xFF, c 0x80 lands in the first, past its end, so false.
    auto after = std::ranges::upper_bound(runs_, c, {}, &Run::first);
    return after != runs_.begin() && c <= std::prev(after)->last;
}

}  // namespace tovenik::bridge
