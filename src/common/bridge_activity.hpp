#pragma once
// bridge-status.json: when the extension last reached the print host. The host rewrites it
// for every message; the status window reads only the contact time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovenik {

// The native-messaging protocol the host speaks, recorded beside the contact time.
inline constexpr std::uint32_t PROTOCOL_VERSION = 1;
inline constexpr std::uint32_t BRIDGE_ACTIVITY_SCHEMA = 1;

// The six-line indented text: schema, version, protocol and the contact time.
std::string encode_bridge_activity(std::uint64_t last_contact_ms);

// The contact time as the status window reads it: a whole object whose `last_contact_ms`
// is an unsigned 64-bit integer; every other member is skipped. None on any fault.
std::optional<std::uint64_t> read_last_contact_ms(std::string_view text);

}  // namespace tovenik
