// Line breaking of the window's texts, done once and kept: where lines end, what a changing
// ending lays out again, which lines a frame draws, and which kept layouts survive a new
// snapshot, a new width or a new font.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bridge/status_app.hpp"
#include "bridge/text_layout.hpp"
#include "support/text_samples.hpp"

namespace {

using tovenik::testing::repeat;
using namespace tovenik::bridge;

// Every character 1 wide, unless given otherwise.
class FakeAdvances final : public Advances {
public:
    FakeAdvances(std::map<char32_t, float> widths = {}) : widths_(std::move(widths)) {}
    float advance(char32_t c) const override {
        auto found = widths_.find(c);
        return found == widths_.end() ? 1.0f : found->second;
    }
    // Changes a width after layouts were made, to stand for fonts that now measure differently.
    void set(char32_t c, float width) { widths_[c] = width; }

private:
    std::map<char32_t, float> widths_;
};

const std::string ZERO_WIDTH_SPACE = "\xE2\x80\x8B";  // U+200B

// Joins the pieces into one string and cuts it at each line's byte range. line_bytes is given the
// total size, which bounds the last line.
std::vector<std::string> lines_of(const TextPieces& text, const TextLayout& layout) {
    std::string whole;
    for (std::string_view piece : text.pieces()) whole += piece;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < layout.line_count(); ++i) {
        auto [begin, end] = layout.line_bytes(i, text.size());
        lines.push_back(whole.substr(begin, end - begin));
    }
    return lines;
}

// wrap is the line width, with nullopt meaning no wrapping. width is the widest line's measured
// width, excluding trailing blanks.
struct BreakCase {
    const char* name;
    std::string text;
    std::optional<double> wrap;
    std::vector<std::string> lines;
    double width;
};

class LineBreaking : public ::testing::TestWithParam<BreakCase> {};

// 'W' is 3 wide and U+200B takes no room; every other character is 1 wide.
TEST_P(LineBreaking, EndsLinesWhereTheNextWordWouldPassTheWidth) {
    const BreakCase& c = GetParam();
    const FakeAdvances advances({{U'W', 3.0f}, {U'\u200B', 0.0f}});
    const TextPieces text{c.text};
    const TextLayout layout = lay_out_text(text, advances, c.wrap);
    EXPECT_EQ(lines_of(text, layout), c.lines);
    EXPECT_EQ(layout.width, c.width);
}

