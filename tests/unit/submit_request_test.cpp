// Reading the submit payload out of a real envelope.
#include <gtest/gtest.h>

#include <string>

#include "host/envelope.hpp"
#include "host/submit_request.hpp"

namespace {

using namespace tovenik::host;

// The payload goes through the envelope reader first, as in the host.
std::expected<SubmitRequest, HelperError> parse_payload(std::string_view payload) {
    std::string body = R"({"protocol":1,"request_id":"r","type":"submit","payload":)" + std::string(payload) + "}";
    auto request = parse_request({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
    if (!request) {
        ADD_FAILURE() << "envelope unreadable: " << body;
        return std::unexpected(HelperError{});
    }
    return parse_submit_request(request->payload);
}

const std::string RASTER = R"({"format":"png","base64":"QUJD","width_px":812,"height_px":1218})";

std::string request_with(std::string_view members) {
    return R"({"intent_id":"i-1","printer":"Label queue","title":"Label",)" + std::string(members) + "}";
}

struct Mismatch {
    const char* name;
    std::string payload;
};
void PrintTo(const Mismatch& c, std::ostream* os) { *os << c.name; }

class SubmitMismatchTest : public ::testing::TestWithParam<Mismatch> {};

TEST_P(SubmitMismatchTest, IsTheProtocolMismatch) {
    auto parsed = parse_payload(GetParam().payload);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), err_submit_mismatch());
    EXPECT_EQ(parsed.error().code, "BAD_REQUEST");
    EXPECT_EQ(parsed.error().message, "The print job does not match protocol 1.");
}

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

TEST(ParseSubmitRequest, DefaultsCopiesAndMediaInTheObjectForm) {
    auto absent = parse_payload(request_with(R"("dpi":203,"payload":)" + RASTER));
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->copies, 1);
    EXPECT_FALSE(absent->media);

    auto null_media = parse_payload(request_with(R"("media":null,"dpi":203,"payload":)" + RASTER));
    ASSERT_TRUE(null_media);
    EXPECT_FALSE(null_media->media);
}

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

TEST(ParseSubmitRequest, ReadsTheArrayForms) {
    auto nested_arrays = parse_payload(R"(["i-2","Queue","Title",0,null,4294967295,["png","QUJD",10000,16]])");
    ASSERT_TRUE(nested_arrays);
    EXPECT_EQ(nested_arrays->intent_id, "i-2");
    EXPECT_EQ(nested_arrays->printer, "Queue");
    EXPECT_EQ(nested_arrays->title, "Title");
    EXPECT_EQ(nested_arrays->copies, 0);  // ranges are the validation's business
    EXPECT_FALSE(nested_arrays->media);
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

}  // namespace
