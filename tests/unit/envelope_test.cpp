// Reading request envelopes and writing responses.
#include <gtest/gtest.h>

#include <string>

#include "host/envelope.hpp"

namespace {

using namespace tovenik::host;

std::expected<Request, UnreadableEnvelope> parse(std::string_view text) {
    return parse_request({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

struct Unreadable {
    const char* name;
    std::string body;
};
void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.name; }

class UnreadableEnvelopeTest : public ::testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableEnvelopeTest, IsRefused) { EXPECT_FALSE(parse(GetParam().body)); }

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
        Unreadable{"DeepOpenBrackets", std::string(1 << 20, '[')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseRequest, ReadsObjectFormWithAndWithoutPayload) {
    auto without = parse(R"({"protocol":1,"request_id":"r1","type":"hello"})");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->protocol, 1u);
    EXPECT_EQ(without->request_id, "r1");
    EXPECT_EQ(without->type, "hello");
    EXPECT_TRUE(without->payload.is_null());

    auto with = parse(R"( {"type":"submit","payload":{"a":[1,{"b":null}],"a":"last"},"request_id":"r\u00e9","protocol":4294967295} )"
                      "\r\n\t");
    ASSERT_TRUE(with);
    EXPECT_EQ(with->protocol, 4294967295u);
    EXPECT_EQ(with->request_id, "r\xC3\xA9");
    EXPECT_EQ(with->payload, nlohmann::json::parse(R"({"a":"last"})"));
}

TEST(ParseRequest, SkipsUnknownMembersWhateverTheirValue) {
    auto request = parse(R"({"extra":{"protocol":2,"type":[1,{"x":"y"}],"extra":1},"protocol":1,)"
                         R"("extra":null,"request_id":"r","Type":7,"type":"hello"})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->protocol, 1u);
    EXPECT_EQ(request->type, "hello");
}

TEST(ParseRequest, ReadsArrayForm) {
    auto three = parse(R"([1,"r1","hello"])");
    ASSERT_TRUE(three);
    EXPECT_EQ(three->request_id, "r1");
    EXPECT_EQ(three->type, "hello");
    EXPECT_TRUE(three->payload.is_null());

    auto four = parse(R"([2,"r2","submit",[{"k":1}]])");
    ASSERT_TRUE(four);
    EXPECT_EQ(four->protocol, 2u);
    EXPECT_EQ(four->payload, nlohmann::json::parse(R"([{"k":1}])"));
}

TEST(ParseRequest, AcceptsNestingUpTo127Levels) {
    // The envelope is level 1, the payload's arrays levels 2 to 127.
    std::string body = R"({"protocol":1,"request_id":"a","type":"hello","payload":)" + std::string(126, '[') +
                       std::string(126, ']') + "}";
    EXPECT_TRUE(parse(body));
}

TEST(EncodeResponse, WritesResultAndErrorInFixedOrder) {
    EXPECT_EQ(encode_response(Response{"r1", handle_hello()}).value(),
              R"({"protocol":1,"request_id":"r1","ok":true,"result":{"arch":"x86_64","capabilities":)"
              R"(["list_printers","submit_png","get_job","durable_idempotency"],"platform":"windows",)"
              R"("protocol":1,"version":"1.0.0"}})");
    EXPECT_EQ(encode_response(Response{"", HelperError{error_code::BAD_REQUEST,
                                                       "The native message is not valid protocol JSON."}})
                  .value(),
              R"({"protocol":1,"request_id":"","ok":false,"error":{"code":"BAD_REQUEST",)"
              R"("message":"The native message is not valid protocol JSON."}})");
}

TEST(EncodeResponse, EscapesOnlyQuoteBackslashAndControlCharacters) {
    std::string id = std::string("q\"b\\s/\x7F\xC3\xA9") + '\0' + "\x01\x08\t\n\x0C\r\x1F";
    EXPECT_EQ(encode_response(Response{id, nlohmann::json::object({{"z", 1}, {"B", 2}, {"a", 3}})}).value(),
              R"({"protocol":1,"request_id":"q\"b\\s/)"
              "\x7F\xC3\xA9"
              R"(\u0000\u0001\b\t\n\f\r\u001f","ok":true,"result":{"B":2,"a":3,"z":1}})");
}

TEST(EncodeResponse, RefusesTextThatIsNotUtf8) {
    auto encoded = encode_response(Response{"r", nlohmann::json("\xFF")});
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().code, error_code::IO_ERROR);
}

TEST(ValidateIdentifier, AcceptsTheAllowedAlphabetWithinTheLimit) {
    EXPECT_TRUE(validate_identifier("request_id", "Az09-.:_", 128));
    EXPECT_TRUE(validate_identifier("request_id", std::string(128, 'a'), 128));
    EXPECT_TRUE(validate_identifier("intent_id", std::string(160, 'b'), 160));
}

TEST(ValidateIdentifier, RefusesWithTheMemberNameInTheMessage) {
    for (std::string value : {std::string(), std::string(129, 'a'), std::string("a b"), std::string("a/b"),
                              std::string("caf\xC3\xA9"), std::string("a\"b"), std::string("a\0b", 3)}) {
        auto result = validate_identifier("request_id", value, 128);
        ASSERT_FALSE(result) << value;
        EXPECT_EQ(result.error(), (HelperError{error_code::BAD_REQUEST, "request_id contains unsupported characters."}));
    }
    EXPECT_EQ(validate_identifier("intent_id", std::string(161, 'a'), 160).error().message,
              "intent_id contains unsupported characters.");
}

}  // namespace
