#include "bridge/status_style.hpp"

namespace tovenik::bridge {

void apply_status_style(float scale) {
    // ImGui has no light or dark preference of its own to follow: the dark colours are
    // the whole theme, whatever the system's setting.
    ImGuiStyle& style = ImGui::GetStyle();
    ImGui::StyleColorsDark(&style);
    ImVec4* colours = style.Colors;

    // Panel, window and pop-up backgrounds. The scrolling content area is a child window, so
    // its background is the panel's too.
    colours[ImGuiCol_WindowBg] = to_imvec4(PANEL_FILL);
    colours[ImGuiCol_ChildBg] = to_imvec4(PANEL_FILL);
    colours[ImGuiCol_PopupBg] = to_imvec4(PANEL_FILL);
    // The deepest background: text-entry frames and scroll-bar tracks.
    colours[ImGuiCol_FrameBg] = to_imvec4(INSET_FILL);
    colours[ImGuiCol_ScrollbarBg] = to_imvec4(INSET_FILL);
    colours[ImGuiCol_TextSelectedBg] = to_imvec4(SELECTION_FILL);
    // Outlines of non-interactive things and separator lines. ImGui has no fill for
    // non-interactive widgets; the cards, panels and buttons that use CONTROL_FILL set it
    // where they are drawn.
    colours[ImGuiCol_Border] = to_imvec4(CONTROL_OUTLINE);
    colours[ImGuiCol_Separator] = to_imvec4(CONTROL_OUTLINE);

    style.ItemSpacing = ImVec2(ITEM_SPACING, ITEM_SPACING);
    style.ScaleAllSizes(scale);
}

}  // namespace tovenik::bridge
