#pragma once
// Property checks of the fuzz targets: a broken property aborts, so libFuzzer keeps the
// input as a crash like any other fault.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

#define FUZZ_CHECK(condition, what)                                                   \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
            std::abort();                                                             \
        }                                                                             \
    } while (false)

namespace fuzz {

// The view lies inside `whole`.
inline bool lies_within(std::string_view part, std::string_view whole) {
    return std::less_equal<>()(whole.data(), part.data()) &&
           std::less_equal<>()(part.data() + part.size(), whole.data() + whole.size());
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
