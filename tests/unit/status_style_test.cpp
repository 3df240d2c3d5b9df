// The window's colours as ImGui takes them (straight alpha) and the style it installs.
#include <gtest/gtest.h>

#include <cmath>

#include "bridge/status_style.hpp"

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

bool same(const ImVec4& actual, const Colour& expected) {
    return actual.x == expected.r && actual.y == expected.g && actual.z == expected.b && actual.w == expected.a;
}

class StatusStyle : public ::testing::Test {
protected:
    void SetUp() override { context_ = ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(context_); }

private:
    ImGuiContext* context_ = nullptr;
};

TEST_F(StatusStyle, ColoursByRoleOnTheDarkStyle) {
    ImGui::StyleColorsLight();
    apply_status_style(1.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    struct Case {
        ImGuiCol slot;
        Colour colour;
    };
    const Case changed[] = {
        {ImGuiCol_WindowBg, PANEL_FILL},        {ImGuiCol_ChildBg, PANEL_FILL},
        {ImGuiCol_PopupBg, PANEL_FILL},         {ImGuiCol_FrameBg, INSET_FILL},
        {ImGuiCol_ScrollbarBg, INSET_FILL},     {ImGuiCol_TextSelectedBg, SELECTION_FILL},
        {ImGuiCol_Border, CONTROL_OUTLINE},     {ImGuiCol_Separator, CONTROL_OUTLINE},
    };
    for (const Case& c : changed) EXPECT_TRUE(same(style.Colors[c.slot], c.colour)) << ImGui::GetStyleColorName(c.slot);

    // Everything else is the dark style's, whatever the context held before.
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    for (ImGuiCol slot : {ImGuiCol_Text, ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ScrollbarGrab}) {
        const ImVec4& a = style.Colors[slot];
        const ImVec4& b = dark.Colors[slot];
        EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) << ImGui::GetStyleColorName(slot);
    }
}

TEST_F(StatusStyle, SizesInPointsScaledToPixels) {
    const ImGuiStyle defaults;
    apply_status_style(2.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(style.ItemSpacing.x, 20.0f);
    EXPECT_EQ(style.ItemSpacing.y, 20.0f);
    EXPECT_EQ(style.ScrollbarSize, std::floor(defaults.ScrollbarSize * 2));
    EXPECT_EQ(style.FramePadding.x, std::floor(defaults.FramePadding.x * 2));
}

}  // namespace
