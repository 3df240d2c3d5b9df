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

#include "common/bridge_activity.hpp"
#include "common/version.hpp"
#include "host/helper_error.hpp"

namespace tovenik::host {

using tovenik::PROTOCOL_VERSION;  // also recorded in bridge-status.json
inline constexpr std::string_view HOST_VERSION = tovenik::VERSION;
inline constexpr std::size_t REQUEST_ID_MAX_BYTES = 128;
inline constexpr std::size_t INTENT_ID_MAX_BYTES = 160;

struct Request {
    std::uint32_t protocol = 0;
    std::string request_id;
    std::string type;
    nlohmann::json payload;  // null when absent
};

// Why a body is not a readable envelope is never reported; every failure gets one answer.
struct UnreadableEnvelope {};

std::expected<Request, UnreadableEnvelope> parse_request(std::span<const std::uint8_t> body);

struct Response {
    std::string request_id;
    std::variant<nlohmann::json, HelperError> outcome;  // result, or the failure
};

// Compact UTF-8 JSON, members in the protocol's fixed order. Fails only for a result
// that cannot be written as JSON (text that is not UTF-8).
std::expected<std::string, HelperError> encode_response(const Response& response);

std::expected<void, HelperError> validate_identifier(std::string_view name, std::string_view value,
                                                     std::size_t max_bytes);

nlohmann::json handle_hello();

}  // namespace tovenik::host
