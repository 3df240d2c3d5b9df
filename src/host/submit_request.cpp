/*
 * Reads a submit payload into a SubmitRequest and then tests it field by field, ending with a full
 * PNG decode. parse_submit_request hands read_request to json::read_document, and read_request
 * takes either the object or the array form and passes the nested payload to read_raster.
 * validate_submit_request runs afterwards on the parsed struct and answers the first failing test
 * as an error, or the PNG file bytes when every test passes. Any read failure, whatever its cause,
 * becomes err_submit_mismatch.
 */
#include "host/submit_request.hpp"

#include <utility>

#include "common/json_reader.hpp"
#include "common/png_decode.hpp"
#include "host/base64.hpp"
#include "host/envelope.hpp"
#include "host/png_label.hpp"

namespace tovenik::host {
namespace {

using json::Reader;

// The record descriptions the reader puts into its error texts; those never leave the host.
constexpr std::string_view expected_submit_request_text = "struct SubmitRequest";
constexpr std::string_view expected_raster_payload_text = "struct RasterPayload";

// Inside the payload a repeated member keeps its last value (it is a generic value), so the
// object forms are read with read_record_last_wins.

bool read_raster(Reader& reader, RasterPayload& out) {
    // Each lambda writes straight into `out`, so a read that fails partway leaves `out` partly
    // filled; parse_submit_request returns the request only on success.
    auto format = [&](Reader& r) { return r.read_string(out.format); };
    auto base64 = [&](Reader& r) { return r.read_string(out.base64); };
    auto width_px = [&](Reader& r) { return r.read_u32(out.width_px); };
    auto height_px = [&](Reader& r) { return r.read_u32(out.height_px); };
    // The array form gives the members by position in declared order, with the count of 4 matching
    // the four readers.
    if (reader.at_sequence()) return reader.read_tuple(expected_raster_payload_text, 4, {format, base64, width_px, height_px});
    return reader.read_record_last_wins(expected_raster_payload_text, {
        json::required("format", format),
        json::required("base64", base64),
        json::required("width_px", width_px),
        json::required("height_px", height_px),
    });
}

bool read_request(Reader& reader, SubmitRequest& out) {
    auto intent_id = [&](Reader& r) { return r.read_string(out.intent_id); };
    auto printer = [&](Reader& r) { return r.read_string(out.printer); };
    auto title = [&](Reader& r) { return r.read_string(out.title); };
    auto copies = [&](Reader& r) { return r.read_u16(out.copies); };
    auto media = [&](Reader& r) { return r.read_optional_string(out.media); };
    auto dpi = [&](Reader& r) { return r.read_u32(out.dpi); };
    auto payload = [&](Reader& r) { return read_raster(r, out.payload); };
    // Every member in declared order; here `copies` is not optional.
    if (reader.at_sequence()) {
        // Position five is `media`, read by read_optional_string, so the array form can still
        // carry no media.
        return reader.read_tuple(expected_submit_request_text, 7, {intent_id, printer, title, copies, media, dpi, payload});
    }
    // Set before reading the object form because an absent optional member never runs its reader;
    // this way absent `copies` and `media` end as 1 and none whatever `out` held before.
    out.copies = 1;
    out.media.reset();
    return reader.read_record_last_wins(expected_submit_request_text, {
        json::required("intent_id", intent_id),
        json::required("printer", printer),
        json::required("title", title),
        json::optional("copies", copies),
        json::optional("media", media),
        json::required("dpi", dpi),
        json::required("payload", payload),
    });
}

std::unexpected<HelperError> bad_request(std::string message) {
    return std::unexpected(HelperError{error_code::BAD_REQUEST, std::move(message)});
}

// Texts from the JSON reader are valid UTF-8, where a C2 byte always starts a two-byte
// character; C2 80 to C2 9F are exactly the C1 controls U+0080 to U+009F.
bool has_control_character(std::string_view text) {
    // A byte below 0x20 or 0x7F is an ASCII control. For "a\xC2\x85b", i=1 finds C2, and the next
    // byte 0x85 lies in 80 to 9F, so the answer is true. A C2 as the last byte has no next byte
    // and is passed over.
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

std::expected<void, HelperError> check_display_text(std::string_view name, std::string_view text,
                                                    std::size_t max_bytes) {
    // All three rules share one message. For example, a 201-byte title exceeds TITLE_MAX_BYTES of
    // 200 and gets the same answer as an empty one.
    if (text.empty() || text.size() > max_bytes || has_control_character(text)) {
        return bad_request(std::string(name) + " is empty, too long, or contains control characters.");
    }
    return {};
}

// Both bounds are inclusive: 16 and 10000 pass, 15 and 10001 fail.
bool in_raster_range(std::uint32_t px) { return px >= RASTER_MIN_PX && px <= RASTER_MAX_PX; }

}  // namespace

HelperError err_submit_mismatch() {
    return HelperError{error_code::BAD_REQUEST, "The print job does not match protocol 1."};
}

std::expected<SubmitRequest, HelperError> parse_submit_request(std::string_view payload) {
    SubmitRequest request;
    // The reader's own reason is dropped here, so its record descriptions stay inside the host.
    if (!json::read_document(payload, [&](Reader& r) { return read_request(r, request); })) {
        return std::unexpected(err_submit_mismatch());
    }
    return request;
}

HelperError err_invalid_base64() {
    return HelperError{error_code::BAD_REQUEST, "The raster payload is not valid base64."};
}

HelperError err_invalid_png() {
    return HelperError{error_code::BAD_REQUEST, "The raster payload is not a valid PNG image."};
}

std::expected<void, HelperError> check_media_token(std::string_view media) {
    // Letters and digits plus the three extra characters given here, within MEDIA_MAX_BYTES.
    if (is_token(media, MEDIA_MAX_BYTES, "._-")) return {};
    return bad_request("media contains unsupported characters.");
}

// The cheap field tests come first, and the base64 and PNG work runs only once every field has
// passed.
std::expected<std::vector<std::uint8_t>, HelperError> validate_submit_request(const SubmitRequest& request) {
    if (auto ok = validate_identifier("intent_id", request.intent_id, INTENT_ID_MAX_BYTES); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = check_display_text("printer", request.printer, PRINTER_MAX_BYTES); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = check_display_text("title", request.title, TITLE_MAX_BYTES); !ok) return std::unexpected(ok.error());
    // copies 0 or 11 fails, and 1 through 10 pass.
    if (request.copies < COPIES_MIN || request.copies > COPIES_MAX) {
        return bad_request("Copies must be between 1 and 10.");
    }
    if (request.dpi < DPI_MIN || request.dpi > DPI_MAX) return bad_request("DPI must be between 72 and 1200.");

    const RasterPayload& raster = request.payload;
    // The comparison is exact, so "PNG" in upper case is refused.
    if (raster.format != "png") return bad_request("Protocol 1 accepts PNG labels only.");
    if (!in_raster_range(raster.width_px) || !in_raster_range(raster.height_px)) {
        return bad_request("Raster dimensions are outside the supported range.");
    }
    // An absent media needs no test.
    if (request.media) {
        if (auto ok = check_media_token(*request.media); !ok) return std::unexpected(ok.error());
    }

    // Measured before decoding, so an oversized label costs no work.
    const HelperError too_large{error_code::PAYLOAD_TOO_LARGE, "The PNG label exceeds the helper limit."};
    if (raster.base64.size() > BASE64_MAX_BYTES) return std::unexpected(too_large);
    auto png = decode_base64(raster.base64);
    if (!png) return std::unexpected(err_invalid_base64());
    // A second size limit, applied to the decoded bytes, since base64 length alone does not bound
    // them exactly.
    if (png->size() > PNG_MAX_BYTES) return std::unexpected(too_large);

    auto header = check_png_header(*png);
    if (!header) return std::unexpected(header.error());
    // The header is compared with the declared size first; a header of 200x100 against a declared
    // 100x200 fails here before any full decode.
    if (header->width != raster.width_px || header->height != raster.height_px) {
        return bad_request("Declared raster dimensions do not match the PNG.");
    }
    auto decoded = check_png_decodes(*png);
    if (!decoded) return std::unexpected(err_invalid_png());  // whatever the decoder's reason
    if (decoded->width != raster.width_px || decoded->height != raster.height_px) {
        return bad_request("The decoded PNG dimensions do not match its header.");
    }
    // The file bytes as sent, not the decoded pixels.
    return std::move(*png);
}

}  // namespace tovenik::host
