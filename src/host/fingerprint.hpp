#pragma once
// SHA-256 through Windows CNG and the fingerprint of a print attempt.

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/helper_error.hpp"

namespace tovenik::host {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the pieces taken one after another, as if concatenated.
std::expected<Sha256Digest, HelperError> sha256(std::initializer_list<std::span<const std::uint8_t>> pieces);

// The 32 bytes as 64 lower-case hexadecimal digits.
std::string hex_lower(const Sha256Digest& digest);

// SHA-256 over the PNG file, the printer name, the media token (nothing when absent), dpi
// as 4 bytes and copies as 2 bytes, both little-endian; no separators or lengths. The title
// and the declared dimensions are deliberately left out.
std::expected<std::string, HelperError> attempt_fingerprint(std::span<const std::uint8_t> png,
                                                            std::string_view printer,
                                                            const std::optional<std::string>& media,
                                                            std::uint32_t dpi, std::uint16_t copies);

}  // namespace tovenik::host
