#include "host/submit_request.hpp"

#include "common/json_reader.hpp"

namespace tovenik::host {
namespace {

using json::Reader;

// The record descriptions the reader puts into its error texts; those never leave the host.
constexpr std::string_view expected_submit_request_text = "struct SubmitRequest";
constexpr std::string_view expected_raster_payload_text = "struct RasterPayload";

// Inside the payload a repeated member keeps its last value (it is a generic value), so the
// object forms are read with read_record_last_wins.

bool read_raster(Reader& reader, RasterPayload& out) {
    auto format = [&](Reader& r) { return r.read_string(out.format); };
    auto base64 = [&](Reader& r) { return r.read_string(out.base64); };
    auto width_px = [&](Reader& r) { return r.read_u32(out.width_px); };
    auto height_px = [&](Reader& r) { return r.read_u32(out.height_px); };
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
        return reader.read_tuple(expected_submit_request_text, 7, {intent_id, printer, title, copies, media, dpi, payload});
    }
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

}  // namespace

HelperError err_submit_mismatch() {
    return HelperError{error_code::BAD_REQUEST, "The print job does not match protocol 1."};
}

std::expected<SubmitRequest, HelperError> parse_submit_request(std::string_view payload) {
    SubmitRequest request;
    if (!json::read_document(payload, [&](Reader& r) { return read_request(r, request); })) {
        return std::unexpected(err_submit_mismatch());
    }
    return request;
}

}  // namespace tovenik::host
