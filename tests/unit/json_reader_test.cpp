// The strict reading layer: the rules every record shares, its error texts and positions,
// and the values it hands over.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json_reader.hpp"

namespace {

using tovenik::json::Reader;

// The members seen are bits of one word: a record of more members does not compile.
template <std::size_t N>
concept DeclarableRecord = requires(Reader& reader, const tovenik::json::Member (&members)[N]) {
    // Each of the two record readers must accept a fixed array of exactly N members, along with
    // the type name used in its messages.
    reader.read_record("struct Record", members);
    reader.read_record_last_wins("struct Record", members);
};
// The bound is pinned from both sides: MAX_RECORD_MEMBERS members compile and one more does not,
// so raising or lowering the limit shows up here.
static_assert(DeclarableRecord<tovenik::json::MAX_RECORD_MEMBERS>);
static_assert(!DeclarableRecord<tovenik::json::MAX_RECORD_MEMBERS + 1>);

// A record with one member of each kind the readers of both programs use.
struct Sample {
    std::string name;
    std::uint64_t count = 0;
    std::optional<std::string> note;
    // Kept apart from count so that the u32 range check, seen in AboveU32, is tried on its own.
    std::uint32_t small = 0;
    bool flag = false;
    // The element callback in read_sample appends to this in document order, so one Sample must
    // not be reused across documents.
    std::vector<std::string> tags;
};

// Declares name and count as required and the other four as optional. Every member callback writes
// straight into s, and the first refusal's text, with its line and column, becomes the error
// string.
std::expected<Sample, std::string> read_sample(std::string_view text) {
    using tovenik::json::optional, tovenik::json::required;
    Sample s;
    // read_document also refuses empty input and anything after the record, as the Trailing and
    // TwoDocuments cases show.
    auto read = tovenik::json::read_document(text, [&](Reader& r) {
        // The type name passed here is the one quoted in refusals such as "expected struct
        // Sample".
        return r.read_record("struct Sample", {
            required("name", [&](Reader& r) { return r.read_string(s.name); }),
            required("count", [&](Reader& r) { return r.read_u64(s.count); }),
            optional("note", [&](Reader& r) { return r.read_optional_string(s.note); }),
            optional("small", [&](Reader& r) { return r.read_u32(s.small); }),
            optional("flag", [&](Reader& r) { return r.read_bool(s.flag); }),
            optional("tags", [&](Reader& r) {
                // This name is the text quoted when another kind of value stands where the array
                // should be, as in MapForSequence.
                return r.read_sequence("a sequence", [&](Reader& r) {
                    std::string tag;
                    // Returning false stops the sequence at this element and carries the refusal
                    // up to the document.
                    if (!r.read_string(tag)) return false;
                    s.tags.push_back(std::move(tag));
                    return true;
                });
            }),
        });
    });
    // Only the text is kept; the tests compare it whole, line and column included.
    if (!read) return std::unexpected(read.error().text());
    return s;
}

// nested(2) gives "[[]]"; the count of opening brackets is the nesting depth added beneath the
// enclosing record.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

struct Case {
    const char* name;
    std::string text;
    std::string error;  // "" when the text reads
};
// Names each case by its name alone, since a text such as BIG_DIGITS would otherwise be printed in
// full.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class JsonReaderRules : public ::testing::TestWithParam<Case> {};

// An empty expected error means the document must read, and the refusal text is shown if it does
// not. Otherwise the exact text, position included, must match.
TEST_P(JsonReaderRules, AcceptOrRefuseWithTextAndPosition) {
    auto sample = read_sample(GetParam().text);
    if (GetParam().error.empty()) {
        EXPECT_TRUE(sample.has_value()) << sample.error();
    } else {
        // Asserted so that error() is only read when there is one.
        ASSERT_FALSE(sample.has_value());
        EXPECT_EQ(sample.error(), GetParam().error);
    }
}

// A hundred thousand digits, far past double range: skipping it must still succeed, and quoting it
// back in a refusal is cut short.
const std::string BIG_DIGITS(100'000, '7');

// A position is the line and column of the last byte read, with columns counted from 1 and 0
// before any byte of a line. Trailing stops on the x at column 24, after the record's 22 bytes and
// a space. Duplicate points at the colon after the repeated key, a missing field at the closing
// brace, and NestingTooDeep at the 127th bracket, 26 + 127 = 153. Integers past u64 are named
// floating point, while negatives and u32 overflow are invalid integer values.
INSTANTIATE_TEST_SUITE_P(
    Documents, JsonReaderRules,
    ::testing::Values(
        Case{"Minimal", R"({"name":"a","count":1})", ""},
        Case{"AnyOrderAndWhiteSpace", " \t\r\n{ \"count\" : 2 ,\n \"name\" : \"b\" }\n", ""},
        Case{"UnknownMembersOfEveryKindSkipped",
             R"({"x":{"y":[1,-2.5e-3,true,false,null,"s",{}]},"name":"a","z":[],"count":0})", ""},
        Case{"SkippedNumbersBeyondDoubleRange", R"({"a":1e400,"b":-1e400,"c":)" + BIG_DIGITS + R"(,"name":"a","count":1})",
             ""},
        Case{"NullWhereOptional", R"({"name":"a","count":1,"note":null})", ""},
        Case{"LargestU64", R"({"name":"a","count":18446744073709551615})", ""},
        Case{"Empty", "", "EOF while parsing a value at line 1 column 0"},
        Case{"OnlyWhiteSpace", " \n  ", "EOF while parsing a value at line 2 column 2"},
        Case{"NotJson", "x", "expected value at line 1 column 1"},
        Case{"ByteOrderMark", "\xEF\xBB\xBF{\"name\":\"a\",\"count\":1}", "expected value at line 1 column 1"},
        Case{"ArrayForRecord", "[]", "invalid type: sequence, expected struct Sample at line 1 column 1"},
        Case{"StringForRecord", R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
        Case{"Trailing", R"({"name":"a","count":1} x)", "trailing characters at line 1 column 24"},
        Case{"TwoDocuments", R"({"name":"a","count":1}{})", "trailing characters at line 1 column 23"},
        Case{"NulThenGarbage", std::string(R"({"name":"a","count":1})") + '\0' + "garbage{[",
             "trailing characters at line 1 column 23"},
        Case{"Duplicate", R"({"name":"a","name":"b","count":1})", "duplicate field `name` at line 1 column 19"},
        Case{"DuplicateBothNull", R"({"name":"a","count":1,"note":null,"note":null})",
             "duplicate field `note` at line 1 column 41"},
        Case{"DuplicateUnknownSkipped", R"({"x":1,"x":2,"name":"a","count":1})", ""},
        Case{"MissingFirstInDeclaredOrder", R"({"flag":true})", "missing field `name` at line 1 column 13"},
        Case{"MissingAfterLineBreak", "{\"name\":\"a\"\n}", "missing field `count` at line 2 column 1"},
        Case{"NullWhereRequiredText", R"({"name":null,"count":1})", "invalid type: null, expected a string at line 1 column 12"},
        Case{"Negative", R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 22"},
        Case{"NegativeZero", R"({"name":"a","count":-0})", "invalid value: integer `-0`, expected u64 at line 1 column 22"},
        Case{"Fraction", R"({"name":"a","count":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 23"},
        Case{"Exponent", R"({"name":"a","count":1e2})", "invalid type: floating point `1e2`, expected u64 at line 1 column 23"},
        Case{"AboveU64", R"({"name":"a","count":18446744073709551616})",
             "invalid type: floating point `18446744073709551616`, expected u64 at line 1 column 40"},
        Case{"AboveU32", R"({"name":"a","count":1,"small":4294967296})",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 40"},
        Case{"BooleanForNumber", R"({"name":"a","count":true})",
             "invalid type: boolean `true`, expected u64 at line 1 column 24"},
        Case{"MapForSequence", R"({"name":"a","count":1,"tags":{}})", "invalid type: map, expected a sequence at line 1 column 30"},
        Case{"NumberForBoolean", R"({"name":"a","count":1,"flag":7})", "invalid type: integer `7`, expected a boolean at line 1 column 30"},
        Case{"LeadingZero", R"({"name":"a","count":01})", "expected `,` or `}` at line 1 column 22"},
        Case{"BareMinus", R"({"name":"a","count":-})", "invalid number at line 1 column 22"},
        Case{"TrailingCommaInObject", R"({"name":"a","count":1,})", "trailing comma at line 1 column 23"},
        Case{"TrailingCommaInArray", R"({"name":"a","count":1,"tags":["x",]})", "trailing comma at line 1 column 35"},
        Case{"MissingColon", R"({"name" "a"})", "expected `:` at line 1 column 9"},
        Case{"UnquotedKey", R"({name:"a"})", "key must be a string at line 1 column 2"},
        Case{"Truncated", R"({"name":"a","cou)", "EOF while parsing a string at line 1 column 16"},
        Case{"TruncatedAfterValue", R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
        Case{"ControlCharacterInString", "{\"name\":\"a\tb\",\"count\":1}",
             "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        Case{"InvalidUtf8InString", "{\"name\":\"a\xC3(\",\"count\":1}", "invalid UTF-8 in string at line 1 column 11"},
        Case{"EncodedSurrogateInString", "{\"name\":\"\xED\xA0\x80\",\"count\":1}",
             "invalid UTF-8 in string at line 1 column 10"},
        Case{"BadEscape", R"({"name":"\x","count":1})", "invalid escape at line 1 column 11"},
        Case{"LoneTrailingSurrogate", R"({"name":"\udc00","count":1})",
             "lone trailing surrogate in hex escape at line 1 column 15"},
        Case{"LoneLeadingSurrogate", R"({"name":"\ud800x","count":1})",
             "unexpected end of hex escape at line 1 column 15"},
        Case{"DeepestNestingSkipped", R"({"name":"a","count":1,"x":)" + nested(126) + "}", ""},
        Case{"NestingTooDeep", R"({"name":"a","count":1,"x":)" + nested(127) + "}",
             "recursion limit exceeded at line 1 column 153"},
        Case{"SecondLine", "{\n  \"name\": \"a\",\n  \"count\": true\n}",
             "invalid type: boolean `true`, expected u64 at line 3 column 15"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Escapes, a surrogate pair and raw UTF-8 all come out as UTF-8 bytes. u64 and u32 are read at
// their largest values, and an escaped zero becomes a one-byte tag holding NUL.
TEST(JsonReaderValues, HandsOverUnescapedTextsAndNumbers) {
    auto sample = read_sample(
        R"({"name":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00 é","count":18446744073709551615,)"
        R"("note":"n","small":4294967295,"flag":true,"tags":["a","","\u0000"]})");
    ASSERT_TRUE(sample.has_value()) << sample.error();
    EXPECT_EQ(sample->name, "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80 \xC3\xA9");
    EXPECT_EQ(sample->count, 18446744073709551615u);
    EXPECT_EQ(sample->note, "n");
    EXPECT_EQ(sample->small, 4294967295u);
    EXPECT_TRUE(sample->flag);
    // Built with std::string(1, '\0') because a "\0" literal would give an empty string.
    EXPECT_EQ(sample->tags, (std::vector<std::string>{"a", "", std::string(1, '\0')}));
}

// Plain text is skipped a word at a time: whatever ends a run of it is found at every place
// within a word, and the text around it comes through whole.
TEST(JsonReaderValues, FindsWhatEndsAPlainRunAtEveryPlaceInAWord) {
    struct Special {
        std::string written;
        std::string read;
        std::string error;  // without its position, which is right after the byte
    };
    // Each entry is tried inside a plain run. The accepted ones come out as read, unescaped where
    // they were written as escapes, and the refused ones stop the string at that byte.
    const Special specials[] = {
        {"\x7f", "\x7f", ""},
        {"~ ", "~ ", ""},
        {"\xC3\xA9", "\xC3\xA9", ""},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", ""},
        {R"(\n\")", "\n\"", ""},
        {"\t", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        {std::string(1, '\0'), "", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"\x80", "", "invalid UTF-8 in string"},
        {"\xFF", "", "invalid UTF-8 in string"},
    };
    // With at running from 0 to 19, the special text starts at each of twenty offsets into the
    // run.
    constexpr std::size_t RUN = 19;  // more than two words
    const std::string head = R"({"name":")";
    for (const Special& special : specials) {
        for (std::size_t at = 0; at <= RUN; ++at) {
            // before and after always add up to RUN bytes, so only the place where the special
            // text falls changes between rounds.
            const std::string before(at, 'a'), after(RUN - at, 'b');
            SCOPED_TRACE(testing::PrintToString(special.written) + " after " + std::to_string(at));
            auto sample = read_sample(head + before + special.written + after + R"(","count":1})");
            if (special.error.empty()) {
                ASSERT_TRUE(sample.has_value()) << sample.error();
                EXPECT_EQ(sample->name, before + special.read + after);
            } else {
                ASSERT_FALSE(sample.has_value());
                // head is 9 bytes, so with at = 0 the refused byte is the first one after the
                // opening quote, at column 10.
                EXPECT_EQ(sample.error(), special.error + " at line 1 column " + std::to_string(head.size() + at + 1));
            }
        }
    }
}

// A text is read over what the string held: only the new text remains, whatever the old one was.
TEST(JsonReaderValues, ReadsATextOverWhatTheStringHeld) {
    const std::string long_text(3000, 'l');
    // The held text is empty, shorter than, equal to or longer than the result, including a
    // 3001-byte one beside the 3000-byte read. So what was there must be replaced rather than kept
    // or extended.
    for (const std::string& held : {std::string(), std::string("x"), std::string("same"), long_text + "!"}) {
        for (const auto& [document, text] : std::initializer_list<std::pair<std::string, std::string>>{
                 {R"("same")", "same"},
                 {R"("")", ""},
                 {R"("sa\u006De")", "same"},
                 {R"("x\n")", "x\n"},
                 {'"' + long_text + '"', long_text}}) {
            std::string out = held;
            // A bare string is a whole document here: any reader callback can stand at the top
            // level.
            auto read = tovenik::json::read_document(document, [&](Reader& r) { return r.read_string(out); });
            ASSERT_TRUE(read.has_value()) << read.error().text();
            EXPECT_EQ(out, text) << "over " << held.size() << " bytes";
        }
    }
}

// A quoted value is cut to its first 1024 characters followed by "..." inside the quotes; the
// number past u64 is again named floating point.
TEST(JsonReaderValues, QuotesBackAtMostAKilobyteOfAFoundValue) {
    auto number = read_sample(R"({"name":"a","count":)" + BIG_DIGITS + "}");
    ASSERT_FALSE(number.has_value());
    // Only the first 80 characters are printed on failure, since the message itself exceeds a
    // kilobyte.
    EXPECT_TRUE(number.error().starts_with("invalid type: floating point `" + std::string(1024, '7') + "...`, expected u64"))
        << number.error().substr(0, 80);

    auto text = read_sample(R"({"name":"a","count":")" + std::string(5000, 'x') + "\"}");
    ASSERT_FALSE(text.has_value());
    EXPECT_TRUE(text.error().starts_with("invalid type: string \"" + std::string(1024, 'x') + "...\", expected u64"));
}

// A record inside a generic value: a repeated name keeps its last value, whatever the
// earlier ones held, and the array form gives the members by position.
struct Pair {
    std::string name;
    std::uint16_t size = 0;
};

// The same two callbacks serve both forms. at_sequence looks at what starts the document and
// chooses the array form, read by position; otherwise the object form is read, in which a repeated
// name keeps its last value.
std::expected<Pair, std::string> read_pair(std::string_view text) {
    using tovenik::json::optional, tovenik::json::required;
    Pair p;
    auto name = [&](Reader& r) { return r.read_string(p.name); };
    auto size = [&](Reader& r) { return r.read_u16(p.size); };
    auto read = tovenik::json::read_document(text, [&](Reader& r) {
        // The 1 is how many leading elements are required: ["a"] reads with size left at 0, while
        // [] and three elements are refused with their length.
        if (r.at_sequence()) return r.read_tuple("struct Pair", 1, {name, size});
        // Earlier occurrences of a name must be well-formed JSON but are not checked against the
        // member's type; only the last one is, where it stands. A missing field is reported at the
        // closing brace.
        return r.read_record_last_wins("struct Pair", {required("name", name), optional("size", size)});
    });
    if (!read) return std::unexpected(read.error().text());
    return p;
}

struct PairCase {
    const char* name;
    std::string text;
    std::string error;  // "" when it reads
    // Compared only when error is empty.
    Pair expected = {};
};
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class JsonReaderLastWins : public ::testing::TestWithParam<PairCase> {};

TEST_P(JsonReaderLastWins, ReadsTheLastOccurrenceOrRefusesWithItsPosition) {
    auto pair = read_pair(GetParam().text);
    if (GetParam().error.empty()) {
        ASSERT_TRUE(pair.has_value()) << pair.error();
        EXPECT_EQ(pair->name, GetParam().expected.name);
        EXPECT_EQ(pair->size, GetParam().expected.size);
    } else {
        ASSERT_FALSE(pair.has_value());
        EXPECT_EQ(pair.error(), GetParam().error);
    }
}

// AboveU16 points at the last digit, column 24. ArrayFormTooShort points at the closing bracket,
// column 2, and ArrayFormTooLong at the comma before the third element, column 7.
INSTANTIATE_TEST_SUITE_P(
    Documents, JsonReaderLastWins,
    ::testing::Values(
        PairCase{"Once", R"({"name":"a","size":2})", "", {"a", 2}},
        PairCase{"RepeatedKeepsLast", R"({"name":"a","size":1,"name":"b","size":65535})", "", {"b", 65535}},
        PairCase{"EarlierWrongTypeIgnored", R"({"name":7,"size":"x","name":"\u00e9","size":3})", "", {"\xC3\xA9", 3}},
        PairCase{"UnknownSkipped", R"({"x":[1e400,{"y":-1e400}],"name":"a"})", "", {"a", 0}},
        PairCase{"LastWrongTypeRefusedWhereItStands", "{\"name\":\"a\",\n\"name\":5}",
                 "invalid type: integer `5`, expected a string at line 2 column 8"},
        PairCase{"AboveU16", R"({"name":"a","size":65536})",
                 "invalid value: integer `65536`, expected u16 at line 1 column 24"},
        PairCase{"Missing", R"({"size":1,"size":2})", "missing field `name` at line 1 column 19"},
        PairCase{"MalformedEarlierValue", R"({"name":[1,],"name":"a"})", "trailing comma at line 1 column 12"},
        PairCase{"ArrayForm", R"(["a",7])", "", {"a", 7}},
        PairCase{"ArrayFormWithoutOptionalTail", R"(["a"])", "", {"a", 0}},
        PairCase{"ArrayFormTooShort", "[]", "invalid length 0, expected struct Pair at line 1 column 2"},
        PairCase{"ArrayFormTooLong", R"(["a",1,2])", "invalid length 3, expected struct Pair at line 1 column 7"}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// read_value_text gives the document's text for one value as written: the white space around it is
// dropped, while escapes and numbers beyond double range are left as they are. A malformed value
// or trailing text is refused.
TEST(JsonReaderValues, HandsOverAValueTextExactlyAsWritten) {
    struct Text {
        std::string document;
        std::string value;  // "" when the document is refused
    };
    for (const Text& c : {Text{" [1, {\"a\" : \"\\n\"}] \n", "[1, {\"a\" : \"\\n\"}]"}, Text{"1e400", "1e400"},
                          Text{"-1e400", "-1e400"}, Text{"\"\\ud83d\\ude00\"", "\"\\ud83d\\ude00\""},
                          Text{"null", "null"}, Text{"[1,]", ""}, Text{"{\"a\":1}x", ""}, Text{"", ""}}) {
        // Compared within the same round, while c.document still exists.
        std::string_view value;
        auto read = tovenik::json::read_document(c.document, [&](Reader& r) { return r.read_value_text(value); });
        // An empty expected value stands for refusal, so no accepted case may expect empty text.
        EXPECT_EQ(read.has_value(), !c.value.empty()) << c.document;
        if (read) {
            EXPECT_EQ(value, c.value);
        }
    }
}

}  // namespace
