// The first half of a submit: validation in its fixed order, the fingerprint and the
// decision taken from the ledger.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/base64.hpp"
#include "host/fingerprint.hpp"
#include "host/submit.hpp"
#include "support/png_writer.hpp"

namespace {

using namespace tovenik::host;
using tovenik::test::TestPng;
using tovenik::test::to_base64;
using Bytes = std::vector<std::uint8_t>;

const Bytes& label_png() {
    static const Bytes png = tovenik::test::rgba_png(16, 24);
    return png;
}

SubmitRequest valid_request() {
    SubmitRequest request;
    request.intent_id = "order-7:label_2.a";
    request.printer = "Label queue";
    request.title = "Shipping label";
    request.copies = 1;
    request.dpi = 203;
    request.payload = {"png", to_base64(label_png()), 16, 24};
    return request;
}

// Puts a PNG (or any bytes) into the request, declared with the given size.
std::function<void(SubmitRequest&)> with_png(Bytes png, std::uint32_t width, std::uint32_t height) {
    return [png = std::move(png), width, height](SubmitRequest& r) {
        r.payload.base64 = to_base64(png);
        r.payload.width_px = width;
        r.payload.height_px = height;
    };
}

Bytes grey1_png(std::uint32_t width, std::uint32_t height, bool interlaced = false) {
    TestPng image = tovenik::test::test_png(width, height, 0, 1, std::vector<std::uint16_t>(std::size_t{width} * height, 1));
    image.interlaced = interlaced;
    return tovenik::test::encode_png(image);
}

Bytes truncated_png() {
    Bytes png = tovenik::test::rgba_png(16, 24);
    png.resize(tovenik::test::find_chunk(png, "IDAT") + 20);
    return png;
}

Bytes idat_crc_broken_png() {
    Bytes png = tovenik::test::rgba_png(16, 24);
    png[tovenik::test::find_chunk(png, "IDAT") + 9] ^= 0x01;
    return png;
}

Bytes header_width_zero() {
    Bytes png = tovenik::test::rgba_png(16, 24);
    tovenik::test::put_u32_be(png, 16, 0);
    return png;
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct Case {
    const char* name;
    std::function<void(SubmitRequest&)> tweak;
    std::string_view code;  // empty: the request passes
    std::string message;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string INTENT = "intent_id contains unsupported characters.";
const std::string PRINTER = "printer is empty, too long, or contains control characters.";
const std::string TITLE = "title is empty, too long, or contains control characters.";
const std::string COPIES = "Copies must be between 1 and 10.";
const std::string DPI = "DPI must be between 72 and 1200.";
const std::string FORMAT = "Protocol 1 accepts PNG labels only.";
const std::string RANGE = "Raster dimensions are outside the supported range.";
const std::string MEDIA = "media contains unsupported characters.";
const std::string TOO_LARGE = "The PNG label exceeds the helper limit.";
const std::string BASE64 = "The raster payload is not valid base64.";
const std::string NOT_PNG = "The raster payload is not a PNG.";
const std::string BAD_SIZE = "The PNG has invalid dimensions.";
const std::string DECLARED = "Declared raster dimensions do not match the PNG.";
const std::string INVALID_PNG = "The raster payload is not a valid PNG image.";
constexpr std::string_view BAD = error_code::BAD_REQUEST;
constexpr std::string_view LARGE = error_code::PAYLOAD_TOO_LARGE;

class ValidateSubmitTest : public ::testing::TestWithParam<Case> {};

TEST_P(ValidateSubmitTest, AnswersAsTheTableSays) {
    SubmitRequest request = valid_request();
    if (GetParam().tweak) GetParam().tweak(request);
    auto png = validate_submit_request(request);
    if (GetParam().code.empty()) {
        ASSERT_TRUE(png) << png.error().message;
        EXPECT_EQ(*png, decode_base64(request.payload.base64));  // the PNG file bytes
    } else {
        ASSERT_FALSE(png);
        EXPECT_EQ(png.error().code, GetParam().code);
        EXPECT_EQ(png.error().message, GetParam().message);
    }
}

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

TEST(CheckMediaToken, AcceptsTheTokenAlphabetOnly) {
    EXPECT_TRUE(check_media_token("Az09._-"));
    for (std::string_view bad : {"", "a b", "a+b", "a:b", "a\xC2\xA0"}) {
        auto checked = check_media_token(bad);
        ASSERT_FALSE(checked) << bad;
        EXPECT_EQ(checked.error(), (HelperError{error_code::BAD_REQUEST, MEDIA}));
    }
}

// ---- what the ledger says ----

const std::string FINGERPRINT = std::string(64, 'a');

JobRecord stored(std::string state, std::string sha = FINGERPRINT) {
    JobRecord record;
    record.intent_id = "intent-1";
    record.payload_sha256 = std::move(sha);
    record.state = std::move(state);
    record.printer = "Stored queue";
    record.os_job_id = "42";
    record.created_at_ms = 1000;
    record.updated_at_ms = 2000;
    return record;
}

struct Existing {
    const char* name;
    JobRecord record;
    std::string_view code;  // empty: the duplicate result
    std::string message;
};
void PrintTo(const Existing& c, std::ostream* os) { *os << c.name; }

const std::string CONFLICT = "This print-attempt identifier was already used for different output.";
const std::string FAILED = "This attempt already failed. Use a deliberate reprint attempt with a new identifier.";
const std::string OPEN = "This attempt may already be in the operating-system queue. Use a deliberate reprint attempt "
                         "instead of resubmitting it.";
const std::string CORRUPT = "The stored print attempt has an invalid state.";

class ExistingAttemptTest : public ::testing::TestWithParam<Existing> {};

TEST_P(ExistingAttemptTest, AnswersWithoutChangingTheLedger) {
    HostLedger ledger;
    ledger.updated_at_ms = 5;
    ledger.jobs["intent-1"] = GetParam().record;
    ledger.jobs["intent-0"] = stored("FAILED", std::string(64, 'b'));
    const HostLedger before = ledger;

    auto answer = existing_attempt_answer(ledger, "intent-1", FINGERPRINT);
    ASSERT_TRUE(answer);
    if (GetParam().code.empty()) {
        ASSERT_TRUE(*answer) << answer->error().message;
        const JobRecord& r = GetParam().record;
        EXPECT_EQ(**answer, (nlohmann::json{{"duplicate", true}, {"intent_id", r.intent_id}, {"os_job_id", "42"},
                                            {"printer", "Stored queue"}, {"state", r.state}}));
        EXPECT_EQ((*answer)->dump(),
                  R"({"duplicate":true,"intent_id":")" + r.intent_id + R"(","os_job_id":"42","printer":"Stored queue","state":")" +
                      r.state + R"("})");
    } else {
        ASSERT_FALSE(*answer);
        EXPECT_EQ(answer->error().code, GetParam().code);
        EXPECT_EQ(answer->error().message, GetParam().message);
    }
    EXPECT_EQ(ledger, before);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ExistingAttemptTest,
    ::testing::Values(
        Existing{"SubmittedIsDuplicate", stored("SUBMITTED"), "", ""},
        Existing{"ObservedIsDuplicate", stored("OBSERVED"), "", ""},
        Existing{"CompletedIsDuplicate", stored("COMPLETED"), "", ""},
        Existing{"FailedIsRefused", stored("FAILED"), error_code::ATTEMPT_FAILED, FAILED},
        Existing{"UnknownIsOpen", stored("UNKNOWN"), error_code::UNKNOWN_OUTCOME, OPEN},
        Existing{"DispatchingIsOpen", stored("DISPATCHING"), error_code::UNKNOWN_OUTCOME, OPEN},
        Existing{"InventedStateIsCorrupt", stored("PRINTED"), error_code::STATE_CORRUPT, CORRUPT},
        Existing{"LowerCaseStateIsCorrupt", stored("submitted"), error_code::STATE_CORRUPT, CORRUPT},
        Existing{"EmptyStateIsCorrupt", stored(""), error_code::STATE_CORRUPT, CORRUPT},
        // The fingerprint decides first, whatever the state.
        Existing{"OtherOutputSubmitted", stored("SUBMITTED", std::string(64, 'b')), error_code::INTENT_CONFLICT, CONFLICT},
        Existing{"OtherOutputFailed", stored("FAILED", std::string(64, 'b')), error_code::INTENT_CONFLICT, CONFLICT},
        Existing{"OtherOutputDispatching", stored("DISPATCHING", std::string(64, 'b')), error_code::INTENT_CONFLICT, CONFLICT},
        Existing{"OtherOutputInventedState", stored("PRINTED", std::string(64, 'b')), error_code::INTENT_CONFLICT, CONFLICT},
        Existing{"UpperCaseDigestDiffers", stored("SUBMITTED", std::string(64, 'A')), error_code::INTENT_CONFLICT, CONFLICT},
        // The result copies the record's own members.
        Existing{"RecordUnderAnotherIntentId",
                 [] { JobRecord r = stored("SUBMITTED"); r.intent_id = "written-differently"; return r; }(), "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExistingAttempt, NoRecordMeansANewAttempt) {
    HostLedger ledger;
    ledger.jobs["intent-1"] = stored("SUBMITTED");
    EXPECT_FALSE(existing_attempt_answer(ledger, "intent-2", FINGERPRINT));
    EXPECT_FALSE(existing_attempt_answer(ledger, "Intent-1", FINGERPRINT));  // keys compare byte for byte
    EXPECT_FALSE(existing_attempt_answer(HostLedger{}, "intent-1", FINGERPRINT));
}

// ---- the whole first half ----

std::string fingerprint_of(const SubmitRequest& request) {
    auto png = decode_base64(request.payload.base64);
    return attempt_fingerprint(*png, request.printer, request.media, request.dpi, request.copies).value();
}

TEST(PrepareSubmit, GivesTheNewAttemptWithItsPngAndFingerprint) {
    HostLedger ledger;
    ledger.jobs["other"] = stored("SUBMITTED");
    SubmitRequest request = valid_request();
    request.media = "4x6";
    auto prepared = prepare_submit(ledger, request);
    ASSERT_TRUE(std::holds_alternative<NewAttempt>(prepared));
    const auto& attempt = std::get<NewAttempt>(prepared);
    EXPECT_EQ(attempt.png, label_png());
    EXPECT_EQ(attempt.fingerprint, fingerprint_of(request));
}

TEST(PrepareSubmit, ValidatesBeforeLookingAtTheLedger) {
    HostLedger ledger;
    SubmitRequest request = valid_request();
    ledger.jobs[request.intent_id] = stored("SUBMITTED", std::string(64, 'b'));
    request.copies = 0;
    auto prepared = prepare_submit(ledger, request);
    ASSERT_TRUE(std::holds_alternative<SubmitAnswer>(prepared));
    EXPECT_EQ(std::get<SubmitAnswer>(prepared).error().message, COPIES);
}

TEST(PrepareSubmit, RepeatWithAnotherTitleIsADuplicateAndWithOtherCopiesAConflict) {
    HostLedger ledger;
    SubmitRequest first = valid_request();
    JobRecord record = stored("SUBMITTED", fingerprint_of(first));
    record.intent_id = first.intent_id;
    record.printer = first.printer;
    ledger.jobs[first.intent_id] = record;

    SubmitRequest retitled = first;
    retitled.title = "Another title";
    auto duplicate = prepare_submit(ledger, retitled);
    ASSERT_TRUE(std::holds_alternative<SubmitAnswer>(duplicate));
    ASSERT_TRUE(std::get<SubmitAnswer>(duplicate));
    EXPECT_EQ(std::get<SubmitAnswer>(duplicate)->dump(),
              R"({"duplicate":true,"intent_id":"order-7:label_2.a","os_job_id":"42","printer":"Label queue","state":"SUBMITTED"})");

    SubmitRequest more_copies = first;
    more_copies.copies = 2;
    auto conflict = prepare_submit(ledger, more_copies);
    ASSERT_TRUE(std::holds_alternative<SubmitAnswer>(conflict));
    EXPECT_EQ(std::get<SubmitAnswer>(conflict).error().code, error_code::INTENT_CONFLICT);
}

TEST(RecordNewAttempt, StoresADispatchingRecordAndStampsTheLedger) {
    HostLedger ledger;
    ledger.updated_at_ms = 1;
    ledger.jobs["other"] = stored("COMPLETED");
    const SubmitRequest request = valid_request();
    record_new_attempt(ledger, request, FINGERPRINT, 1'700'000'000'123);

    EXPECT_EQ(ledger.updated_at_ms, 1'700'000'000'123u);
    ASSERT_EQ(ledger.jobs.size(), 2u);
    EXPECT_EQ(ledger.jobs.at("other"), stored("COMPLETED"));
    JobRecord expected;
    expected.intent_id = request.intent_id;
    expected.payload_sha256 = FINGERPRINT;
    expected.state = "DISPATCHING";
    expected.printer = "Label queue";
    expected.created_at_ms = 1'700'000'000'123;
    expected.updated_at_ms = 1'700'000'000'123;
    EXPECT_EQ(ledger.jobs.at(request.intent_id), expected);
}

}  // namespace
