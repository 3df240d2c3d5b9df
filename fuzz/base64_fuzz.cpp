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
#include "support/png_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tovenik::host::decode_base64;
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto decoded = decode_base64(text)) {
        FUZZ_CHECK(tovenik::test::to_base64(*decoded) == text, "an accepted text is the one encoding of its bytes");
    }

    const std::string encoded = tovenik::test::to_base64(bytes);
    auto decoded = decode_base64(encoded);
    FUZZ_CHECK(decoded.has_value(), "an encoding is accepted");
    FUZZ_CHECK(std::vector<std::uint8_t>(bytes.begin(), bytes.end()) == *decoded, "encoded bytes decode to themselves");
    return 0;
}
