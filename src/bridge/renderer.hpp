#pragma once
// The GPU back ends the window shell draws with, one file each beside the shell, each over
// Dear ImGui's own renderer backend: renderer_dx11.cpp (Direct3D 11, a hardware device or
// else the WARP software device) and renderer_opengl3.cpp (OpenGL 3 through WGL).

#include <windows.h>

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct ImDrawData;
struct ImVec4;

namespace tovenik::bridge {

// A started back end for one window and the current ImGui context. Destroying it shuts its
// ImGui backend down and releases its device; the window stays.
class Renderer {
public:
    virtual ~Renderer() = default;
    // Before ImGui::NewFrame.
    virtual void new_frame() = 0;
    // The font atlas was built again: its texture is made anew.
    virtual void reload_fonts() = 0;
    // Draws the frame over the background colour at the window's current inner size, and shows it.
    virtual void present(ImDrawData& frame, const ImVec4& background) = 0;
};

// Starts a back end on the window, or says why it cannot.
using RendererStart = std::function<std::expected<std::unique_ptr<Renderer>, std::string>(HWND window)>;

// One way to draw the window, named in the description when none of them starts.
struct RendererRoad {
    std::string_view name;
    RendererStart start;
};

// The devices Direct3D 11 is asked for, in order.
enum class Dx11Driver { hardware, warp };
inline constexpr std::array<Dx11Driver, 2> DX11_DRIVERS{Dx11Driver::hardware, Dx11Driver::warp};

// Direct3D 11 on the first of the drivers that gives a device.
std::expected<std::unique_ptr<Renderer>, std::string> start_dx11_renderer(
    HWND window, std::span<const Dx11Driver> drivers = DX11_DRIVERS);

// OpenGL 3 or later through WGL on the window's own device context (its class has CS_OWNDC).
std::expected<std::unique_ptr<Renderer>, std::string> start_opengl3_renderer(HWND window);

inline constexpr std::string_view DX11_ROAD_NAME = "Direct3D 11";
inline constexpr std::string_view OPENGL3_ROAD_NAME = "OpenGL 3";

// The window's order: Direct3D 11 is part of every Windows and falls back to WARP where no
// graphics driver exists; OpenGL 3 needs a vendor's driver (Windows' own OpenGL is 1.1).
inline const std::array<RendererRoad, 2> RENDERER_ROADS{
    RendererRoad{DX11_ROAD_NAME, [](HWND window) { return start_dx11_renderer(window); }},
    RendererRoad{OPENGL3_ROAD_NAME, start_opengl3_renderer},
};

}  // namespace tovenik::bridge
