#pragma once
// What the status window asks of the window toolkit when it is created.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tovenik::bridge {

inline constexpr std::string_view WINDOW_TITLE = "Tovenik Diviz Odevud";
inline constexpr std::string_view APP_ID = "com.tovenik.divizodevud";

// In points, the toolkit's logical pixels (scaled by the display's factor).
struct PointSize {
    float width = 0;
    float height = 0;

    friend bool operator==(const PointSize&, const PointSize&) = default;
};

inline constexpr PointSize INITIAL_INNER_SIZE{860, 800};
inline constexpr PointSize MINIMUM_INNER_SIZE{720, 600};

// 8-bit RGBA rows, top to bottom, handed to the window as decoded (never scaled).
struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Everything else (position, maximum size, state, decorations) is left to the toolkit.
struct WindowOptions {
    std::string_view title = WINDOW_TITLE;
    std::string_view app_id = APP_ID;
    std::optional<WindowIcon> icon;  // none: the toolkit's own icon
    PointSize inner_size = INITIAL_INNER_SIZE;
    PointSize min_inner_size = MINIMUM_INNER_SIZE;
};

}  // namespace tovenik::bridge
