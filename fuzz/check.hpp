#pragma once
// Property checks of the fuzz targets: a broken property aborts, so libFuzzer keeps the
// input as a crash like any other fault.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/text.hpp"

#define FUZZ_CHECK(condition, what)                                                   \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
            std::abort();                                                             \
        }                                                                             \
    } while (false)

namespace fuzz {

inline bool valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const auto sequence = tovenik::next_utf8_sequence(text);
        if (!sequence.valid) return false;
        text.remove_prefix(sequence.length);
    }
    return true;
}

// A reader's error text ends with " at line L column C".
inline bool ends_with_position(std::string_view text) {
    auto digits_before = [&](std::size_t end) {
        std::size_t begin = end;
        while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') --begin;
        return begin < end ? begin : std::string_view::npos;
    };
    std::size_t column = digits_before(text.size());
    if (column == std::string_view::npos || !text.substr(0, column).ends_with(" column ")) return false;
    std::size_t line = digits_before(column - 8);
    return line != std::string_view::npos && text.substr(0, line).ends_with(" at line ") && line > 9;
}

}  // namespace fuzz
