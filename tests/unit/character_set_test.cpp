/*
 * Tests the code-point set that the status window uses to know which glyphs its font needs. Text
 * goes in through collect_text_characters, or through collect_status_characters for a whole
 * snapshot and message, and lands in a CodePointSet. glyph_ranges then turns that set into the
 * zero-ended list of ranges. The cases cover what counts as a character to draw: ASCII is skipped,
 * invalid UTF-8 becomes U+FFFD and C1 controls are dropped. They also check that collecting stops
 * at a limit and that the ASCII fast path misses no letter.
 */
#include "bridge/character_set.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/text.hpp"

namespace {

using tovenik::bridge::CodePointSet;
using tovenik::bridge::collect_status_characters;
using tovenik::bridge::collect_text_characters;
using tovenik::bridge::glyph_ranges;
using tovenik::bridge::JobRecord;
using tovenik::bridge::Snapshot;

// One past the largest code point U+10FFFF, so a set can never hold this many and collecting never
// stops early.
constexpr std::size_t NO_LIMIT = 0x110000;

std::vector<char32_t> characters_of(std::string_view text, std::size_t limit = NO_LIMIT) {
    CodePointSet set;
    collect_text_characters(text, set, limit);
    return set.code_points();
}

TEST(CodePointSet, KeepsEachCodePointOnceAcrossAllPlanes) {
    CodePointSet set;
    // insert reports whether the point was new, so the repeat gives false and the size stays at
    // three.
    EXPECT_TRUE(set.insert(U'\u0416'));
    EXPECT_FALSE(set.insert(U'\u0416'));
    EXPECT_TRUE(set.insert(U'\U0010FFFF'));
    EXPECT_TRUE(set.insert(0));
    // Code points past U+10FFFF are refused, not stored.
    EXPECT_FALSE(set.insert(0x110000));
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(U'\U0010FFFF'));
    EXPECT_FALSE(set.contains(0x110000));
    // code_points comes out in ascending order, whatever order the points went in.
    EXPECT_EQ(set.code_points(), (std::vector<char32_t>{0, U'\u0416', U'\U0010FFFF'}));

    CodePointSet other;
    // The range is inclusive: U+0414..U+0417 is four points, three of them new to set, so merging
    // them gives the 3 + 3 = 6 checked below.
    other.insert_range(U'\u0414', U'\u0417');
    EXPECT_FALSE(set.includes(other));
    // Every set includes the empty set.
    EXPECT_TRUE(other.includes(CodePointSet{}));
    set.insert_all(other);
    EXPECT_EQ(set.size(), 6u);
    EXPECT_TRUE(set.includes(other));
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set, CodePointSet{});
}

TEST(CollectTextCharacters, TakesEveryCharacterBeyondAsciiAsTheWindowDrawsIt) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<char32_t> expected;
    };
    const std::vector<Case> cases{
        {"ASCII only: always drawn", "alpha-42 \t\n~", {}},
        {"Cyrillic and Greek", "\xD0\x9F\xD1\x80\xD0\xB8-\xCE\x95\xCE\xBB", {U'\u0395', U'\u03BB', U'\u041F', U'\u0438', U'\u0440'}},
        {"CJK and a character beyond U+FFFF", "\xE7\xB5\x8C\xF4\x8F\xBF\xBD", {U'\u7D4C', U'\U0010FFFD'}},
        {"invalid UTF-8 is drawn as U+FFFD", "a\xFF" "b\xE7\xB5", {U'\uFFFD'}},
        {"C1 control characters are no glyphs", "\xC2\x85\xC2\x9F\xC2\xA0", {U'\u00A0'}},
        // The ASCII skip reads eight bytes at a time: a letter just after, inside and at
        // the end of such a word.
        {"after eight ASCII bytes", "12345678\xC3\xA9", {U'\u00E9'}},
        {"inside a word of eight", "1234\xC3\xA9" "5678901", {U'\u00E9'}},
        {"at the very end", std::string(1000, 'x') + "\xC3\xA9", {U'\u00E9'}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(characters_of(c.text), c.expected) << c.name;
    }
}

