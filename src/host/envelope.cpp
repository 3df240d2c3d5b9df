/*
 * Reads and writes the envelopes of the native-messaging protocol and checks identifiers.
 * parse_request reads the body as one JSON document, taking either an object with named members or
 * an array of the same fields in order, and fills a Request whose payload text still points into
 * the body. encode_response writes the reply by hand in a fixed member order. is_token and
 * validate_identifier check the identifier alphabet, and handle_hello returns the host's fixed
 * description.
 */
#include "host/envelope.hpp"

#include "common/bridge_activity.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "common/version.hpp"

namespace tovenik::host {

std::expected<Request, UnreadableEnvelope> parse_request(std::span<const std::uint8_t> body) try {
    using json::Reader;
    // The bytes are viewed, not copied, which is why the payload view lives only as long as body.
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    Request request;
    auto protocol = [&](Reader& r) { return r.read_u32(request.protocol); };
    auto request_id = [&](Reader& r) { return r.read_string(request.request_id); };
    auto type = [&](Reader& r) { return r.read_string(request.type); };
    auto payload = [&](Reader& r) { return r.read_value_text(request.payload); };
    auto read = json::read_document(text, [&](Reader& r) {
        // The array form takes the same four readers in the record's member order.
        if (r.at_sequence()) return r.read_tuple("struct Request", 3, {protocol, request_id, type, payload});
        return r.read_record("struct Request", {
            json::required("protocol", protocol),
            json::required("request_id", request_id),
            json::required("type", type),
            json::optional("payload", payload),
        });
    });
    if (!read) return std::unexpected(UnreadableEnvelope{});
    return request;
} catch (...) {
    return std::unexpected(UnreadableEnvelope{});  // the texts could not be held
}

std::expected<std::string, HelperError> encode_response(const Response& response) try {
    // The texts of the envelope are written straight into the output: a request_id as long
    // as a whole frame is not copied again on its way out. They are UTF-8 already (read by
    // the reader, or the host's own).
    const auto* error = std::get_if<HelperError>(&response.outcome);
    std::string out;
    // The reserve is only an estimate: the escaping done by append_string can still make the
    // string grow past it.
    out.reserve(128 + response.request_id.size() + (error ? error->message.size() : 0));
    out += R"({"protocol":1,"request_id":)";
    json::append_string(out, response.request_id);
    if (const auto* result = std::get_if<nlohmann::json>(&response.outcome)) {
        out += R"(,"ok":true,"result":)";
        out += result->dump();  // refuses text that is not UTF-8: such a response cannot be sent
    } else {
        // With no json result, outcome holds the HelperError, so error is non-null here.
        out += R"(,"ok":false,"error":{"code":)";
        json::append_string(out, error->code);
        out += R"(,"message":)";
        json::append_string(out, error->message);
        out += '}';
    }
    out += '}';
    return out;
} catch (const std::exception& e) {
    // A throwing dump and a failed allocation both end up as IO_ERROR carrying the exception's
    // text.
    return std::unexpected(HelperError{error_code::IO_ERROR, e.what()});
}

bool is_token(std::string_view value, std::size_t max_bytes, std::string_view punctuation) {
    // ok only ever turns false. A byte belonging to a multi-byte UTF-8 character is never a
    // letter, a digit or listed punctuation, so any such value fails.
    bool ok = !value.empty() && value.size() <= max_bytes;
    for (char c : value) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       punctuation.find(c) != std::string_view::npos;
        ok = ok && allowed;
    }
    return ok;
}

std::expected<void, HelperError> validate_identifier(std::string_view name, std::string_view value,
                                                     std::size_t max_bytes) {
    // The message names the caller's field, as in "request_id contains unsupported characters.",
    // but does not say whether length or alphabet was at fault.
    if (is_token(value, max_bytes, "-.:_")) return {};
    return std::unexpected(
        HelperError{error_code::BAD_REQUEST, std::string(name) + " contains unsupported characters."});
}

nlohmann::json handle_hello() {
    // nlohmann::json keeps object members sorted by key, so the alphabetical listing here is also
    // the written order.
    return nlohmann::json{
        {"arch", "x86_64"},
        {"capabilities", nlohmann::json::array({"list_printers", "submit_png", "get_job", "durable_idempotency"})},
        {"platform", "windows"},
        {"protocol", PROTOCOL_VERSION},
        {"version", VERSION},
    };
}

}  // namespace tovenik::host
