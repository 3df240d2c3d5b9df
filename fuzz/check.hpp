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

}  // namespace fuzz
