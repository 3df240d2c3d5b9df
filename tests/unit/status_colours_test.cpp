// The window's colours in the form ImGui blends with: straight alpha, from the premultiplied
// values they are given as.
#include <gtest/gtest.h>

#include "bridge/status_colours.hpp"

namespace {

using namespace tovenik::bridge;

struct Premultiplied {
    int r, g, b, a;
};

// Blending a straight colour multiplies it by alpha: that must give back the given
// premultiplied channels, to the nearest 8-bit step.
TEST(StraightFromPremultiplied, RoundTripsToThePremultipliedChannels) {
    struct Case {
        const char* name;
        Colour colour;
        Premultiplied premultiplied;
    };
    const Case cases[] = {
        {"SELECTION_FILL", SELECTION_FILL, {30, 70, 84, 89}},
        {"NOTE_FILL", NOTE_FILL, {8, 18, 22, 23}},
        {"NOTE_OUTLINE", NOTE_OUTLINE, {34, 80, 96, 102}},
    };
    for (const Case& c : cases) {
        const float alpha = c.colour.a * 255;
        EXPECT_NEAR(alpha, c.premultiplied.a, 1e-3) << c.name;
        EXPECT_NEAR(c.colour.r * alpha, c.premultiplied.r, 0.01) << c.name;
        EXPECT_NEAR(c.colour.g * alpha, c.premultiplied.g, 0.01) << c.name;
        EXPECT_NEAR(c.colour.b * alpha, c.premultiplied.b, 0.01) << c.name;
        // They are ACCENT_BLUE made translucent; only the rounding of the premultiplied
        // channel and of alpha (half a step each) separates them from it: c / a is then off
        // by at most 1 / a.
        const float tolerance = 1.0f / alpha;
        EXPECT_NEAR(c.colour.r, ACCENT_BLUE.r, tolerance) << c.name;
        EXPECT_NEAR(c.colour.g, ACCENT_BLUE.g, tolerance) << c.name;
        EXPECT_NEAR(c.colour.b, ACCENT_BLUE.b, tolerance) << c.name;
    }
}

TEST(StraightFromPremultiplied, OpaqueTransparentAndInvalidInputs) {
    static_assert(straight_from_premultiplied(86, 199, 241, 255) == ACCENT_BLUE);
    static_assert(straight_from_premultiplied(0, 0, 0, 0) == Colour{});
    static_assert(straight_from_premultiplied(9, 9, 9, 0) == Colour{});
    // A channel above alpha is no premultiplied colour; it ends at full intensity.
    static_assert(straight_from_premultiplied(200, 10, 0, 100).r == 1.0f);
    SUCCEED();
}

}  // namespace
