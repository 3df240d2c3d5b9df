#pragma once
// The native window around the status window's drawing: a Win32 window with an OpenGL
// context, Dear ImGui on top, and an event loop that sleeps until input, a repaint request
// or the next frame's deadline. A frame whose drawing equals the one on screen is not drawn
// again.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "bridge/bridge_main.hpp"
#include "bridge/refresh.hpp"
#include "bridge/window_options.hpp"

namespace tovenik::bridge {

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

// Runs the window until the user closes it. Fails when the window or the OpenGL context
// cannot be created, with a description for the "Error: " line.
std::expected<void, WindowError> run_window(const WindowOptions& options, const AppCreator& create_app);

}  // namespace tovenik::bridge
