#include "bridge/status_window.hpp"

#include <imgui.h>

#include "bridge/fonts.hpp"
#include "bridge/installation.hpp"
#include "bridge/refresh.hpp"
#include "bridge/status_panels.hpp"
#include "bridge/status_style.hpp"

namespace tovenik::bridge {
namespace {

// In points, on all four sides of the window's content.
constexpr float PANEL_MARGIN = 22;

class StatusWindowApp final : public WindowApp {
public:
    explicit StatusWindowApp(StatusApp app) : app_(std::move(app)) {}
    void update(WindowContext& context) override { update_status_app(app_, context); }
    StatusApp& state() { return app_; }

private:
    StatusApp app_;
};

// One borderless panel over the whole window, filled with the panel colour, square corners.
void draw_central_panel(StatusApp& app, WindowContext& context) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    const float margin = PANEL_MARGIN * context.scale();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(PANEL_FILL));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin("status_panel", nullptr, flags);
    // The scroll area inside takes the default paddings again.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    draw_status_panels(app, context);
    ImGui::End();
}

}  // namespace

std::unique_ptr<WindowApp> create_status_app(WindowContext& context) {
    apply_status_style(context.scale());
    auto app = std::make_unique<StatusWindowApp>(initial_status_app(MonotonicClock::now(), current_install_paths()));
    StatusApp& state = app->state();
    start_refresh(state.pending_refresh, state.message, context.repaint_request(), state.launch);
    return app;
}

void update_status_app(StatusApp& app, WindowContext& context) {
    const auto now = MonotonicClock::now();
    const bool texts_changed = take_refresh_outcome(app, now);
    // Once per change: new texts may hold characters the fonts lack, and the shell loads
    // them before the next frame, which then comes at once.
    if (texts_changed) {
        cover_snapshot_characters(app.snapshot, app.message);
        if (status_fonts_stale()) context.request_frame_within(std::chrono::milliseconds(0));
    }
    if (refresh_due(app, now)) {
        start_refresh(app.pending_refresh, app.message, context.repaint_request(), app.launch, std::move(app.spare));
    }
    context.request_frame_within(REPAINT_INTERVAL);
    draw_central_panel(app, context);
}

}  // namespace tovenik::bridge
