/*
 * Decodes strict Base64. A table built at compile time maps each alphabet character to its six-bit
 * value and every other byte to NOT_BASE64. decode_base64 reads four characters at a time into a
 * 24-bit group and emits one to three bytes, refusing any text that spells the same bytes a second
 * way.
 */
#include "host/base64.hpp"

#include <array>

namespace tovenik::host {
namespace {

constexpr std::uint8_t NOT_BASE64 = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(NOT_BASE64);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr auto DECODE_TABLE = make_decode_table();

std::uint8_t sextet(char c) { return DECODE_TABLE[static_cast<unsigned char>(c)]; }

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // The empty text passes this check and the loop never runs, so it decodes to no bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding: "xx==" carries one byte, "xxx=" two; nowhere else.
        std::size_t data_chars = 4;
        // Only the last group may hold padding; an '=' anywhere else reaches sextet and is refused
        // as outside the alphabet.
        if (last && text[i + 3] == '=') data_chars = text[i + 2] == '=' ? 2 : 3;

        std::uint32_t group = 0;
        for (std::size_t k = 0; k < data_chars; ++k) {
            std::uint8_t v = sextet(text[i + k]);
            if (v == NOT_BASE64) return std::nullopt;
            // The first character fills bits 23 to 18 and the fourth bits 5 to 0: "TWE=" gives
            // 0x4D6100, so the output is 4D 61.
            group |= std::uint32_t{v} << (18 - 6 * k);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (data_chars >= 3) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (data_chars == 4) out.push_back(static_cast<std::uint8_t>(group));

        // The bits below the last whole byte must be zero, so each byte string has one text.
        if (data_chars == 2 && (group & 0xFFFF) != 0) return std::nullopt;
        if (data_chars == 3 && (group & 0xFF) != 0) return std::nullopt;
    }
    return out;
}

}  // namespace tovenik::host
