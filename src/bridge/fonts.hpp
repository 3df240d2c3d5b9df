#pragma once
// The status window's two fonts, carried inside the executable and loaded at every size the
// window uses. The atlas holds the characters of the window's own texts and those of the
// current snapshot; characters the embedded fonts lack come from the system's fonts, and one
// that no font has shows as the replacement glyph.

#include <array>
#include <optional>
#include <string>

struct ImFont;

namespace tovenik::bridge {
struct Snapshot;
}

namespace tovenik::bridge {

enum class FontFace { proportional, monospace };

// Sizes in points.
inline constexpr std::array<int, 7> PROPORTIONAL_SIZES{10, 11, 12, 13, 15, 19, 29};
inline constexpr int MONOSPACE_SIZE = 13;
inline constexpr int BODY_SIZE = 13;

// Loads both faces into the current ImGui context at every size, scaled to pixels; the
// body size becomes the default font. False when a font resource is missing.
bool load_status_fonts(float scale);

// Asks for the characters of the snapshot's texts and of the message line at the next load;
// called once per refresh outcome (it reads every text once).
void cover_snapshot_characters(const Snapshot& snapshot, const std::optional<std::string>& message);
// Whether the loaded fonts lack characters asked for: the shell then loads them again
// between two frames and rebuilds its font texture.
bool status_fonts_stale();

// A loaded font: one of the sizes above for the proportional face, MONOSPACE_SIZE for the
// monospace one; for any other, or before loading, the default font (possibly null, which
// ImGui's PushFont takes as its default font).
ImFont* status_font(FontFace face, int points);

}  // namespace tovenik::bridge
