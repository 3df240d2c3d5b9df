#pragma once
// The status window's dark style, and its colours as ImGui takes them.

#include <imgui.h>

#include "bridge/status_colours.hpp"

namespace tovenik::bridge {

inline ImVec4 to_imvec4(const Colour& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Points between neighbouring items, both ways.
inline constexpr float ITEM_SPACING = 10;

// Installs the window's dark style into the current ImGui context and scales its sizes from
// points to pixels. Once per context: the scaling applies to the sizes as they stand.
void apply_status_style(float scale);

}  // namespace tovenik::bridge
