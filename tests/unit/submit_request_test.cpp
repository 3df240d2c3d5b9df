// The submit payload: reading it out of a real envelope, then its tests in their fixed order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "host/base64.hpp"
#include "host/envelope.hpp"
#include "host/submit_request.hpp"
#include "support/png_writer.hpp"
#include "support/submit_samples.hpp"
#include "support/text_samples.hpp"

namespace {

using tovenik::testing::repeat;
using namespace tovenik::host;
using tovenik::test::TestPng;
using tovenik::test::label_png;
using tovenik::test::to_base64;
using tovenik::test::valid_request;
using Bytes = std::vector<std::uint8_t>;

// The payload goes through the envelope reader first, as in the host.
std::expected<SubmitRequest, HelperError> parse_payload(std::string_view payload) {
    // Wraps the payload in a protocol-1 submit envelope so it goes through parse_request first;
    // the payload text is spliced in unchanged, so it may be any JSON value.
    std::string body = R"({"protocol":1,"request_id":"r","type":"submit","payload":)" + std::string(payload) + "}";
    auto request = parse_request({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
    // An envelope that does not parse is a fault in the test's own text, so it is reported as a
    // test failure instead of being judged as a payload.
    if (!request) {
        ADD_FAILURE() << "envelope unreadable: " << body;
        return std::unexpected(HelperError{});
    }
    return parse_submit_request(request->payload);
}

// A raster in object form, reused inside many payloads below; its base64 text is not decoded at
// this stage.
const std::string RASTER = R"({"format":"png","base64":"QUJD","width_px":812,"height_px":1218})";

// Fills the three string members, leaving copies, media, dpi and payload to the caller.
std::string request_with(std::string_view members) {
    return R"({"intent_id":"i-1","printer":"Label queue","title":"Label",)" + std::string(members) + "}";
}

// One payload that must parse to the protocol-mismatch error.
struct Mismatch {
    const char* name;
    std::string payload;
};
void PrintTo(const Mismatch& c, std::ostream* os) { *os << c.name; }

class SubmitMismatchTest : public ::testing::TestWithParam<Mismatch> {};

TEST_P(SubmitMismatchTest, IsTheProtocolMismatch) {
    auto parsed = parse_payload(GetParam().payload);
    ASSERT_FALSE(parsed);
    // Every shape fault gets the one error: BAD_REQUEST with a fixed message naming protocol 1.
    EXPECT_EQ(parsed.error(), err_submit_mismatch());
    EXPECT_EQ(parsed.error().code, "BAD_REQUEST");
    EXPECT_EQ(parsed.error().message, "The print job does not match protocol 1.");
}

// Wrong JSON types, missing required members, names differing in case, numbers outside their
// integer type, fractions or exponents even when whole, -0, and arrays of the wrong length or
// order are all mismatches; copies is checked against 16 bits, so 65536 fails while 65535 parses,
// and dpi and raster sizes against 32 bits. With repeated members only the last one is judged.
INSTANTIATE_TEST_SUITE_P(
    Payloads, SubmitMismatchTest,
    ::testing::Values(
        Mismatch{"Null", "null"}, Mismatch{"True", "true"}, Mismatch{"Number", "5"}, Mismatch{"String", R"("x")"},
        Mismatch{"EmptyObject", "{}"}, Mismatch{"EmptyArray", "[]"},
        Mismatch{"MissingIntentId", R"({"printer":"p","title":"t","dpi":203,"payload":)" + RASTER + "}"},
        Mismatch{"MissingPrinter", R"({"intent_id":"i","title":"t","dpi":203,"payload":)" + RASTER + "}"},
        Mismatch{"MissingTitle", R"({"intent_id":"i","printer":"p","dpi":203,"payload":)" + RASTER + "}"},
        Mismatch{"MissingDpi", request_with(R"("payload":)" + RASTER)},
        Mismatch{"MissingPayload", request_with(R"("dpi":203)")},
        Mismatch{"NameCaseDiffers", R"({"Intent_id":"i","printer":"p","title":"t","dpi":203,"payload":)" + RASTER + "}"},
        Mismatch{"IntentIdNumber", R"({"intent_id":7,"printer":"p","title":"t","dpi":203,"payload":)" + RASTER + "}"},
        Mismatch{"PrinterNull", R"({"intent_id":"i","printer":null,"title":"t","dpi":203,"payload":)" + RASTER + "}"},
        Mismatch{"TitleArray", R"({"intent_id":"i","printer":"p","title":["t"],"dpi":203,"payload":)" + RASTER + "}"},
        Mismatch{"CopiesTooLarge", request_with(R"("copies":70000,"dpi":203,"payload":)" + RASTER)},
        Mismatch{"CopiesJustTooLarge", request_with(R"("copies":65536,"dpi":203,"payload":)" + RASTER)},
        Mismatch{"CopiesFraction", request_with(R"("copies":2.0,"dpi":203,"payload":)" + RASTER)},
        Mismatch{"CopiesNegative", request_with(R"("copies":-1,"dpi":203,"payload":)" + RASTER)},
        Mismatch{"CopiesNegativeZero", request_with(R"("copies":-0,"dpi":203,"payload":)" + RASTER)},
        Mismatch{"CopiesString", request_with(R"("copies":"2","dpi":203,"payload":)" + RASTER)},
        Mismatch{"CopiesNull", request_with(R"("copies":null,"dpi":203,"payload":)" + RASTER)},
        Mismatch{"DpiFraction", request_with(R"("dpi":300.0,"payload":)" + RASTER)},
        Mismatch{"DpiExponent", request_with(R"("dpi":3e2,"payload":)" + RASTER)},
        Mismatch{"DpiTooLarge", request_with(R"("dpi":4294967296,"payload":)" + RASTER)},
        Mismatch{"DpiBeyond64Bits", request_with(R"("dpi":18446744073709551616,"payload":)" + RASTER)},
        Mismatch{"MediaNumber", request_with(R"("media":5,"dpi":203,"payload":)" + RASTER)},
        Mismatch{"MediaObject", request_with(R"("media":{},"dpi":203,"payload":)" + RASTER)},
        Mismatch{"PayloadNull", request_with(R"("dpi":203,"payload":null)")},
        Mismatch{"LastOfRepeatedDpiIsText", request_with(R"("dpi":203,"dpi":"x","payload":)" + RASTER)},
        Mismatch{"LastOfRepeatedPayloadIsNull", request_with(R"("dpi":203,"payload":)" + RASTER + R"(,"payload":null)")},
        Mismatch{"LastOfRepeatedWidthIsNegative",
                 request_with(R"("dpi":203,"payload":{"format":"png","base64":"","width_px":1,"height_px":1,"width_px":-1})")},
        Mismatch{"PayloadString", request_with(R"("dpi":203,"payload":"QUJD")")},
        Mismatch{"RasterMissingBase64", request_with(R"("dpi":203,"payload":{"format":"png","width_px":1,"height_px":1})")},
        Mismatch{"RasterMissingFormat", request_with(R"("dpi":203,"payload":{"base64":"","width_px":1,"height_px":1})")},
        Mismatch{"RasterMissingHeight", request_with(R"("dpi":203,"payload":{"format":"png","base64":"","width_px":1})")},
        Mismatch{"RasterWidthFraction", request_with(R"("dpi":203,"payload":{"format":"png","base64":"","width_px":812.0,"height_px":1})")},
        Mismatch{"RasterHeightNegative", request_with(R"("dpi":203,"payload":{"format":"png","base64":"","width_px":1,"height_px":-1})")},
        Mismatch{"RasterWidthTooLarge", request_with(R"("dpi":203,"payload":{"format":"png","base64":"","width_px":4294967296,"height_px":1})")},
        Mismatch{"RasterBase64Null", request_with(R"("dpi":203,"payload":{"format":"png","base64":null,"width_px":1,"height_px":1})")},
        Mismatch{"RasterArrayOfThree", request_with(R"("dpi":203,"payload":["png","",1])")},
        Mismatch{"RasterArrayOfFive", request_with(R"("dpi":203,"payload":["png","",1,1,1])")},
        Mismatch{"RasterArrayWrongOrder", request_with(R"("dpi":203,"payload":["",1,"png",1])")},
        Mismatch{"ArrayOfSix", R"(["i","p","t",1,null,203])"},
        Mismatch{"ArrayOfEight", R"(["i","p","t",1,null,203,)" + RASTER + ",null]"},
        Mismatch{"ArrayCopiesNull", R"(["i","p","t",null,null,203,)" + RASTER + "]"},
        Mismatch{"ArrayMediaNumber", R"(["i","p","t",1,4,203,)" + RASTER + "]"},
        Mismatch{"ArrayDpiFraction", R"(["i","p","t",1,null,203.5,)" + RASTER + "]"}),
    [](const auto& info) { return std::string(info.param.name); });

// The object form with every member present, including the optional copies and media.
TEST(ParseSubmitRequest, ReadsEveryMemberOfTheObjectForm) {
    auto parsed = parse_payload(request_with(R"("copies":3,"media":"4x6","dpi":203,"payload":)" + RASTER));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->intent_id, "i-1");
    EXPECT_EQ(parsed->printer, "Label queue");
    EXPECT_EQ(parsed->title, "Label");
    EXPECT_EQ(parsed->copies, 3);
    EXPECT_EQ(parsed->media, "4x6");
    EXPECT_EQ(parsed->dpi, 203u);
    EXPECT_EQ(parsed->payload.format, "png");
    EXPECT_EQ(parsed->payload.base64, "QUJD");
    EXPECT_EQ(parsed->payload.width_px, 812u);
    EXPECT_EQ(parsed->payload.height_px, 1218u);
}

// copies defaults to 1 and media to none, whether media is absent or null.
TEST(ParseSubmitRequest, DefaultsCopiesAndMediaInTheObjectForm) {
    auto absent = parse_payload(request_with(R"("dpi":203,"payload":)" + RASTER));
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->copies, 1);
    EXPECT_FALSE(absent->media);

    auto null_media = parse_payload(request_with(R"("media":null,"dpi":203,"payload":)" + RASTER));
    ASSERT_TRUE(null_media);
    EXPECT_FALSE(null_media->media);
}

// Member names are matched case-sensitively, so Copies is skipped and copies stays 1; unknown
// members are skipped whatever they hold, even a number too large for a double, and of repeated
// names the last counts, so dpi is 300 and width_px 16 although the earlier values had the wrong
// type.
TEST(ParseSubmitRequest, SkipsUnknownMembersAndKeepsTheLastOfRepeatedOnes) {
    auto parsed = parse_payload(request_with(
        R"("Copies":"x","extra":{"deep":[1,{"a":null}],"big":-1e400},"dpi":"first","dpi":300,"payload":)"
        R"({"format":"png","base64":"","width_px":[],"width_px":16,"height_px":16,"depth":2.5,"big":)" +
        std::string(401, '9') + "}"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->copies, 1);
    EXPECT_EQ(parsed->dpi, 300u);
    EXPECT_EQ(parsed->payload.width_px, 16u);
}

// The array form is positional: intent_id, printer, title, copies, media, dpi, raster; a raster
// may be an object or a four-element array of format, base64, width and height, inside either
// form.
TEST(ParseSubmitRequest, ReadsTheArrayForms) {
    auto nested_arrays = parse_payload(R"(["i-2","Queue","Title",0,null,4294967295,["png","QUJD",10000,16]])");
    ASSERT_TRUE(nested_arrays);
    EXPECT_EQ(nested_arrays->intent_id, "i-2");
    EXPECT_EQ(nested_arrays->printer, "Queue");
    EXPECT_EQ(nested_arrays->title, "Title");
    EXPECT_EQ(nested_arrays->copies, 0);  // ranges are the validation's business
    EXPECT_FALSE(nested_arrays->media);
    // 4294967295 is the largest 32-bit value, the most dpi can hold when parsed.
    EXPECT_EQ(nested_arrays->dpi, 4294967295u);
    EXPECT_EQ(nested_arrays->payload.format, "png");
    EXPECT_EQ(nested_arrays->payload.base64, "QUJD");
    EXPECT_EQ(nested_arrays->payload.width_px, 10000u);
    EXPECT_EQ(nested_arrays->payload.height_px, 16u);

    auto object_raster = parse_payload(R"(["i","p","t",65535,"A4",72,)" + RASTER + "]");
    ASSERT_TRUE(object_raster);
    EXPECT_EQ(object_raster->copies, 65535);
    EXPECT_EQ(object_raster->media, "A4");
    EXPECT_EQ(object_raster->payload.height_px, 1218u);

    auto object_with_array_raster = parse_payload(request_with(R"("dpi":203,"payload":["png","",20,30])"));
    ASSERT_TRUE(object_with_array_raster);
    EXPECT_EQ(object_with_array_raster->payload.width_px, 20u);
}

// ---- the tests of the request ----

// Puts a PNG (or any bytes) into the request, declared with the given size.
std::function<void(SubmitRequest&)> with_png(Bytes png, std::uint32_t width, std::uint32_t height) {
    // The bytes are moved into the lambda, so the case table can hold it and apply it to a request
    // later.
    return [png = std::move(png), width, height](SubmitRequest& r) {
        r.payload.base64 = to_base64(png);
        r.payload.width_px = width;
        r.payload.height_px = height;
    };
}

Bytes grey1_png(std::uint32_t width, std::uint32_t height, bool interlaced = false) {
    // Colour type 0 at bit depth 1, one sample per pixel, each sample 1; not interlaced unless
    // asked.
    TestPng image = tovenik::test::test_png(width, height, 0, 1, std::vector<std::uint16_t>(std::size_t{width} * height, 1));
    image.interlaced = interlaced;
    return tovenik::test::encode_png(image);
}

// The largest label as a 1-bit all-black image: 100 million pixels in about 12 KB of file.
Bytes grey1_png_of_largest_size() {
    // The header states RASTER_MAX_PX on both sides; the image data that follows is replaced
    // below.
    Bytes png = tovenik::test::png_with_header_size(RASTER_MAX_PX, RASTER_MAX_PX, 0, 1);
    // With 1250 bytes of pixels a row, RASTER_MAX_PX is 10,000, so this is 10,000 rows of 1,251
    // zero bytes, 12,510,000 bytes in all.
    const Bytes rows(std::size_t{RASTER_MAX_PX} * (1 + RASTER_MAX_PX / 8), 0);  // filter byte and 1250 bytes a row
    // compressBound gives the worst-case output size; compress2 then sets size to the bytes
    // actually written, and the buffer is cut to match.
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    Bytes deflated(size);
    compress2(deflated.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9);
    deflated.resize(size);
    // Removes everything from the old IDAT up to IEND, then puts one IDAT holding the new stream
    // in front of IEND.
    png.erase(png.begin() + tovenik::test::find_chunk(png, "IDAT"), png.begin() + tovenik::test::find_chunk(png, "IEND"));
    tovenik::test::insert_chunk(png, "IEND", "IDAT", deflated);
    return png;
}

Bytes truncated_png() {
    Bytes png = tovenik::test::rgba_png(16, 24);
    // Cutting the file 20 bytes past the start of IDAT leaves the image data and IEND incomplete.
    png.resize(tovenik::test::find_chunk(png, "IDAT") + 20);
    return png;
}

Bytes idat_crc_broken_png() {
    Bytes png = tovenik::test::rgba_png(16, 24);
    // Flips the lowest bit of one byte within the IDAT chunk, so the chunk no longer matches its
    // CRC while the file keeps its length.
    png[tovenik::test::find_chunk(png, "IDAT") + 9] ^= 0x01;
    return png;
}

Bytes header_width_zero() {
    Bytes png = tovenik::test::rgba_png(16, 24);
    // Bytes 16 to 19 hold the IHDR width, after the 8-byte signature and the chunk's length and
    // type.
    tovenik::test::put_u32_be(png, 16, 0);
    return png;
}

// One validation case: a change to a valid request, the error code expected, and the message that
// goes with it.
struct Case {
    const char* name;
    std::function<void(SubmitRequest&)> tweak;
    std::string_view code;  // empty: the request passes
    std::string message;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// intent_id allows 1 to 160 characters from a restricted ASCII set; space, slash and non-ASCII
// bytes fail.
const std::string INTENT = "intent_id contains unsupported characters.";
// printer is limited by bytes, not characters: 85 three-byte sequences plus one byte make 256 and
// pass, while 86 make 258 and fail although they are only 86 characters; tab, NUL, DEL and the C1
// controls fail too, while an umlaut and a no-break space pass.
const std::string PRINTER = "printer is empty, too long, or contains control characters.";
// title passes at 200 bytes and fails at 201, and fails on any control character, C1 included.
const std::string TITLE = "title is empty, too long, or contains control characters.";
// Copies pass from 1 to 10; 65535, which parses, still fails here.
const std::string COPIES = "Copies must be between 1 and 10.";
// DPI passes from 72 to 1200 inclusive.
const std::string DPI = "DPI must be between 72 and 1200.";
const std::string FORMAT = "Protocol 1 accepts PNG labels only.";
// Width and height must each be 16 to 10,000, checked on the declared values before any decoding.
const std::string RANGE = "Raster dimensions are outside the supported range.";
// media allows up to 128 characters from the same alphabet as check_media_token; empty fails.
const std::string MEDIA = "media contains unsupported characters.";
// Answered under PAYLOAD_TOO_LARGE for Base64 text of more than 6,990,522 characters, checked
// before decoding, and for more than 5,242,880 decoded bytes.
const std::string TOO_LARGE = "The PNG label exceeds the helper limit.";
// Base64 is read strictly: no line breaks, padding required, no leftover bits, no padding
// mid-text; 6,990,522 A's pass the size check but fail here, since 6,990,522 = 4 × 1,747,630 + 2
// is not whole groups.
const std::string BASE64 = "The raster payload is not valid base64.";
// Given for empty Base64, fewer than 24 bytes, bytes without the signature, the signature alone,
// and 5,242,880 zero bytes, which are within the size limit.
const std::string NOT_PNG = "The raster payload is not a PNG.";
const std::string BAD_SIZE = "The PNG has invalid dimensions.";
// A PNG of 300 by 200 declared as 200 by 300 fails, as does a height one off.
const std::string DECLARED = "Declared raster dimensions do not match the PNG.";
// Given for a cut-off file, a broken checksum, and a header too large to decode: 10,000 × 10,000
// pixels at 8 bytes each for 16-bit RGBA would need 800,000,000 bytes.
const std::string INVALID_PNG = "The raster payload is not a valid PNG image.";
constexpr std::string_view BAD = error_code::BAD_REQUEST;
constexpr std::string_view LARGE = error_code::PAYLOAD_TOO_LARGE;

class ValidateSubmitTest : public ::testing::TestWithParam<Case> {};

// The table holds for each check its boundary values on both sides, and each failing case must
// give the exact code and message.
TEST_P(ValidateSubmitTest, AnswersAsTheTableSays) {
    SubmitRequest request = valid_request();
    // A null tweak leaves the valid request as it is.
    if (GetParam().tweak) GetParam().tweak(request);
    auto png = validate_submit_request(request);
    if (GetParam().code.empty()) {
        ASSERT_TRUE(png) << png.error().message;
        // On success the result is the PNG file bytes as decoded from Base64, not pixels.
        EXPECT_EQ(*png, decode_base64(request.payload.base64));  // the PNG file bytes
    } else {
        ASSERT_FALSE(png);
        EXPECT_EQ(png.error().code, GetParam().code);
        EXPECT_EQ(png.error().message, GetParam().message);
    }
}

// The checks run in a fixed order: intent_id, printer, title, copies, dpi, format, declared size,
// media, Base64 length, decoding, PNG header, declared size against the header, full decode; the
// last cases each break two checks at once, and the error that wins proves the order.
INSTANTIATE_TEST_SUITE_P(
    Requests, ValidateSubmitTest,
    ::testing::Values(
        Case{"Valid", nullptr, "", ""},
        // intent_id
        Case{"IntentId160", [](auto& r) { r.intent_id = std::string(160, 'a'); }, "", ""},
        Case{"IntentId161", [](auto& r) { r.intent_id = std::string(161, 'a'); }, BAD, INTENT},
        Case{"IntentIdEmpty", [](auto& r) { r.intent_id = ""; }, BAD, INTENT},
        Case{"IntentIdSpace", [](auto& r) { r.intent_id = "a b"; }, BAD, INTENT},
        Case{"IntentIdSlash", [](auto& r) { r.intent_id = "a/b"; }, BAD, INTENT},
        Case{"IntentIdNonAscii", [](auto& r) { r.intent_id = "caf\xC3\xA9"; }, BAD, INTENT},
        // printer: bytes counted, characters tested
        Case{"PrinterOf256BytesNonAscii", [](auto& r) { r.printer = repeat("\xE6\xBC\xA2", 85) + "a"; }, "", ""},
        Case{"PrinterWithUmlautAndNoBreakSpace", [](auto& r) { r.printer = "Dr\xC3\xBC" "cker\xC2\xA0" "1"; }, "", ""},
        Case{"PrinterEmpty", [](auto& r) { r.printer = ""; }, BAD, PRINTER},
        Case{"Printer257Bytes", [](auto& r) { r.printer = std::string(257, 'p'); }, BAD, PRINTER},
        Case{"Printer258BytesIn86Characters", [](auto& r) { r.printer = repeat("\xE6\xBC\xA2", 86); }, BAD, PRINTER},
        Case{"PrinterTab", [](auto& r) { r.printer = "Label\tqueue"; }, BAD, PRINTER},
        Case{"PrinterNul", [](auto& r) { r.printer = std::string("a\0b", 3); }, BAD, PRINTER},
        Case{"PrinterUnitSeparator", [](auto& r) { r.printer = "a\x1F"; }, BAD, PRINTER},
        Case{"PrinterDelete", [](auto& r) { r.printer = "a\x7F"; }, BAD, PRINTER},
        Case{"PrinterNextLine", [](auto& r) { r.printer = "a\xC2\x85"; }, BAD, PRINTER},
        Case{"PrinterFirstC1", [](auto& r) { r.printer = "\xC2\x80"; }, BAD, PRINTER},
        Case{"PrinterLastC1", [](auto& r) { r.printer = "a\xC2\x9F" "b"; }, BAD, PRINTER},
        // title
        Case{"Title200", [](auto& r) { r.title = std::string(200, 't'); }, "", ""},
        Case{"Title201", [](auto& r) { r.title = std::string(201, 't'); }, BAD, TITLE},
        Case{"TitleEmpty", [](auto& r) { r.title = ""; }, BAD, TITLE},
        Case{"TitleLineBreak", [](auto& r) { r.title = "a\nb"; }, BAD, TITLE},
        Case{"TitleC1", [](auto& r) { r.title = "a\xC2\x9B"; }, BAD, TITLE},
        // copies and dpi
        Case{"Copies10", [](auto& r) { r.copies = 10; }, "", ""},
        Case{"Copies0", [](auto& r) { r.copies = 0; }, BAD, COPIES},
        Case{"Copies11", [](auto& r) { r.copies = 11; }, BAD, COPIES},
        Case{"Copies65535", [](auto& r) { r.copies = 65535; }, BAD, COPIES},
        Case{"Dpi72", [](auto& r) { r.dpi = 72; }, "", ""},
        Case{"Dpi1200", [](auto& r) { r.dpi = 1200; }, "", ""},
        Case{"Dpi71", [](auto& r) { r.dpi = 71; }, BAD, DPI},
        Case{"Dpi1201", [](auto& r) { r.dpi = 1201; }, BAD, DPI},
        Case{"DpiMax", [](auto& r) { r.dpi = 4294967295u; }, BAD, DPI},
        // format
        Case{"FormatUpperCase", [](auto& r) { r.payload.format = "PNG"; }, BAD, FORMAT},
        Case{"FormatEmpty", [](auto& r) { r.payload.format = ""; }, BAD, FORMAT},
        Case{"FormatWithNul", [](auto& r) { r.payload.format = std::string("png\0", 4); }, BAD, FORMAT},
        // declared dimensions
        Case{"Width16Height10000", with_png(grey1_png(16, 10000), 16, 10000), "", ""},
        Case{"Width10000Height16", with_png(grey1_png(10000, 16), 10000, 16), "", ""},
        Case{"Width15", [](auto& r) { r.payload.width_px = 15; }, BAD, RANGE},
        Case{"Width10001", [](auto& r) { r.payload.width_px = 10001; }, BAD, RANGE},
        Case{"Height15", [](auto& r) { r.payload.height_px = 15; }, BAD, RANGE},
        Case{"Height10001", [](auto& r) { r.payload.height_px = 10001; }, BAD, RANGE},
        Case{"WidthZero", [](auto& r) { r.payload.width_px = 0; }, BAD, RANGE},
        // media
        Case{"MediaToken", [](auto& r) { r.media = "4x6_in.label-2"; }, "", ""},
        Case{"Media128", [](auto& r) { r.media = std::string(128, 'm'); }, "", ""},
        Case{"MediaEmpty", [](auto& r) { r.media = ""; }, BAD, MEDIA},
        Case{"MediaTrailingSpace", [](auto& r) { r.media = "A4 "; }, BAD, MEDIA},
        Case{"Media129", [](auto& r) { r.media = std::string(129, 'm'); }, BAD, MEDIA},
        Case{"MediaSlash", [](auto& r) { r.media = "4/6"; }, BAD, MEDIA},
        Case{"MediaNonAscii", [](auto& r) { r.media = "\xC3\xA9"; }, BAD, MEDIA},
        // sizes and Base64
        Case{"Base64OneOverLimit", [](auto& r) { r.payload.base64 = std::string(6'990'523, 'A'); }, LARGE, TOO_LARGE},
        Case{"Base64AtLimitIsDecoded", [](auto& r) { r.payload.base64 = std::string(6'990'522, 'A'); }, BAD, BASE64},
        Case{"Base64LineBreak", [](auto& r) { r.payload.base64.insert(76, "\n"); }, BAD, BASE64},
        Case{"Base64TrailingCrLf", [](auto& r) { r.payload.base64 += "\r\n"; }, BAD, BASE64},
        Case{"Base64MissingPadding", [](auto& r) { r.payload.base64 = "iVBORw0KGgo"; }, BAD, BASE64},
        Case{"Base64LeftoverBits", [](auto& r) { r.payload.base64 = "iVBORw0KGgp="; }, BAD, BASE64},
        Case{"Base64PadInMiddle", [](auto& r) { r.payload.base64 = "iVA=" + r.payload.base64; }, BAD, BASE64},
        Case{"Base64Empty", [](auto& r) { r.payload.base64 = ""; }, BAD, NOT_PNG},
        Case{"DecodedOneOverLimit", with_png(Bytes(5'242'881, 0), 16, 24), LARGE, TOO_LARGE},
        Case{"DecodedAtLimit", with_png(Bytes(5'242'880, 0), 16, 24), BAD, NOT_PNG},
        // the PNG header
        Case{"Png23Bytes", with_png(Bytes(label_png().begin(), label_png().begin() + 23), 16, 24), BAD, NOT_PNG},
        Case{"PngSignatureOnly", [](auto& r) { r.payload.base64 = "iVBORw0KGgo="; }, BAD, NOT_PNG},
        Case{"NotPngSignature", with_png(Bytes(100, 0xFF), 16, 24), BAD, NOT_PNG},
        Case{"PngWidthZero", with_png(header_width_zero(), 16, 24), BAD, BAD_SIZE},
        Case{"DeclaredSwapped", with_png(tovenik::test::rgba_png(300, 200), 200, 300), BAD, DECLARED},
        Case{"DeclaredHeightDiffers", with_png(tovenik::test::rgba_png(300, 200), 300, 201), BAD, DECLARED},
        // the full decode
        Case{"Interlaced", with_png(grey1_png(40, 30, true), 40, 30), "", ""},
        // Its 100 million pixels are proved to decode without converting each one.
        Case{"Grey1OfLargestSize", with_png(grey1_png_of_largest_size(), RASTER_MAX_PX, RASTER_MAX_PX), "", ""},
        Case{"PngTruncated", with_png(truncated_png(), 16, 24), BAD, INVALID_PNG},
        Case{"PngImageChecksumWrong", with_png(idat_crc_broken_png(), 16, 24), BAD, INVALID_PNG},
        Case{"Rgba16Of10000SquaredOverBudget", with_png(tovenik::test::png_with_header_size(10000, 10000, 6, 16), 10000, 10000),
             BAD, INVALID_PNG},
        // the order of the tests
        Case{"IntentBeforePrinter", [](auto& r) { r.intent_id = ""; r.printer = ""; }, BAD, INTENT},
        Case{"TitleBeforeCopies", [](auto& r) { r.title = ""; r.copies = 0; }, BAD, TITLE},
        Case{"CopiesBeforeDpi", [](auto& r) { r.copies = 0; r.dpi = 0; }, BAD, COPIES},
        Case{"DpiBeforeFormat", [](auto& r) { r.dpi = 0; r.payload.format = "jpeg"; }, BAD, DPI},
        Case{"FormatBeforeDimensions", [](auto& r) { r.payload.format = "jpeg"; r.payload.width_px = 0; }, BAD, FORMAT},
        Case{"DimensionsBeforeMedia", [](auto& r) { r.payload.height_px = 0; r.media = ""; }, BAD, RANGE},
        Case{"MediaBeforeBase64Size",
             [](auto& r) { r.media = ""; r.payload.base64 = std::string(6'990'523, '!'); }, BAD, MEDIA},
        Case{"SizeBeforeDecoding", [](auto& r) { r.payload.base64 = std::string(6'990'524, '!'); }, LARGE, TOO_LARGE}),
    [](const auto& info) { return std::string(info.param.name); });

// Letters, digits, dot, underscore and hyphen pass; empty, space, plus, colon and non-ASCII bytes
// fail with the same error media gets inside a request.
TEST(CheckMediaToken, AcceptsTheTokenAlphabetOnly) {
    EXPECT_TRUE(check_media_token("Az09._-"));
    for (std::string_view bad : {"", "a b", "a+b", "a:b", "a\xC2\xA0"}) {
        auto checked = check_media_token(bad);
        ASSERT_FALSE(checked) << bad;
        EXPECT_EQ(checked.error(), (HelperError{error_code::BAD_REQUEST, MEDIA}));
    }
}

}  // namespace
