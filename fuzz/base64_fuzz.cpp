// Base64 both ways: any text decodes only to the bytes whose one encoding it is, and any
// bytes encoded here decode to themselves.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "host/base64.hpp"

namespace {

std::string encode(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (n > 1) group |= std::uint32_t{bytes[i + 1]} << 8;
        if (n > 2) group |= bytes[i + 2];
        out.push_back(alphabet[(group >> 18) & 63]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out.push_back(n > 1 ? alphabet[(group >> 6) & 63] : '=');
        out.push_back(n > 2 ? alphabet[group & 63] : '=');
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tovenik::host::decode_base64;
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto decoded = decode_base64(text)) {
        FUZZ_CHECK(encode(*decoded) == text, "an accepted text is the one encoding of its bytes");
    }

    const std::string encoded = encode(bytes);
    auto decoded = decode_base64(encoded);
    FUZZ_CHECK(decoded.has_value(), "an encoding is accepted");
    FUZZ_CHECK(std::vector<std::uint8_t>(bytes.begin(), bytes.end()) == *decoded, "encoded bytes decode to themselves");
    return 0;
}
