/*
 * Checks the font readers on tables built byte by byte and on two fonts installed on the build
 * machine. Writer packs big-endian integers. format4 and group_map build character-map subtables,
 * and cmap_table puts them behind a header whose offsets count from the table's start.
 * font_with_tables writes a table directory whose offsets count from the start of the whole file.
 * CharacterMap::read is judged only by which candidate code points it reports as covered,
 * including refused tables and every truncation of a good one. find_font_table, font_face_offset
 * and collection_face_index are checked on a single face, a two-face collection and the installed
 * collection.
 */
#include "bridge/font_files.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tovenik::bridge::CharacterMap;
using tovenik::bridge::collection_face_index;
using tovenik::bridge::find_font_table;
using tovenik::bridge::font_face_offset;
using tovenik::bridge::font_tag;
using tovenik::bridge::FontBytes;

// The build machine's fonts: the window's embedded face, and a font collection with CJK
// characters (both packages come with scripts/setup).
constexpr const char* DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* WQY_COLLECTION = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

std::vector<std::byte> read_font_file(const std::string& unix_path) {
#ifdef _WIN32
    const std::filesystem::path path = "Z:" + unix_path;  // Wine's drive for the Unix root
#else
    const std::filesystem::path path = unix_path;
#endif
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file leaves the vector empty and records a non-fatal failure; the
    // ASSERTs on what is parsed from it then end the test.
    std::vector<char> chars{std::istreambuf_iterator<char>(in), {}};
    EXPECT_FALSE(chars.empty()) << unix_path << " is missing: run scripts/setup";
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

// Big-endian font data built piece by piece.
struct Writer {
    std::vector<std::byte> bytes;
    Writer& u16(std::uint32_t v) { return put(v, 2); }
    Writer& u32(std::uint32_t v) { return put(v, 4); }
    Writer& put(std::uint32_t v, int width) {
        // The highest byte goes first: u16(0x1234) pushes 0x12 then 0x34, and any bits above the
        // width are dropped.
        for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<std::byte>(v >> (8 * i) & 0xFF));
        return *this;
    }
    Writer& append(const std::vector<std::byte>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};

struct Segment {
    std::uint16_t start, end;
    std::uint16_t delta = 0;
    std::vector<std::uint16_t> glyphs = {};  // when set, the glyphs of the segment's code points
};

// A format 4 subtable; the closing U+FFFF segment is added.
std::vector<std::byte> format4(std::vector<Segment> segments) {
    // Delta 1 sends U+FFFF to glyph (0xFFFF + 1) mod 0x10000 = 0, so the closing segment covers
    // nothing.
    segments.push_back({0xFFFF, 0xFFFF, 1});
    const std::size_t n = segments.size();
    Writer w;
    // Format, length and language come first, then the segment count doubled; the length and the
    // three search fields are left at 0.
    w.u16(4).u16(0).u16(0).u16(static_cast<std::uint32_t>(2 * n)).u16(0).u16(0).u16(0);
    for (const Segment& s : segments) w.u16(s.end);
    // The reserved pad between the end codes and the start codes.
    w.u16(0);
    for (const Segment& s : segments) w.u16(s.start);
    for (const Segment& s : segments) w.u16(s.delta);
    std::size_t array_used = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // From this entry to its first glyph in the array after the offsets.
        w.u16(segments[i].glyphs.empty() ? 0 : static_cast<std::uint32_t>(2 * (n - i) + 2 * array_used));
        array_used += segments[i].glyphs.size();
    }
    for (const Segment& s : segments) {
        for (std::uint16_t g : s.glyphs) w.u16(g);
    }
    return w.bytes;
}

struct Group {
    std::uint32_t first, last, glyph;
};
std::vector<std::byte> group_map(int format, const std::vector<Group>& groups, std::uint32_t stated_count = 0) {
    Writer w;
    w.u16(static_cast<std::uint32_t>(format)).u16(0).u32(0).u32(0);
    // A nonzero stated_count replaces the real group count, so a table can claim more groups than
    // its bytes hold; each group takes 12 bytes.
    w.u32(stated_count != 0 ? stated_count : static_cast<std::uint32_t>(groups.size()));
    for (const Group& g : groups) w.u32(g.first).u32(g.last).u32(g.glyph);
    return w.bytes;
}

