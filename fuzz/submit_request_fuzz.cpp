// Any bytes as a submit payload: reading and every test up to the full PNG decode. A refusal
// is one of the fixed answers and names the first test that fails; an accepted request keeps
// every limit and its PNG decodes to the declared size. Bytes that are not one JSON value go
// in as the PNG file of an otherwise valid request, mostly with their chunk checksums made
// right, so that the decoder gets past them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "common/png_decode.hpp"
#include "common/text.hpp"
#include "host/base64.hpp"
#include "host/envelope.hpp"
#include "host/submit_request.hpp"
#include "support/png_writer.hpp"

namespace {

using namespace tovenik;
using namespace tovenik::host;

constexpr std::string_view BAD = error_code::BAD_REQUEST;

// Every answer the two functions may give, written out here so that a changed text shows.
const HelperError MISMATCH{BAD, "The print job does not match protocol 1."};
const HelperError INTENT{BAD, "intent_id contains unsupported characters."};
const HelperError PRINTER{BAD, "printer is empty, too long, or contains control characters."};
const HelperError TITLE{BAD, "title is empty, too long, or contains control characters."};
const HelperError COPIES{BAD, "Copies must be between 1 and 10."};
const HelperError DPI{BAD, "DPI must be between 72 and 1200."};
const HelperError FORMAT{BAD, "Protocol 1 accepts PNG labels only."};
const HelperError RANGE{BAD, "Raster dimensions are outside the supported range."};
const HelperError MEDIA{BAD, "media contains unsupported characters."};
const HelperError TOO_LARGE{error_code::PAYLOAD_TOO_LARGE, "The PNG label exceeds the helper limit."};
const HelperError BASE64{BAD, "The raster payload is not valid base64."};
const HelperError NOT_PNG{BAD, "The raster payload is not a PNG."};
const HelperError BAD_SIZE{BAD, "The PNG has invalid dimensions."};
const HelperError DECLARED{BAD, "Declared raster dimensions do not match the PNG."};
const HelperError INVALID_PNG{BAD, "The raster payload is not a valid PNG image."};
const HelperError DECODED{BAD, "The decoded PNG dimensions do not match its header."};

// The answers about the PNG file itself, given only once every member above passed.
const HelperError* const FILE_REFUSALS[] = {&TOO_LARGE, &BASE64, &NOT_PNG, &BAD_SIZE, &DECLARED, &INVALID_PNG, &DECODED};

// The conversion to RGBA of a larger image outlasts the fuzzer's time limit in this build.
constexpr std::uint64_t FULL_DECODE_MAX_PIXELS = 1 << 18;

// 1 to max_bytes bytes, each an ASCII letter or digit or one of `marks`.
bool token_ok(std::string_view text, std::size_t max_bytes, std::string_view marks) {
    if (text.empty() || text.size() > max_bytes) return false;
    for (char c : text) {
        if (!(marks.contains(c) || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

// Counted by code point here, unlike the validator's byte test: C0, DEL and C1 are controls.
bool display_text_ok(std::string_view text, std::size_t max_bytes) {
    if (text.empty() || text.size() > max_bytes) return false;
    while (!text.empty()) {
        const Utf8Sequence sequence = next_utf8_sequence(text);
        if (sequence.code_point < 0x20 || (sequence.code_point >= 0x7F && sequence.code_point <= 0x9F)) return false;
        text.remove_prefix(sequence.length);
    }
    return true;
}

// The answer of the first failing test of the request's members; none when all pass.
const HelperError* first_member_refusal(const SubmitRequest& r) {
    if (!token_ok(r.intent_id, INTENT_ID_MAX_BYTES, "-.:_")) return &INTENT;
    if (!display_text_ok(r.printer, PRINTER_MAX_BYTES)) return &PRINTER;
    if (!display_text_ok(r.title, TITLE_MAX_BYTES)) return &TITLE;
    if (r.copies < 1 || r.copies > 10) return &COPIES;
    if (r.dpi < 72 || r.dpi > 1200) return &DPI;
    if (r.payload.format != "png") return &FORMAT;
    const auto in_range = [](std::uint32_t px) { return px >= 16 && px <= 10'000; };
    if (!in_range(r.payload.width_px) || !in_range(r.payload.height_px)) return &RANGE;
    if (r.media && !token_ok(*r.media, MEDIA_MAX_BYTES, "._-")) return &MEDIA;
    return nullptr;
}

std::string write_request(const SubmitRequest& r, bool array_form) {
    const std::string media = r.media ? json::quote(*r.media) : "null";
    const std::string width = std::to_string(r.payload.width_px);
    const std::string height = std::to_string(r.payload.height_px);
    if (array_form) {
        return "[" + json::quote(r.intent_id) + "," + json::quote(r.printer) + "," + json::quote(r.title) + "," +
               std::to_string(r.copies) + "," + media + "," + std::to_string(r.dpi) + ",[" +
               json::quote(r.payload.format) + "," + json::quote(r.payload.base64) + "," + width + "," + height + "]]";
    }
    return "{\"intent_id\":" + json::quote(r.intent_id) + ",\"printer\":" + json::quote(r.printer) +
           ",\"title\":" + json::quote(r.title) + ",\"copies\":" + std::to_string(r.copies) + ",\"media\":" + media +
           ",\"dpi\":" + std::to_string(r.dpi) + ",\"payload\":{\"format\":" + json::quote(r.payload.format) +
           ",\"base64\":" + json::quote(r.payload.base64) + ",\"width_px\":" + width + ",\"height_px\":" + height +
           "}}";
}

bool same_request(const SubmitRequest& a, const SubmitRequest& b) {
    return a.intent_id == b.intent_id && a.printer == b.printer && a.title == b.title && a.copies == b.copies &&
           a.media == b.media && a.dpi == b.dpi && a.payload.format == b.payload.format &&
           a.payload.base64 == b.payload.base64 && a.payload.width_px == b.payload.width_px &&
           a.payload.height_px == b.payload.height_px;
}

// The payload text as the envelope hands it over: one well-formed value without white space around it.
void check_payload(std::string_view payload) {
    auto request = parse_submit_request(payload);
    if (!request) {
        FUZZ_CHECK(request.error() == MISMATCH, "a payload that does not read is the protocol mismatch");
        return;
    }
    const SubmitRequest& r = *request;
    for (std::string_view text : {std::string_view(r.intent_id), std::string_view(r.printer),
                                  std::string_view(r.title), std::string_view(r.payload.format),
                                  std::string_view(r.payload.base64)}) {
        FUZZ_CHECK(tovenik::is_valid_utf8(text), "read texts are valid UTF-8");
    }
    if (r.media) FUZZ_CHECK(tovenik::is_valid_utf8(*r.media), "read media is valid UTF-8");
    for (bool array_form : {false, true}) {
        auto again = parse_submit_request(write_request(r, array_form));
        FUZZ_CHECK(again.has_value(), "a read request, written again, reads");
        FUZZ_CHECK(same_request(*again, r), "a read request, written again, reads to the same values");
    }

    auto png = validate_submit_request(r);
    const HelperError* expected = first_member_refusal(r);
    if (!png) {
        const HelperError& error = png.error();
        if (expected) {
            FUZZ_CHECK(error == *expected, "the first failing member is the answer");
            return;
        }
        bool known = false;
        for (const HelperError* refusal : FILE_REFUSALS) known = known || error == *refusal;
        FUZZ_CHECK(known, "a refusal of the PNG file is one of the fixed answers");
        if (error == TOO_LARGE) {
            FUZZ_CHECK(r.payload.base64.size() > BASE64_MAX_BYTES || r.payload.base64.size() / 4 * 3 > PNG_MAX_BYTES,
                       "too large only for a large payload");
        }
        return;
    }
    FUZZ_CHECK(expected == nullptr, "an accepted request passes every member test");
    FUZZ_CHECK(r.payload.base64.size() <= BASE64_MAX_BYTES, "accepted Base64 within its limit");
    FUZZ_CHECK(png->size() <= PNG_MAX_BYTES, "accepted PNG within its limit");
    FUZZ_CHECK(decode_base64(r.payload.base64) == *png, "the accepted bytes are the decoded Base64");

    // What printing does with the file later: it must decode to the size that was accepted.
    if (std::uint64_t{r.payload.width_px} * r.payload.height_px > FULL_DECODE_MAX_PIXELS) return;
    auto image = decode_png_rgba8(*png);
    FUZZ_CHECK(image.has_value(), "an accepted PNG decodes to pixels");
    FUZZ_CHECK(image->size == (PngSize{r.payload.width_px, r.payload.height_px}), "decoded size is the declared size");
    FUZZ_CHECK(image->rgba.size() == std::size_t{image->size.width} * image->size.height * 4, "pixel buffer size");
}

std::uint32_t read_u32_be(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

// Writes the right checksum into every whole chunk after the signature.
void repair_checksums(std::vector<std::uint8_t>& png) {
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::size_t length = read_u32_be(png.data() + at);
        if (length > png.size() - at - 12) return;
        tovenik::test::refresh_crc(png, at);
        at += 12 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The envelope takes a payload's text exactly like this.
    std::string_view payload;
    if (json::read_document(text, [&](json::Reader& r) { return r.read_value_text(payload); })) {
        check_payload(payload);
        return 0;
    }

    // Not JSON: the bytes are the PNG file of a valid request declaring the size its header
    // names. The length picks the variant: the array form for odd lengths, and the checksums
    // as given for two lengths in sixteen.
    std::vector<std::uint8_t> png(data, data + size);
    if (size % 16 < 14) repair_checksums(png);
    SubmitRequest request;
    request.intent_id = "fuzz-1";
    request.printer = "Label queue";
    request.title = "Label";
    request.dpi = 203;
    request.payload.format = "png";
    request.payload.base64 = tovenik::test::to_base64(png);
    request.payload.width_px = size >= 24 ? read_u32_be(data + 16) : 16;
    request.payload.height_px = size >= 24 ? read_u32_be(data + 20) : 16;
    check_payload(write_request(request, size % 2 == 1));
    return 0;
}
