#include "host/submit_request.hpp"

#include <limits>

namespace tovenik::host {
namespace {

using Json = nlohmann::json;

bool read_text(Json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = std::move(value.get_ref<std::string&>());
    return true;
}

// Only numbers written as plain non-negative integers: nlohmann types anything written
// with a minus sign (even -0) as signed, and anything with a fraction or exponent as float.
template <typename Unsigned>
bool read_unsigned(const Json& value, Unsigned& out) {
    if (!value.is_number_unsigned()) return false;
    auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<Unsigned>::max()) return false;
    out = static_cast<Unsigned>(n);
    return true;
}

bool read_media(Json& value, std::optional<std::string>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    std::string text;
    if (!read_text(value, text)) return false;
    out = std::move(text);
    return true;
}

// A member of the object form; null when it is absent.
Json* member(Json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

bool read_raster(Json& value, RasterPayload& out) {
    if (value.is_array()) {
        if (value.size() != 4) return false;
        return read_text(value[0], out.format) && read_text(value[1], out.base64) &&
               read_unsigned(value[2], out.width_px) && read_unsigned(value[3], out.height_px);
    }
    if (!value.is_object()) return false;
    Json* format = member(value, "format");
    Json* base64 = member(value, "base64");
    Json* width = member(value, "width_px");
    Json* height = member(value, "height_px");
    return format && base64 && width && height && read_text(*format, out.format) &&
           read_text(*base64, out.base64) && read_unsigned(*width, out.width_px) &&
           read_unsigned(*height, out.height_px);
}

bool read_request(Json& value, SubmitRequest& out) {
    if (value.is_array()) {
        // Every member in declared order; here `copies` is not optional.
        if (value.size() != 7) return false;
        return read_text(value[0], out.intent_id) && read_text(value[1], out.printer) &&
               read_text(value[2], out.title) && read_unsigned(value[3], out.copies) &&
               read_media(value[4], out.media) && read_unsigned(value[5], out.dpi) && read_raster(value[6], out.payload);
    }
    if (!value.is_object()) return false;
    Json* intent_id = member(value, "intent_id");
    Json* printer = member(value, "printer");
    Json* title = member(value, "title");
    Json* copies = member(value, "copies");
    Json* media = member(value, "media");
    Json* dpi = member(value, "dpi");
    Json* payload = member(value, "payload");
    if (!intent_id || !printer || !title || !dpi || !payload) return false;
    out.copies = 1;
    out.media.reset();
    return read_text(*intent_id, out.intent_id) && read_text(*printer, out.printer) && read_text(*title, out.title) &&
           (!copies || read_unsigned(*copies, out.copies)) && (!media || read_media(*media, out.media)) &&
           read_unsigned(*dpi, out.dpi) && read_raster(*payload, out.payload);
}

}  // namespace

HelperError err_submit_mismatch() {
    return HelperError{error_code::BAD_REQUEST, "The print job does not match protocol 1."};
}

std::expected<SubmitRequest, HelperError> parse_submit_request(nlohmann::json payload) {
    SubmitRequest request;
    if (!read_request(payload, request)) return std::unexpected(err_submit_mismatch());
    return request;
}

}  // namespace tovenik::host