TEST(CollectTextCharacters, StopsAtTheLimit) {
    // Four distinct letters, a limit of two: the first two in the text.
    EXPECT_EQ(characters_of("\xD0\x91\xD0\x90\xD0\x92\xD0\x93", 2), (std::vector<char32_t>{U'\u0410', U'\u0411'}));
    // A letter already in a full set costs nothing and changes nothing.
    CodePointSet set;
    set.insert(U'\u0410');
    // The set is already at the limit of one: U+0410 is a repeat and is skipped, U+0411 would be
    // new and is not taken.
    collect_text_characters("\xD0\x90\xD0\x91", set, 1);
    EXPECT_EQ(set.code_points(), std::vector<char32_t>{U'\u0410'});
}

TEST(CollectTextCharacters, FindsTheOneLetterAtTheEndOfAVeryLongText) {
    // Sixteen mebibytes of ASCII before the only letter, so the skip has to run to the very end of
    // the text.
    std::string text(16 << 20, 'n');
    text += "\xE3\x83\x97";  // プ
    EXPECT_EQ(characters_of(text), std::vector<char32_t>{U'\u30D7'});
}

TEST(CollectStatusCharacters, ReadsEveryTextOfTheSnapshotAndTheMessage) {
    // Each text holds a letter of its own: every one must be found.
    using Put = std::function<void(Snapshot&, std::optional<std::string>&, std::string)>;
    // Builds a setter that puts the text into one JobRecord field of a fresh job, so each job
    // field is checked on its own.
    auto job_with = [](std::string JobRecord::*member) -> Put {
        return [member](Snapshot& s, std::optional<std::string>&, std::string t) {
            JobRecord job;
            job.*member = std::move(t);
            s.jobs.push_back(std::move(job));
        };
    };
    const std::vector<std::pair<const char*, Put>> fields{
        {"queue name", [](Snapshot& s, std::optional<std::string>&, std::string t) { s.queues.push_back({t, true, "idle"}); }},
        {"queue state", [](Snapshot& s, std::optional<std::string>&, std::string t) { s.queues.push_back({"q", false, t}); }},
        {"intent_id", job_with(&JobRecord::intent_id)},
        {"job state", job_with(&JobRecord::state)},
        {"printer", job_with(&JobRecord::printer)},
        {"os_job_id", job_with(&JobRecord::os_job_id)},
        {"error_code", job_with(&JobRecord::error_code)},
        {"warning", [](Snapshot& s, std::optional<std::string>&, std::string t) { s.warning = t; }},
        {"message", [](Snapshot&, std::optional<std::string>& m, std::string t) { m = t; }},
        {"host path", [](Snapshot& s, std::optional<std::string>&, std::string t) { s.host_path = tovenik::utf8_to_path(t); }},
    };
    Snapshot snapshot;
    std::optional<std::string> message;
    std::vector<char32_t> expected;
    // Each field gets the next letter from U+0430 up; the letters rise in field order, so the
    // sorted result must equal the insertion order.
    char32_t letter = U'\u0430';
    for (const auto& [name, put] : fields) {
        std::string text = "x-";
        tovenik::append_utf8(text, letter);
        put(snapshot, message, text);
        expected.push_back(letter++);
    }
    CodePointSet set;
    collect_status_characters(snapshot, message, set, NO_LIMIT);
    EXPECT_EQ(set.code_points(), expected);
}

TEST(GlyphRanges, ArePairsOfRunsEndedByZero) {
    CodePointSet set;
    // An empty set still gives the terminating zero.
    EXPECT_EQ(glyph_ranges(set), std::vector<std::uint32_t>{0});
    set.insert(0);  // would end the list early: left out
    set.insert_range(U'A', U'C');
    set.insert(U'E');
    set.insert(U'\U0010FFFD');
    // A..C is one run and gives one start-end pair; the single points E and U+10FFFD each give a
    // pair with equal ends.
    EXPECT_EQ(glyph_ranges(set), (std::vector<std::uint32_t>{'A', 'C', 'E', 'E', 0x10FFFD, 0x10FFFD, 0}));
}

}  // namespace