struct Subtable {
    std::uint16_t platform, encoding;
    std::vector<std::byte> data;
};
std::vector<std::byte> cmap_table(const std::vector<Subtable>& subtables) {
    Writer w;
    w.u16(0).u16(static_cast<std::uint32_t>(subtables.size()));
    // The 4-byte header and one 8-byte record per subtable come first. With two subtables, the
    // first starts at 20 and the second starts the first's size further on.
    std::uint32_t offset = 4 + 8 * static_cast<std::uint32_t>(subtables.size());
    for (const Subtable& s : subtables) {
        w.u16(s.platform).u16(s.encoding).u32(offset);
        offset += static_cast<std::uint32_t>(s.data.size());
    }
    for (const Subtable& s : subtables) w.append(s.data);
    return w.bytes;
}

// The candidates keep their order, so each expected list is written in that order.
std::vector<char32_t> covered(const CharacterMap& map, const std::vector<char32_t>& candidates) {
    std::vector<char32_t> out;
    for (char32_t c : candidates) {
        if (map.covers(c)) out.push_back(c);
    }
    return out;
}

TEST(CharacterMap, ReadsTheUnicodeMappingsAndLeavesGlyphZeroOut) {
    struct Case {
        const char* name;
        std::vector<Subtable> subtables;
        std::vector<char32_t> candidates;
        std::vector<char32_t> expected;
    };
    // In the first case delta 0xFC00 sends U+0400 to (0x400 + 0xFC00) mod 0x10000 = 0 and U+0401
    // to glyph 1. In the third, the later segment counts only from U+0043, after the earlier one
    // ends, up to U+0050. In the format 12 case, the group starting at glyph 0 covers only U+4E01,
    // and the open-ended group stops at U+10FFFF. A format 13 group with glyph 0 covers none of
    // its range.
    const std::vector<Case> cases{
        {"format 4 by delta; U+0400 lands on glyph 0",
         {{3, 1, format4({{0x41, 0x43}, {0x400, 0x402, 0x10000 - 0x400}})}},
         {0x40, 0x41, 0x43, 0x44, 0x3FF, 0x400, 0x401, 0x402, 0xFFFF},
         {0x41, 0x43, 0x401, 0x402}},
        {"format 4 through the glyph array",
         {{0, 3, format4({{0x3041, 0x3043, 0, {5, 0, 7}}})}},
         {0x3040, 0x3041, 0x3042, 0x3043, 0x3044},
         {0x3041, 0x3043}},
        {"format 4 segments reaching back are cut",
         {{3, 1, format4({{0x41, 0x42}, {0x30, 0x50}})}},
         {0x30, 0x41, 0x42, 0x43, 0x50, 0x51},
         {0x41, 0x42, 0x43, 0x50}},
        {"format 12 over all planes, clipped at U+10FFFF",
         {{3, 10, group_map(12, {{0x1F600, 0x1F602, 10}, {0x4E00, 0x4E01, 0}, {0x10FFF0, 0xFFFFFFFF, 3}})}},
         {0x1F5FF, 0x1F600, 0x1F602, 0x1F603, 0x4E00, 0x4E01, 0x10FFFF, 0x110000},
         {0x1F600, 0x1F602, 0x4E01, 0x10FFFF}},
        {"format 13: one glyph for a group, none for glyph 0",
         {{0, 6, group_map(13, {{0x20, 0x7E, 0}, {0xE000, 0xE0FF, 3}})}},
         {0x41, 0xE000, 0xE0FF},
         {0xE000, 0xE0FF}},
        {"the full repertoire wins over the BMP table, in either order",
         {{3, 1, format4({{0x41, 0x41}})}, {3, 10, group_map(12, {{0x42, 0x42, 1}})}},
         {0x41, 0x42},
         {0x42}},
        {"the full repertoire wins over the BMP table, in either order",
         {{3, 10, group_map(12, {{0x42, 0x42, 1}})}, {3, 1, format4({{0x41, 0x41}})}},
         {0x41, 0x42},
         {0x42}},
        {"an unreadable full table leaves the BMP one",
         {{3, 1, format4({{0x41, 0x41}})}, {3, 10, group_map(12, {{0x42, 0x42, 1}}, 1000)}},
         {0x41, 0x42},
         {0x41}},
    };
    // The encoding 10 table answers whichever record comes first; the encoding 1 table answers
    // only when the other is refused, as with the stated count of 1000 groups.
    for (const Case& c : cases) {
        auto map = CharacterMap::read(cmap_table(c.subtables));
        ASSERT_TRUE(map) << c.name;
        EXPECT_EQ(covered(*map, c.candidates), c.expected) << c.name;
    }
}

