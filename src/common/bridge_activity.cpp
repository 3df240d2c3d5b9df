/*
 * Writes and reads the bridge activity record: the encoder builds the indented JSON text by string
 * concatenation, and the reader parses a whole document back, keeping only the contact time.
 */
#include "common/bridge_activity.hpp"

#include "common/json_reader.hpp"
#include "common/version.hpp"

namespace tovenik {

std::string encode_bridge_activity(std::uint64_t last_contact_ms) {
    return "{\n"
           "  \"schema\": " + std::to_string(BRIDGE_ACTIVITY_SCHEMA) + ",\n"
           "  \"version\": \"" + std::string(VERSION) + "\",\n"
           "  \"protocol\": " + std::to_string(PROTOCOL_VERSION) + ",\n"
           "  \"last_contact_ms\": " + std::to_string(last_contact_ms) + "\n"
           "}";
}

std::optional<std::uint64_t> read_last_contact_ms(std::string_view text) {
    std::uint64_t last_contact_ms = 0;
    auto read = json::read_document(text, [&](json::Reader& r) {
        return r.read_record("struct BridgeActivity", {
            json::required("last_contact_ms", [&](json::Reader& r) { return r.read_u64(last_contact_ms); }),
        });
    });
    // A failed read leaves the zero start value behind, so none is returned instead of it.
    if (!read) return std::nullopt;
    return last_contact_ms;
}

}  // namespace tovenik
