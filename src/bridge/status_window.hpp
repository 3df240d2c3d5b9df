#pragma once
// The status window as the window shell runs it: created once, then updated every frame.

#include <memory>

#include "bridge/status_app.hpp"
#include "bridge/window_shell.hpp"

namespace tovenik::bridge {

// Installs the dark style, builds the first state and starts the first refresh.
std::unique_ptr<WindowApp> create_status_app(WindowContext& context);

// One frame: takes up a finished refresh, starts the next one when due, asks for the next
// frame within REPAINT_INTERVAL and draws the whole window.
void update_status_app(StatusApp& app, WindowContext& context);

}  // namespace tovenik::bridge