TEST(CharacterMap, RefusesTablesWithoutAReadableUnicodeMapping) {
    // 0x20000000 groups of 12 bytes come to 0x180000000, beyond what 32 bits hold. The last case
    // has a single record whose offset 0xFFFFFFF0 lies near the top of the 32-bit range.
    const std::vector<std::pair<const char*, std::vector<std::byte>>> cases{
        {"empty", {}},
        {"a symbol font's mapping only", cmap_table({{3, 0, format4({{0xF020, 0xF0FF}})}})},
        {"an unknown format", cmap_table({{3, 1, Writer{}.u16(6).u16(10).u16(0).u16(0).u16(0).bytes}})},
        {"more groups than bytes", cmap_table({{3, 10, group_map(12, {{0x41, 0x41, 1}}, 0x20000000)}})},
        {"a subtable past the end", Writer{}.u16(0).u16(1).u16(3).u16(1).u32(0xFFFFFFF0).bytes},
    };
    for (const auto& [name, table] : cases) EXPECT_FALSE(CharacterMap::read(table)) << name;

    // Every cut of a good table reads safely (the sanitizers watch) and never claims more.
    const auto good = cmap_table({{3, 1, format4({{0x3041, 0x3043, 0, {5, 0, 7}}, {0x41, 0x5A}})}});
    // Each prefix shorter than the whole table may be refused or read. U+3042 maps to glyph 0 even
    // in the full table, so no prefix may report it.
    for (std::size_t length = 0; length < good.size(); ++length) {
        auto map = CharacterMap::read(FontBytes(good).first(length));
        if (map) {
            EXPECT_FALSE(map->covers(0x3042)) << length;
        }
    }
}

// A font file with the given tables (tag and content), its directory at `at` within the file.
std::vector<std::byte> font_with_tables(const std::vector<std::pair<const char*, std::size_t>>& tables,
                                        std::uint32_t base = 0) {
    Writer w;
    // Version 0x00010000, the table count and three zero search fields make the 12-byte header;
    // each directory record then takes 16 bytes.
    w.u32(0x00010000).u16(static_cast<std::uint32_t>(tables.size())).u16(0).u16(0).u16(0);
    // Offsets are absolute within the file that holds this face, so base must be where the face
    // itself will start.
    std::uint32_t offset = base + 12 + 16 * static_cast<std::uint32_t>(tables.size());
    for (const auto& [name, length] : tables) {
        char tag[5] = {};
        std::memcpy(tag, name, 4);
        w.u32(font_tag(tag)).u32(0).u32(offset).u32(static_cast<std::uint32_t>(length));
        offset += static_cast<std::uint32_t>(length);
    }
    // Each table's content is filled with 0x5A bytes.
    for (const auto& table : tables) w.bytes.resize(w.bytes.size() + table.second, std::byte{0x5A});
    return w.bytes;
}

