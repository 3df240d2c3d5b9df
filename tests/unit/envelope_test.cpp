// Reading request envelopes and writing responses.
#include <gtest/gtest.h>

#include <string>

#include "host/envelope.hpp"

namespace {

using namespace tovenik::host;

// Passes every byte of the text, embedded NULs included, as an unsigned byte span, because the
// string_view carries its own size and is not cut at the first NUL.
std::expected<Request, UnreadableEnvelope> parse(std::string_view text) {
    return parse_request({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The smallest envelope that parses; the NUL cases append bytes after it to show that the whole
// frame is read, not only the part before the NUL.
const std::string HELLO = R"({"protocol":1,"request_id":"a","type":"hello"})";
// A 401-digit integer, a 1 followed by 400 zeros, too large for a double. The readable cases place
// it where only the grammar is checked.
const std::string DIGITS_401 = "1" + std::string(400, '0');

// One refused body; its name becomes the test name, so it must stay a valid identifier made of
// letters and digits.
struct Unreadable {
    const char* name;
    std::string body;
};
// gtest finds this through argument-dependent lookup and prints only the name, so failures never
// dump a body that can hold a million brackets.
void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.name; }

class UnreadableEnvelopeTest : public ::testing::TestWithParam<Unreadable> {};

// The expected converts to false when parse_request returns an UnreadableEnvelope, whatever the
// reason.
TEST_P(UnreadableEnvelopeTest, IsRefused) { EXPECT_FALSE(parse(GetParam().body)); }

// Depth counts the envelope as level 1, so 127 brackets inside it give 128 levels and are refused,
// while Nesting127Levels below with 126 brackets passes. ProtocolTooLarge is 4294967296, one past
// the largest uint32, which AnyOrderEscapesAndWhiteSpace accepts. DeepOpenBrackets has 1<<20, that
// is 1048576, unclosed brackets. Malformed numbers and bad UTF-8 are refused even in members that
// are otherwise skipped.
INSTANTIATE_TEST_SUITE_P(
    Bodies, UnreadableEnvelopeTest,
    ::testing::Values(
        Unreadable{"Null", "null"}, Unreadable{"Number", "42"}, Unreadable{"EmptyObject", "{}"},
        Unreadable{"String", R"("hello")"}, Unreadable{"Empty", ""}, Unreadable{"Whitespace", " \n"},
        Unreadable{"ProtocolFraction", R"({"protocol":1.0,"request_id":"a","type":"hello"})"},
        Unreadable{"ProtocolExponent", R"({"protocol":1e0,"request_id":"a","type":"hello"})"},
        Unreadable{"ProtocolString", R"({"protocol":"1","request_id":"a","type":"hello"})"},
        Unreadable{"ProtocolNegative", R"({"protocol":-1,"request_id":"a","type":"hello"})"},
        Unreadable{"ProtocolNegativeZero", R"({"protocol":-0,"request_id":"a","type":"hello"})"},
        Unreadable{"ProtocolTooLarge", R"({"protocol":4294967296,"request_id":"a","type":"hello"})"},
        Unreadable{"ProtocolHuge", R"({"protocol":1e400,"request_id":"a","type":"hello"})"},
        Unreadable{"ProtocolNull", R"({"protocol":null,"request_id":"a","type":"hello"})"},
        Unreadable{"ProtocolObject", R"({"protocol":{},"request_id":"a","type":"hello"})"},
        Unreadable{"MissingProtocol", R"({"request_id":"a","type":"hello"})"},
        Unreadable{"MissingRequestId", R"({"protocol":1,"type":"hello"})"},
        Unreadable{"MissingType", R"({"protocol":1,"request_id":"a"})"},
        Unreadable{"RequestIdNull", R"({"protocol":1,"request_id":null,"type":"hello"})"},
        Unreadable{"RequestIdNumber", R"({"protocol":1,"request_id":7,"type":"hello"})"},
        Unreadable{"TypeArray", R"({"protocol":1,"request_id":"a","type":["hello"]})"},
        Unreadable{"DuplicateType", R"({"protocol":1,"request_id":"a","type":"hello","type":"hello"})"},
        Unreadable{"DuplicatePayload", R"({"protocol":1,"request_id":"a","type":"hello","payload":1,"payload":2})"},
        Unreadable{"SecondValue", R"({"protocol":1,"request_id":"a","type":"hello"} {})"},
        Unreadable{"TrailingGarbage", R"({"protocol":1,"request_id":"a","type":"hello"}x)"},
        Unreadable{"ByteOrderMark", "\xEF\xBB\xBF" R"({"protocol":1,"request_id":"a","type":"hello"})"},
        Unreadable{"InvalidUtf8", "{\"protocol\":1,\"request_id\":\"a\xC3\",\"type\":\"hello\"}"},
        Unreadable{"OverlongUtf8", "{\"protocol\":1,\"request_id\":\"\xC0\xAF\",\"type\":\"hello\"}"},
        Unreadable{"InvalidUtf8InSkippedMember", "{\"x\":\"\xFF\",\"protocol\":1,\"request_id\":\"a\",\"type\":\"hello\"}"},
        Unreadable{"LoneHighSurrogate", R"({"protocol":1,"request_id":"\ud800","type":"hello"})"},
        Unreadable{"LoneLowSurrogate", R"({"protocol":1,"request_id":"a","type":"hello","payload":"\udc00"})"},
        Unreadable{"RawControlCharacter", "{\"protocol\":1,\"request_id\":\"a\tb\",\"type\":\"hello\"}"},
        Unreadable{"SingleQuotes", R"({'protocol':1,'request_id':'a','type':'hello'})"},
        Unreadable{"Comment", R"({"protocol":1,"request_id":"a","type":"hello"} // x)"},
        Unreadable{"ArrayTooShort", R"([1,"a"])"},
        Unreadable{"ArrayTooLong", R"([1,"a","hello",null,5])"},
        Unreadable{"ArrayWrongOrder", R"(["a",1,"hello"])"},
        Unreadable{"DepthOver127", R"({"protocol":1,"request_id":"a","type":"hello","x":)" + std::string(127, '[') +
                                       std::string(127, ']') + "}"},
        Unreadable{"DeepOpenBrackets", std::string(1 << 20, '[')},
        // The body is all of the frame's bytes: a NUL ends nothing.
        Unreadable{"NulThenGarbage", std::string(HELLO) + '\0' + "garbage{["},
        Unreadable{"NulThenInvalidUtf8", std::string(HELLO) + '\0' + "\xFF\xFE"},
        Unreadable{"NulInsideTheValue", std::string(R"({"protocol":1,"request_id":"a",)") + '\0' + R"("type":"hello"})"},
        Unreadable{"ProtocolOf401Digits", R"({"protocol":)" + std::string(401, '9') + R"(,"request_id":"a","type":"hello"})"},
        Unreadable{"ProtocolLeadingZero", R"({"protocol":01,"request_id":"a","type":"hello"})"},
        Unreadable{"MalformedNumberInSkippedMember", R"({"x":1.,"protocol":1,"request_id":"a","type":"hello"})"},
        Unreadable{"MalformedNumberInPayload", R"({"protocol":1,"request_id":"a","type":"hello","payload":[-]})"},
        Unreadable{"TrailingCommaInPayload", R"({"protocol":1,"request_id":"a","type":"hello","payload":{"a":1,}})"},
        Unreadable{"ArrayFormDeeperThan127", R"([1,"a","hello",)" + std::string(127, '[') + std::string(127, ']') + "]"}),
    [](const auto& info) { return std::string(info.param.name); });

// The members expected after decoding. request_id and type are decoded strings, while payload is
// the raw JSON slice, and it is "null" when the envelope has none.
struct Readable {
    const char* name;
    std::string body;
    std::uint32_t protocol;
    std::string request_id;
    std::string type;
    std::string payload;  // the payload's text as handed over
};
void PrintTo(const Readable& c, std::ostream* os) { *os << c.name; }

class ReadableEnvelopeTest : public ::testing::TestWithParam<Readable> {};

TEST_P(ReadableEnvelopeTest, HandsOverTheMembersAndThePayloadText) {
    const Readable& c = GetParam();
    auto request = parse(c.body);
    // ASSERT stops here so an error result is never dereferenced below.
    ASSERT_TRUE(request);
    EXPECT_EQ(request->protocol, c.protocol);
    EXPECT_EQ(request->request_id, c.request_id);
    EXPECT_EQ(request->type, c.type);
    // Compared as text. For example, ArrayFormOfFour yields [{"k":1}] without the spaces that
    // surround it in the body.
    EXPECT_EQ(request->payload, c.payload);
}

// Members of other names and the payload are checked for their grammar only: a well-formed
// number is never converted there, whatever its size.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ReadableEnvelopeTest,
    ::testing::Values(
        Readable{"WithoutPayload", R"({"protocol":1,"request_id":"r1","type":"hello"})", 1, "r1", "hello", "null"},
        Readable{"AnyOrderEscapesAndWhiteSpace",
                 " {\"type\":\"submit\",\"payload\" : {\"a\":[1,{\"b\":null}],\"a\":\"last\"} ,"
                 "\"request_id\":\"r\\u00e9\",\"protocol\":4294967295} \r\n\t",
                 4294967295, "r\xC3\xA9", "submit", R"({"a":[1,{"b":null}],"a":"last"})"},
        Readable{"PayloadNull", R"({"protocol":0,"request_id":"r","type":"t","payload":null})", 0, "r", "t", "null"},
        Readable{"PayloadString", R"({"protocol":1,"request_id":"r","type":"t","payload":"\u0041"})", 1, "r", "t",
                 R"("\u0041")"},
        Readable{"UnknownMembersWhateverTheirValue",
                 R"({"extra":{"protocol":2,"type":[1,{"x":"y"}],"extra":1},"protocol":1,)"
                 R"("extra":null,"request_id":"r","Type":7,"type":"hello"})",
                 1, "r", "hello", "null"},
        Readable{"HugeExponentSkipped", R"({"x":1e400,"protocol":1,"request_id":"a","type":"hello"})", 1, "a", "hello",
                 "null"},
        Readable{"HugeNegativeSkipped", R"({"protocol":1,"request_id":"a","type":"hello","x":-1e400})", 1, "a", "hello",
                 "null"},
        Readable{"Integer401DigitsSkipped", R"({"protocol":1,"x":)" + DIGITS_401 + R"(,"request_id":"a","type":"hello"})",
                 1, "a", "hello", "null"},
        Readable{"HugeNumbersInPayload", R"({"protocol":1,"request_id":"a","type":"hello","payload":[1e400,-1e400,)" +
                                             DIGITS_401 + "]}",
                 1, "a", "hello", "[1e400,-1e400," + DIGITS_401 + "]"},
        Readable{"NumberAsPayload", R"({"protocol":1,"request_id":"a","type":"hello","payload":-0.5E-7})", 1, "a",
                 "hello", "-0.5E-7"},
        Readable{"ArrayFormOfThree", R"([1,"r1","hello"])", 1, "r1", "hello", "null"},
        Readable{"ArrayFormOfFour", R"( [ 2 , "r2" , "submit" , [{"k":1}] ] )", 2, "r2", "submit", R"([{"k":1}])"},
        Readable{"Nesting127Levels",  // the envelope is level 1, the payload's arrays levels 2 to 127
                 R"({"protocol":1,"request_id":"a","type":"hello","payload":)" + std::string(126, '[') +
                     std::string(126, ']') + "}",
                 1, "a", "hello", std::string(126, '[') + std::string(126, ']')}),
    [](const auto& info) { return std::string(info.param.name); });

// Both accepted bodies put the million digits where only grammar is checked: a fraction in a
// skipped member and an integer in the payload. As the protocol, the same digits must be
// converted, and they exceed the uint32 range.
TEST(ParseRequest, ChecksAMillionDigitsWithoutConvertingThem) {
    // Converting these digits took minutes; checking their grammar is a single pass.
    const std::string digits(1'000'000, '7');
    for (const std::string& body : {R"({"protocol":1,"request_id":"a","type":"hello","x":0.)" + digits + "}",
                                    R"({"protocol":1,"request_id":"a","type":"hello","payload":[)" + digits + "]}"}) {
        EXPECT_TRUE(parse(body));
    }
    // One million digits as the protocol is out of range, so the body is refused.
    EXPECT_FALSE(parse(R"({"protocol":)" + digits + R"(,"request_id":"a","type":"hello"})"));
}

// Members are written as protocol, request_id, ok, then result or error. The keys inside result
// come out sorted, so arch comes before version.
TEST(EncodeResponse, WritesResultAndErrorInFixedOrder) {
    EXPECT_EQ(encode_response(Response{"r1", handle_hello()}).value(),
              R"({"protocol":1,"request_id":"r1","ok":true,"result":{"arch":"x86_64","capabilities":)"
              R"(["list_printers","submit_png","get_job","durable_idempotency"],"platform":"windows",)"
              R"("protocol":1,"version":"1.0.0"}})");
    // An empty request_id is still written, as "".
    EXPECT_EQ(encode_response(Response{"", HelperError{error_code::BAD_REQUEST,
                                                       "The native message is not valid protocol JSON."}})
                  .value(),
              R"({"protocol":1,"request_id":"","ok":false,"error":{"code":"BAD_REQUEST",)"
              R"("message":"The native message is not valid protocol JSON."}})");
}

TEST(EncodeResponse, EscapesOnlyQuoteBackslashAndControlCharacters) {
    std::string id = std::string("q\"b\\s/\x7F\xC3\xA9") + '\0' + "\x01\x08\t\n\x0C\r\x1F";
    // Object keys are ordered bytewise: "B" (0x42) comes before "a" (0x61), which comes before
    // "z".
    EXPECT_EQ(encode_response(Response{id, nlohmann::json::object({{"z", 1}, {"B", 2}, {"a", 3}})}).value(),
              R"({"protocol":1,"request_id":"q\"b\\s/)"
              "\x7F\xC3\xA9"
              R"(\u0000\u0001\b\t\n\f\r\u001f","ok":true,"result":{"B":2,"a":3,"z":1}})");
}

// A lone 0xFF byte in a result string cannot be encoded; it comes back as an IO_ERROR value rather
// than an escape.
TEST(EncodeResponse, RefusesTextThatIsNotUtf8) {
    auto encoded = encode_response(Response{"r", nlohmann::json("\xFF")});
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().code, error_code::IO_ERROR);
}

