#pragma once
// The native window around the status window's drawing: a Win32 window with Dear ImGui on
// top, drawn by the first GPU back end that starts (renderer.hpp), and an event loop that
// sleeps until input, a repaint request or the next frame's deadline. A frame whose drawing
// equals the one on screen is not drawn again.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "bridge/renderer.hpp"
#include "bridge/repaint_request.hpp"
#include "bridge/window_options.hpp"

namespace tovenik::bridge {

// The window's failure, with a description the process entry prints after "Error: ".
struct WindowError {
    std::string description;
};

// What the shell offers the application, at creation and in every frame. Only the window's
// thread uses it, except the repaint request, which any thread may call.
class WindowContext {
public:
    virtual ~WindowContext() = default;
    // Wakes the event loop for a frame at once; valid for the program's whole life.
    virtual RepaintRequest repaint_request() const = 0;
    // The next frame runs no later than this from now (without input, at this time).
    virtual void request_frame_within(std::chrono::milliseconds delay) = 0;
    // Points to pixels: the display's scale factor.
    virtual float scale() const = 0;
    // Opens the address in the user's default web browser.
    virtual void open_url(std::string_view url) = 0;
};

// The application the shell runs: created once the window and renderer exist, then
// updated once per frame between ImGui::NewFrame and the rendering.
class WindowApp {
public:
    virtual ~WindowApp() = default;
    virtual void update(WindowContext& context) = 0;
};

using AppCreator = std::function<std::unique_ptr<WindowApp>(WindowContext& context)>;

// Runs the window until the user closes it, drawn by the first of the roads that starts
// (each on a fresh window, so that nothing a failed one did stays). Fails when the window
// cannot be created or no road starts, with a description for the "Error: " line that names
// each road's failure. The program always takes RENDERER_ROADS; tests pass others.
std::expected<void, WindowError> run_window(const WindowOptions& options, const AppCreator& create_app,
                                            std::span<const RendererRoad> roads = RENDERER_ROADS);

}  // namespace tovenik::bridge
