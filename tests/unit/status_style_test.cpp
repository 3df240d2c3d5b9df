// The style the window installs into ImGui, with its colours in their roles.
#include <gtest/gtest.h>

#include <cmath>

#include "bridge/status_style.hpp"

namespace {

using namespace tovenik::bridge;

// Compares exactly, with no tolerance: the style must hold the very floats of each Colour, with r,
// g, b and a in ImVec4's x, y, z and w.
bool same(const ImVec4& actual, const Colour& expected) {
    return actual.x == expected.r && actual.y == expected.g && actual.z == expected.b && actual.w == expected.a;
}

class StatusStyle : public ::testing::Test {
protected:
    // Every test gets a fresh ImGui context, which GetStyle reads from, and TearDown destroys it
    // so no style carries over into the next test.
    void SetUp() override { context_ = ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(context_); }

private:
    ImGuiContext* context_ = nullptr;
};

TEST_F(StatusStyle, ColoursByRoleOnTheDarkStyle) {
    // The light colours go in first, so the dark slots checked below show that apply_status_style
    // replaces whatever the context held.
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
    // A default-constructed ImGuiStyle holds the unscaled sizes that the scaled ones are compared
    // with.
    const ImGuiStyle defaults;
    apply_status_style(2.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    // At scale 2, 20 pixels means item spacing of 10 points on both axes; the other sizes are the
    // defaults doubled and rounded down.
    EXPECT_EQ(style.ItemSpacing.x, 20.0f);
    EXPECT_EQ(style.ItemSpacing.y, 20.0f);
    EXPECT_EQ(style.ScrollbarSize, std::floor(defaults.ScrollbarSize * 2));
    EXPECT_EQ(style.FramePadding.x, std::floor(defaults.FramePadding.x * 2));
}

}  // namespace
