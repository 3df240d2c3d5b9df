#pragma once
// The status window's colours as plain values; status_style.hpp hands them to ImGui.

#include <algorithm>
#include <cstdint>

namespace tovenik::bridge {

// An sRGB colour with straight (not premultiplied) alpha, channels from 0 to 1: the form
// ImGui blends with.
struct Colour {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;

    friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

constexpr Colour opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
}

// The straight form of an 8-bit premultiplied colour: each colour channel divided by alpha.
// Channels above alpha (not a valid premultiplied colour) end at 1; alpha 0 is transparent.
constexpr Colour straight_from_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (a == 0) return {};
    auto channel = [a](std::uint8_t c) { return std::min(1.0f, static_cast<float>(c) / static_cast<float>(a)); };
    return {channel(r), channel(g), channel(b), a / 255.0f};
}

inline constexpr Colour TEXT_BRIGHT = opaque(235, 241, 247);
inline constexpr Colour TEXT_MUTED = opaque(151, 166, 184);
inline constexpr Colour ACCENT_BLUE = opaque(86, 199, 241);
inline constexpr Colour OK_GREEN = opaque(57, 204, 138);
inline constexpr Colour WARN_YELLOW = opaque(255, 255, 0);
inline constexpr Colour PANEL_FILL = opaque(19, 27, 39);
inline constexpr Colour CONTROL_FILL = opaque(25, 36, 51);
inline constexpr Colour CONTROL_OUTLINE = opaque(48, 64, 83);
inline constexpr Colour INSET_FILL = opaque(13, 20, 30);
inline constexpr Colour LINK_BLUE = opaque(90, 170, 255);
// ACCENT_BLUE at 35 %, 9 % and 40 %, given premultiplied.
inline constexpr Colour SELECTION_FILL = straight_from_premultiplied(30, 70, 84, 89);
inline constexpr Colour NOTE_FILL = straight_from_premultiplied(8, 18, 22, 23);
inline constexpr Colour NOTE_OUTLINE = straight_from_premultiplied(34, 80, 96, 102);

}  // namespace tovenik::bridge