// In "after_blanks", "aaa bbb" measures exactly 7 and the blank after it stays on that line
// uncounted, so "ccc" starts the next line. In "character_wider_than_the_line_stands_alone", each
// 3-wide 'W' exceeds the limit of 2 and is still placed alone, which makes the width 3. The limit
// cases give MAX_LINE_CHARS characters on the first line and the rest after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineBreaking,
    ::testing::Values(
        BreakCase{"empty", "", 5.0, {""}, 0},
        BreakCase{"fits", "aaa bbb", 7.0, {"aaa bbb"}, 7},
        BreakCase{"after_blanks", "aaa bbb ccc", 7.0, {"aaa bbb ", "ccc"}, 7},
        BreakCase{"several_blanks_stay_at_the_line_end", "aa   bb", 4.0, {"aa   ", "bb"}, 2},
        BreakCase{"long_word_cut", "abcdefghij", 4.0, {"abcd", "efgh", "ij"}, 4},
        BreakCase{"long_word_starts_a_line_first", "a bcdefgh", 4.0, {"a ", "bcde", "fgh"}, 4},
        BreakCase{"after_punctuation", "one,two", 5.0, {"one,", "two"}, 4},
        BreakCase{"leading_blanks_of_a_paragraph_stay", "  ab cd", 4.0, {"  ab ", "cd"}, 4},
        BreakCase{"line_feeds", "ab\n\ncd", std::nullopt, {"ab\n", "\n", "cd"}, 2},
        BreakCase{"text_ends_with_a_line_feed", "ab\n", std::nullopt, {"ab\n", ""}, 2},
        BreakCase{"carriage_return_takes_no_room", "ab\r\ncd\re", 3.0, {"ab\r\n", "cd\re"}, 3},
        BreakCase{"trailing_blanks_not_counted", "ab   ", std::nullopt, {"ab   "}, 2},
        BreakCase{"character_wider_than_the_line_stands_alone", "WWa", 2.0, {"W", "W", "a"}, 3},
        BreakCase{"no_wrap_one_line", "a very long line", std::nullopt, {"a very long line"}, 16},
        BreakCase{"invalid_utf8_is_one_character", "\xFF" "ab", 2.0, {"\xFF" "a", "b"}, 2},
        BreakCase{"multibyte_characters", "\xC3\xA9\xC3\xA9\xC3\xA9", 2.0, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}, 2},
        // Characters that take no room must not make one line of any length.
        BreakCase{"zero_width_characters_end_a_line_at_the_limit", repeat(ZERO_WIDTH_SPACE, MAX_LINE_CHARS + 5), 10.0,
                  {repeat(ZERO_WIDTH_SPACE, MAX_LINE_CHARS), repeat(ZERO_WIDTH_SPACE, 5)}, 0},
        BreakCase{"blanks_end_a_line_at_the_limit", repeat(" ", MAX_LINE_CHARS + 1), 10.0,
                  {repeat(" ", MAX_LINE_CHARS), " "}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines run across pieces, so "ab" and "cd ef" give the line "abcd ". The split "\xC3" and "\xA9"
// are decoded separately as two invalid characters, each U+FFFD. layout.advances lists each
// distinct character once, sorted by code point, with the width it was measured at.
TEST(LineBreaking, LinesRunAcrossPiecesAndSequencesDoNot) {
    const FakeAdvances advances;
    const TextPieces text{"ab", "cd ef", "\xC3", "\xA9"};  // é split over two pieces: two characters
    const TextLayout layout = lay_out_kept_text(text, advances, 4.0, text.size());
    EXPECT_EQ(lines_of(text, layout), (std::vector<std::string>{"abcd ", "ef\xC3\xA9"}));
    EXPECT_EQ(layout.advances, (std::vector<std::pair<char32_t, float>>{
                                   {U' ', 1.0f}, {U'a', 1.0f}, {U'b', 1.0f}, {U'c', 1.0f},
                                   {U'd', 1.0f}, {U'e', 1.0f}, {U'f', 1.0f}, {U'\uFFFD', 1.0f}}));
}

// Ten million 1-wide bytes at width 500 give exactly 20,000 lines, and the last one covers bytes
// 9,999,500 to 10,000,000.
TEST(LineBreaking, ManyMegabytesWithoutABreakMakeLinesOfTheWidth) {
    const FakeAdvances advances;
    const std::string name(10'000'000, 'x');
    const TextLayout layout = lay_out_text(TextPieces{name}, advances, 500.0);
    ASSERT_EQ(layout.line_count(), 20'000u);
    EXPECT_EQ(layout.line_bytes(19'999, name.size()), (std::pair<std::size_t, std::size_t>{9'999'500, 10'000'000}));
    EXPECT_EQ(layout.width, 500);
}

// An ending laid out again after the settled lines gives what laying out the whole text
// gives, whatever the width and the endings.
TEST(LayOutEnding, EqualsLayingOutTheWholeText) {
    // Widths from 1, where every 'W' stands alone, to 1000, where nothing wraps. The endings
    // include an empty one and "a.b c", which adds punctuation and a blank as break points.
    const FakeAdvances advances({{U'W', 3.0f}});
    const std::string printer = "Label printer on the second floor, WWW room";
    const std::vector<std::string> endings{"just now", "5m ago", "23h ago", "123d ago", "", "a.b c"};
    for (double wrap : {1.0, 3.0, 5.0, 8.0, 13.0, 40.0, 1000.0}) {
        for (const std::string& first : endings) {
            for (const std::string& second : endings) {
                SCOPED_TRACE(std::to_string(wrap) + " '" + first + "' then '" + second + "'");
                const TextPieces stable{printer, " \xC2\xB7 OS job ", "17", " \xC2\xB7 "};
                TextPieces before = stable, after = stable;
                before.append(first);
                after.append(second);
                // The last argument marks where the stable pieces end, so lay_out_ending lays out
                // again only what follows them.
                TextLayout layout = lay_out_kept_text(before, advances, wrap, stable.size());
                lay_out_ending(layout, after, advances, wrap);
                const TextLayout whole = lay_out_kept_text(after, advances, wrap, stable.size());
                EXPECT_EQ(layout.line_starts, whole.line_starts);
                EXPECT_EQ(layout.width, whole.width);
                EXPECT_EQ(layout.settled_lines, whole.settled_lines);
            }
        }
    }
}

// measures_alike checks only the characters recorded in the layout. A new width for 'z', which the
// text lacks, leaves the layout usable, while a new width for the euro sign, which the text has,
// does not.
TEST(MeasuresAlike, OnlyTheCharactersOfTheTextCount) {
    FakeAdvances advances;
    const TextPieces text{"abc \xE2\x82\xAC"};
    const TextLayout layout = lay_out_kept_text(text, advances, 10.0, text.size());
    EXPECT_TRUE(measures_alike(layout, advances));
    advances.set(U'z', 2.0f);
    EXPECT_TRUE(measures_alike(layout, advances));
    advances.set(U'\u20AC', 2.0f);  // the font now has the euro sign
    EXPECT_FALSE(measures_alike(layout, advances));
}

// count lines of height 10 are tested against the clip span from top to bottom. The expected
// result is the half-open range of line indices that meet it.
struct VisibleCase {
    const char* name;
    std::size_t count;
    double top, bottom;
    std::pair<std::size_t, std::size_t> lines;
};

class VisibleLines : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleLines, LinesThatMeetTheClipSpan) {
    const VisibleCase& c = GetParam();
    EXPECT_EQ(visible_lines(c.count, 10.0, c.top, c.bottom), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleLines,
    ::testing::Values(VisibleCase{"text_below_the_top", 10, -5, 25, {0, 3}},
                      VisibleCase{"scrolled_into_the_text", 10, 35, 60, {3, 6}},
                      VisibleCase{"last_line", 10, 95, 200, {9, 10}},
                      VisibleCase{"text_above", 10, 150, 300, {10, 10}},
                      VisibleCase{"text_below", 10, -300, -150, {0, 0}},
                      VisibleCase{"deep_in_millions_of_lines", 3'000'000, 2.2e7, 2.2e7 + 700, {2'200'000, 2'200'070}},
                      VisibleCase{"no_lines", 0, 0, 100, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- layouts kept from frame to frame ----

JobRecord job(std::string id, std::string printer, std::string os_job_id = "", std::string error = "") {
    // Builds a job record in state SUBMITTED; os_job_id and error stay empty unless given.
    return {std::move(id), "SUBMITTED", std::move(printer), std::move(os_job_id), 0, std::move(error)};
}

// The reference result: the text plus its ending laid out from scratch, with the stable part
// ending at text.size().
TextLayout fresh_layout(const TextPieces& text, std::string_view ending, const Advances& advances, double wrap) {
    TextPieces whole = text;
    whole.append(ending);
    return lay_out_kept_text(whole, advances, wrap, text.size());
}

// A single key is used throughout. The same call twice, a new ending, a new width and a changed
// font must each give what a fresh layout gives, and the count staying at 1 shows each call
// replaces that key's entry instead of adding one.
TEST(LongTextLayouts, FollowTheEndingTheWidthAndTheFont) {
    FakeAdvances advances;
    LongTextLayouts layouts;
    const JobRecord record = job("a", "Label printer on the second floor", "17");
    const LongTextKey key{LongText::job_detail, 0};
    const TextPieces text = job_detail_pieces(record);

    EXPECT_EQ(layouts.layout(key, text, "1m ago", advances, 12.0), fresh_layout(text, "1m ago", advances, 12.0));
    EXPECT_EQ(layouts.layout(key, text, "1m ago", advances, 12.0), fresh_layout(text, "1m ago", advances, 12.0));
    const TextLayout later = layouts.layout(key, text, "23h ago", advances, 12.0);
    EXPECT_EQ(later.line_starts, fresh_layout(text, "23h ago", advances, 12.0).line_starts);
    EXPECT_EQ(layouts.layout(key, text, "23h ago", advances, 20.0), fresh_layout(text, "23h ago", advances, 20.0));
    advances.set(U'e', 2.0f);  // the fonts were built again and measure differently
    EXPECT_EQ(layouts.layout(key, text, "23h ago", advances, 20.0), fresh_layout(text, "23h ago", advances, 20.0));
    EXPECT_EQ(layouts.size(), 1u);
}

// Before the new snapshot there are five layouts: a detail and an error text for each of the two
// jobs, plus the warning. After keep_unchanged, the loop checks that every key, including job "c"
// now at index 0, yields the fresh layout of its current text, so no kept layout is served under
// the wrong index.
TEST(LongTextLayouts, ANewSnapshotKeepsTheLayoutsOfTheTextsItStillHoldsWhereverTheyMove) {
    const FakeAdvances advances;
    Snapshot before;
    before.jobs = {job("b", "Printer B", "2", "SUBMISSION_REJECTED"), job("a", "Printer A")};
    before.warning = "a warning";
    LongTextLayouts layouts;
    auto lay_out_all = [&](const Snapshot& snapshot) {
        for (std::size_t i = 0; i < snapshot.jobs.size(); ++i) {
            layouts.layout({LongText::job_detail, i}, job_detail_pieces(snapshot.jobs[i]), "", advances, 5.0);
            layouts.layout({LongText::job_error, i}, TextPieces{snapshot.jobs[i].error_code}, "", advances, 5.0);
        }
        if (snapshot.warning) layouts.layout({LongText::warning}, TextPieces{*snapshot.warning}, "", advances, 5.0);
    };
    lay_out_all(before);
    ASSERT_EQ(layouts.size(), 5u);

    // A new attempt at the top moves the others down; job "a" changed its printer, the
    // warning is gone.
    Snapshot after;
    after.jobs = {job("c", "Printer C"), job("b", "Printer B", "2", "SUBMISSION_REJECTED"), job("a", "Printer A2")};
    layouts.keep_unchanged(before, after);
    EXPECT_EQ(layouts.size(), 3u);  // job b's detail and error, now at 1, and one empty error text
    for (std::size_t i = 0; i < after.jobs.size(); ++i) {
        const TextPieces detail = job_detail_pieces(after.jobs[i]);
        EXPECT_EQ(layouts.layout({LongText::job_detail, i}, detail, "", advances, 5.0),
                  fresh_layout(detail, "", advances, 5.0));
        const TextPieces error{after.jobs[i].error_code};
        EXPECT_EQ(layouts.layout({LongText::job_error, i}, error, "", advances, 5.0), fresh_layout(error, "", advances, 5.0));
    }
}

// The detail text leaves out the age, which is passed separately as the ending. " · OS job "
// appears only when there is an os_job_id, and an index past the jobs or an absent warning gives
// nullopt.
TEST(LongTextOfASnapshot, JobDetailWithoutItsAgeErrorCodeAndWarning) {
    Snapshot snapshot;
    snapshot.jobs = {job("a", "Labels", "17", "E"), job("b", "Labels")};
    EXPECT_EQ(long_text(snapshot, {LongText::job_detail, 0}), (TextPieces{"Labels", " \xC2\xB7 OS job ", "17", " \xC2\xB7 "}));
    EXPECT_EQ(long_text(snapshot, {LongText::job_detail, 1}), (TextPieces{"Labels", " \xC2\xB7 "}));
    EXPECT_EQ(long_text(snapshot, {LongText::job_error, 0}), TextPieces{"E"});
    EXPECT_EQ(long_text(snapshot, {LongText::job_detail, 2}), std::nullopt);
    EXPECT_EQ(long_text(snapshot, {LongText::warning}), std::nullopt);
    snapshot.warning = "w";
    EXPECT_EQ(long_text(snapshot, {LongText::warning}), TextPieces{"w"});
}

}  // namespace
