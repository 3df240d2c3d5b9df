#pragma once
// Strict Base64 reading for label payloads.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tovenik::host {

// Standard alphabet only. The text is whole 4-character groups; '=' may only complete the
// last group (one or two of them), and the bits it leaves over must be zero. White space
// anywhere is refused. The empty text decodes to no bytes.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace tovenik::host