TEST(FontFiles, FindTablesAndFacesWithinTheBytes) {
    const auto font = font_with_tables({{"head", 54}, {"cmap", 20}});
    auto cmap = find_font_table(font, font_tag("cmap"));
    ASSERT_TRUE(cmap);
    // The cmap starts after the 12-byte header, two 16-byte records and the 54-byte head table,
    // which puts it at byte 98.
    EXPECT_EQ(cmap->data(), font.data() + 12 + 32 + 54);
    EXPECT_EQ(cmap->size(), 20u);
    EXPECT_FALSE(find_font_table(font, font_tag("glyf")));
    // One byte short, the cmap would end past the data, so it is not found.
    EXPECT_FALSE(find_font_table(FontBytes(font).first(font.size() - 1), font_tag("cmap"))) << "table cut short";
    // The third argument is where the directory starts; one past the end finds nothing.
    EXPECT_FALSE(find_font_table(font, font_tag("cmap"), font.size() + 1));
    EXPECT_FALSE(tovenik::bridge::has_outline_tables(font, 0));
    EXPECT_FALSE(tovenik::bridge::is_font_collection(font));
    EXPECT_EQ(font_face_offset(font, 0), 0u);
    // A single face has only face 0, at offset 0.
    EXPECT_FALSE(font_face_offset(font, 1));

    // A collection of two faces with different directories, and one face offset out of range.
    const std::uint32_t first_at = 12 + 4 * 3;
    const auto face_a = font_with_tables({{"cmap", 8}}, first_at);
    const std::uint32_t second_at = first_at + static_cast<std::uint32_t>(face_a.size());
    const auto face_b = font_with_tables({{"cmap", 8}, {"name", 8}}, second_at);
    Writer collection;
    // The third offset points far past the data, so face 2 has no offset even though the header
    // counts three faces.
    collection.u32(font_tag("ttcf")).u16(1).u16(0).u32(3).u32(first_at).u32(second_at).u32(0xFFFFFF00);
    collection.append(face_a).append(face_b);
    const auto& ttc = collection.bytes;
    EXPECT_TRUE(tovenik::bridge::is_font_collection(ttc));
    EXPECT_EQ(font_face_offset(ttc, 1), second_at);
    EXPECT_FALSE(font_face_offset(ttc, 2));
    EXPECT_FALSE(font_face_offset(ttc, -1));
    // A face's bytes are matched against the collection's directories, so each face is found by
    // its own table offsets.
    EXPECT_EQ(collection_face_index(ttc, face_b), 1);
    EXPECT_EQ(collection_face_index(ttc, face_a), 0);
    auto other = face_b;
    // Byte 39 lies in the second directory record, which starts at byte 28; plus 8 reaches its
    // offset field, and plus 3 reaches that field's lowest byte.
    other[12 + 16 + 8 + 3] = std::byte{0x77};  // another offset of its second table
    EXPECT_FALSE(collection_face_index(ttc, other));
    // The 12-byte header alone, with no directory records, matches no face.
    EXPECT_FALSE(collection_face_index(ttc, FontBytes(face_b).first(12)));
    EXPECT_FALSE(collection_face_index(face_a, face_a)) << "not a collection";
}

TEST(FontFiles, ReadTheEmbeddedFaceAndASystemCollection) {
    const auto dejavu = read_font_file(DEJAVU_SANS);
    ASSERT_TRUE(tovenik::bridge::has_outline_tables(dejavu, 0));
    auto dejavu_cmap = find_font_table(dejavu, font_tag("cmap"));
    ASSERT_TRUE(dejavu_cmap);
    auto dejavu_map = CharacterMap::read(*dejavu_cmap);
    ASSERT_TRUE(dejavu_map);
    // Cyrillic, Greek, the window's symbols and U+FFFD; no CJK, nothing unassigned or private.
    EXPECT_EQ(covered(*dejavu_map, {U'\u0416', U'\u03BB', U'\u25CF', U'\u2026', U'\uFFFD', U'\u7D4C', U'\u30D7',
                                    U'\u0378', U'\U0010FFFD'}),
              (std::vector<char32_t>{U'\u0416', U'\u03BB', U'\u25CF', U'\u2026', U'\uFFFD'}));

    const auto wqy = read_font_file(WQY_COLLECTION);
    ASSERT_TRUE(tovenik::bridge::is_font_collection(wqy));
    // Faces 0 and 1 of the installed collection.
    for (int face = 0; face < 2; ++face) {
        SCOPED_TRACE(face);
        auto offset = font_face_offset(wqy, face);
        ASSERT_TRUE(offset);
        EXPECT_TRUE(tovenik::bridge::has_outline_tables(wqy, *offset));
        // What the system hands over for one face starts with its directory.
        EXPECT_EQ(collection_face_index(wqy, FontBytes(wqy).subspan(*offset)), face);
        // The cmap is looked up in the directory at this face's offset, not in the first face's
        // directory.
        auto map = CharacterMap::read(*find_font_table(wqy, font_tag("cmap"), *offset));
        ASSERT_TRUE(map);
        EXPECT_EQ(covered(*map, {U'\u7D4C', U'\u30D7', U'\u0378', U'\U0010FFFD'}), (std::vector<char32_t>{U'\u7D4C', U'\u30D7'}));
    }
}

}  // namespace
