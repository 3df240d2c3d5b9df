#pragma once
// Texts that tests build of a piece repeated.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovenik::testing {

// `piece` `times` times over: a text of a length, in characters of a given byte width.
inline std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

}  // namespace tovenik::testing
