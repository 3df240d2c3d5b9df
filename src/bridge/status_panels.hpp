#pragma once
// Everything the status window shows, drawn afresh every frame from the StatusApp: header,
// status cards, privacy note with its links, the queue and job lists, the warning and
// message lines and the action row. Texts are drawn only as far as they show: the long
// texts of the snapshot keep their line breaks in the StatusApp from frame to frame.

#include <cstdint>
#include <string_view>

#include "bridge/snapshot.hpp"
#include "bridge/status_app.hpp"

namespace tovenik::bridge {

class WindowContext;

// Where a piece draws: from the current cursor position, `width` pixels to the right. Sizes
// are given in points; `scale` turns them into pixels.
struct Area {
    float width = 0;
    float scale = 1;
};

// The whole content, inside one vertical scroll area filling the rest of the current window.
void draw_status_panels(StatusApp& app, WindowContext& context);

// The pieces; each leaves the cursor below what it drew.
void draw_header(const Area& row);
void status_card(const Area& area, std::string_view title, std::string_view state, std::string_view detail, bool ok);
void draw_card_title(const Area& row, bool ok, std::string_view title);
void draw_links(const Area& row, WindowContext& context);
void draw_section_header(const Area& row, std::string_view title, std::string_view caption);
void draw_queue_row(const Area& row, const PrinterQueue& queue);
// `index`: the job's place in the snapshot, under which its long texts keep their layouts.
void draw_job_row(const Area& row, const JobRecord& job, std::size_t index, LongTextLayouts& layouts,
                  std::uint64_t now_ms);
void draw_action_row(StatusApp& app, WindowContext& context, const Area& row);

// A button of the window's look at the cursor, dimmed and inert unless `enabled`; true in
// the frame it was clicked.
bool button_label(std::string_view label, bool enabled, float scale);

}  // namespace tovenik::bridge
