#pragma once
// Request and response envelopes of the native-messaging protocol.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "host/helper_error.hpp"

namespace tovenik::host {

inline constexpr std::size_t REQUEST_ID_MAX_BYTES = 128;
inline constexpr std::size_t INTENT_ID_MAX_BYTES = 160;

struct Request {
    std::uint32_t protocol = 0;
    std::string request_id;
    std::string type;
    // The payload's JSON text exactly as written, checked to be one well-formed value but
    // not built into anything: its readers take what they need from it. It points into the
    // body it was read from; "null" when absent.
    std::string_view payload = "null";
};

// Why a body is not a readable envelope is never reported; every failure gets one answer.
struct UnreadableEnvelope {};

// The body is one JSON text, all of its bytes: an object (or the array form) with the
// envelope's members. Reading takes time linear in the body and needs no memory beyond the
// texts it hands over; a number is only converted where it is needed (`protocol`). A body
// that cannot be read for want of memory is unreadable as well. The request's payload
// lives as long as `body`.
std::expected<Request, UnreadableEnvelope> parse_request(std::span<const std::uint8_t> body);

struct Response {
    std::string request_id;
    std::variant<nlohmann::json, HelperError> outcome;  // result, or the failure
};

// Compact UTF-8 JSON, members in the protocol's fixed order. Fails only for a result
// that cannot be written as JSON (text that is not UTF-8), or that cannot be held.
std::expected<std::string, HelperError> encode_response(const Response& response);

// Whether `value` has 1 to max_bytes bytes, each an ASCII letter or digit or one of the
// `punctuation` characters: the alphabet of the protocol's identifiers and tokens.
bool is_token(std::string_view value, std::size_t max_bytes, std::string_view punctuation);

// request_id and intent_id: tokens of letters, digits, '-', '.', ':' and '_'.
std::expected<void, HelperError> validate_identifier(std::string_view name, std::string_view value,
                                                     std::size_t max_bytes);

nlohmann::json handle_hello();

}  // namespace tovenik::host