// Allowed characters are letters, digits, '-', '.', ':' and '_'. The limit is inclusive: 128
// characters pass at limit 128, and 129 are refused below.
TEST(ValidateIdentifier, AcceptsTheAllowedAlphabetWithinTheLimit) {
    EXPECT_TRUE(validate_identifier("request_id", "Az09-.:_", 128));
    EXPECT_TRUE(validate_identifier("request_id", std::string(128, 'a'), 128));
    EXPECT_TRUE(validate_identifier("intent_id", std::string(160, 'b'), 160));
}

// Empty, overlong and badly spelled values all get the same BAD_REQUEST message. The length-3
// constructor keeps the NUL inside "a\0b".
TEST(ValidateIdentifier, RefusesWithTheMemberNameInTheMessage) {
    for (std::string value : {std::string(), std::string(129, 'a'), std::string("a b"), std::string("a/b"),
                              std::string("caf\xC3\xA9"), std::string("a\"b"), std::string("a\0b", 3)}) {
        auto result = validate_identifier("request_id", value, 128);
        ASSERT_FALSE(result) << value;
        EXPECT_EQ(result.error(), (HelperError{error_code::BAD_REQUEST, "request_id contains unsupported characters."}));
    }
    // One character over the 160 limit, and the message names intent_id, the member that was
    // passed in.
    EXPECT_EQ(validate_identifier("intent_id", std::string(161, 'a'), 160).error().message,
              "intent_id contains unsupported characters.");
}

}  // namespace
