#include "bridge/status_panels.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <imgui.h>

#include "bridge/fonts.hpp"
#include "bridge/refresh.hpp"
#include "bridge/status_style.hpp"
#include "bridge/window_shell.hpp"
#include "common/clock.hpp"
#include "common/version.hpp"

#if !defined(TOVENIK_MARKETPLACE_NAME) || !defined(TOVENIK_MARKETPLACE_URL) || !defined(TOVENIK_HELP_URL)
#error "TOVENIK_MARKETPLACE_NAME, TOVENIK_MARKETPLACE_URL and TOVENIK_HELP_URL must be defined"
#endif

namespace tovenik::bridge {
namespace {

constexpr std::string_view DOT = "\xE2\x97\x8F";  // ●
constexpr std::string_view FOOTER_NOTICE = "\xC2\xA9 Tovenik";

constexpr std::string_view NOTE_TITLE = "Printing stays under your control";
constexpr std::string_view NOTE_TEXT =
    "Only the signed-in Tovenik extension can configure, test, submit, or repeat a label. This app never receives "
    "your Tovenik password or session token.";
constexpr std::string_view QUEUES_CHECKING = "Checking operating-system printer queues\xE2\x80\xA6";
constexpr std::string_view QUEUES_NONE = "No operating-system printer queues are available.";
constexpr std::string_view JOBS_READING = "Reading recent local bridge activity\xE2\x80\xA6";
constexpr std::string_view JOBS_NONE = "No labels have been submitted by this installation yet.";

// In points.
constexpr float OUTLINE_WIDTH = 1;
constexpr float SEPARATOR_SPAN = 6;
constexpr float CARD_MIN_CONTENT_HEIGHT = 84;
constexpr float BUTTON_RADIUS = 7;
constexpr float BUTTON_MIN_WIDTH = 112;
constexpr float BUTTON_MIN_HEIGHT = 30;

struct TextLook {
    FontFace face;
    int points;
    Colour colour;
};

constexpr TextLook look(int points, Colour colour) { return {FontFace::proportional, points, colour}; }
constexpr TextLook MONOSPACE_BRIGHT{FontFace::monospace, MONOSPACE_SIZE, TEXT_BRIGHT};
constexpr TextLook MONOSPACE_MUTED{FontFace::monospace, MONOSPACE_SIZE, TEXT_MUTED};
constexpr TextLook LINK = look(BODY_SIZE, LINK_BLUE);
constexpr TextLook BUTTON_TEXT = look(11, TEXT_BRIGHT);

struct BoxLook {
    Colour fill;
    Colour outline;
    float radius;
    float margin;
};

constexpr BoxLook NOTE_BOX{NOTE_FILL, NOTE_OUTLINE, 12, 15};
constexpr BoxLook LIST_BOX{CONTROL_FILL, CONTROL_OUTLINE, 12, 12};
constexpr BoxLook CARD_BOX{CONTROL_FILL, CONTROL_OUTLINE, 12, 14};

ImU32 packed(const Colour& colour) { return ImGui::GetColorU32(to_imvec4(colour)); }

float spacing() { return ImGui::GetStyle().ItemSpacing.x; }

// ImGui draws code points up to its limit; beyond it, the replacement character.
ImWchar glyph_code(char32_t c) {
    return c <= IM_UNICODE_CODEPOINT_MAX ? static_cast<ImWchar>(c) : static_cast<ImWchar>(IM_UNICODE_CODEPOINT_INVALID);
}

class FontAdvances final : public Advances {
public:
    explicit FontAdvances(const ImFont& font) : font_(font) {}
    float advance(char32_t c) const override { return font_.GetCharAdvance(glyph_code(c)); }

private:
    const ImFont& font_;
};

// The font of a look, current while it lives.
class FontScope {
public:
    explicit FontScope(const TextLook& look) : font_(push(look)), advances_(font_) {}
    ~FontScope() { ImGui::PopFont(); }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

    const ImFont& font() const { return font_; }
    const Advances& advances() const { return advances_; }

private:
    static const ImFont& push(const TextLook& look) {
        ImGui::PushFont(status_font(look.face, look.points));
        return *ImGui::GetFont();
    }

    const ImFont& font_;
    FontAdvances advances_;
};

// The size of a laid-out text as an item: whole pixels, as ImGui sizes its texts.
ImVec2 item_size(const TextLayout& layout) {
    return {std::floor(static_cast<float>(layout.width) + 0.95f),
            static_cast<float>(static_cast<double>(layout.line_count()) * ImGui::GetFontSize())};
}

// One line, from its first character until the clip rectangle's right edge: glyphs are
// reserved one at a time, so that ImGui starts a new draw command whenever the 16-bit
// vertex indices of one would overflow.
void draw_line(ImDrawList& draw, const ImFont& font, const TextPieces& text, std::pair<std::size_t, std::size_t> bytes,
               ImVec2 at, ImU32 colour, const ImVec4& clip) {
    const float scale = ImGui::GetFontSize() / font.FontSize;
    float x = std::floor(at.x);
    const float y = std::floor(at.y);
    for_each_char(text, bytes.first, [&](char32_t c, std::size_t offset, std::size_t) {
        if (offset >= bytes.second || c == U'\n' || x > clip.z) return false;
        if (c == U'\r') return true;
        const ImWchar code = glyph_code(c);
        const ImFontGlyph* glyph = font.FindGlyph(code);
        if (glyph != nullptr && glyph->Visible) {
            const ImVec2 a{x + glyph->X0 * scale, y + glyph->Y0 * scale};
            const ImVec2 b{x + glyph->X1 * scale, y + glyph->Y1 * scale};
            if (a.x <= clip.z && b.x >= clip.x) {
                draw.PrimReserve(6, 4);
                draw.PrimRectUV(a, b, {glyph->U0, glyph->V0}, {glyph->U1, glyph->V1},
                                glyph->Colored ? colour | ~IM_COL32_A_MASK : colour);
            }
        }
        x += font.GetCharAdvance(code) * scale;
        return true;
    });
}

// A laid-out text as one item at the cursor: the item is as tall as all its lines, and
// only the lines inside the clip rectangle are drawn.
void draw_laid_out(const TextPieces& text, const TextLayout& layout, const FontScope& font, const Colour& colour) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 clip_min = draw.GetClipRectMin();
    const ImVec2 clip_max = draw.GetClipRectMax();
    const ImVec4 clip{clip_min.x, clip_min.y, clip_max.x, clip_max.y};
    const double line_height = ImGui::GetFontSize();
    const auto [first, last] = visible_lines(layout.line_count(), line_height, clip.y - origin.y, clip.w - origin.y);
    const ImU32 ink = packed(colour);
    for (std::size_t i = first; i < last; ++i) {
        const double y = origin.y + static_cast<double>(i) * line_height;
        draw_line(draw, font.font(), text, layout.line_bytes(i, text.size()), {origin.x, static_cast<float>(y)}, ink, clip);
    }
    ImGui::Dummy(item_size(layout));
}

// Texts of top-down groups wrap at `wrap_right` (a screen x); texts in rows do not wrap.
std::optional<double> wrap_width(std::optional<float> wrap_right) {
    if (!wrap_right) return std::nullopt;
    return std::max(1.0f, *wrap_right - ImGui::GetCursorScreenPos().x);
}

// Short texts (fixed ones, ages, the message, a row's visible part) are laid out anew
// every frame.
ImVec2 measure(std::string_view text, const TextLook& look) {
    const FontScope font(look);
    return item_size(lay_out_text(TextPieces{text}, font.advances(), std::nullopt));
}

// One text item at the cursor.
void text(std::string_view text, const TextLook& look, std::optional<float> wrap_right = std::nullopt) {
    const FontScope font(look);
    const TextPieces pieces{text};
    draw_laid_out(pieces, lay_out_text(pieces, font.advances(), wrap_width(wrap_right)), font, look.colour);
}

// A wrapped text of the snapshot that may be long, followed by `ending`: its layout is kept
// from frame to frame.
void long_text_item(LongTextLayouts& layouts, LongTextKey key, const TextPieces& text, std::string_view ending,
                    const TextLook& look, float wrap_right) {
    const FontScope font(look);
    TextPieces whole = text;
    whole.append(ending);
    const double width = *wrap_width(wrap_right);
    draw_laid_out(whole, layouts.layout(key, text, ending, font.advances(), width), font, look.colour);
}

// A text in a row does not wrap: it shows from its start to the window's edge, so no more
// than a line's worth of it can show.
std::string_view row_text(std::string_view text) { return leading_chars(text, MAX_LINE_CHARS); }

float right_edge(const Area& area) { return ImGui::GetCursorScreenPos().x + area.width; }

// Extra vertical space on top of the item spacing.
void add_space(float points, float scale) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points * scale); }

// The cursor goes below a block drawn from `origin`, as after one item of that size.
void close_block(ImVec2 origin, ImVec2 size) {
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(size);
}

// A horizontal row at the cursor, `height` pixels tall across the area. Items stand one
// item spacing apart, placed from the left edge rightwards or from the right edge
// leftwards (a right-aligned group), each centred on the row's height.
class Row {
public:
    Row(const Area& area, float height)
        : origin_(ImGui::GetCursorScreenPos()),
          width_(area.width),
          height_(height),
          left_(origin_.x),
          right_(origin_.x + area.width) {}

    // Moves the cursor to where the next item of this size goes.
    void next(ImVec2 size) {
        ImGui::SetCursorScreenPos({left_, centred(size.y)});
        left_ += size.x + spacing();
    }
    void next_right(ImVec2 size) {
        right_ -= size.x;
        ImGui::SetCursorScreenPos({right_, centred(size.y)});
        right_ -= spacing();
    }
    float top() const { return origin_.y; }
    float height() const { return height_; }
    float width() const { return width_; }
    void finish() { close_block(origin_, {width_, height_}); }

private:
    float centred(float item_height) const { return std::floor(origin_.y + (height_ - item_height) / 2); }

    ImVec2 origin_;
    float width_;
    float height_;
    float left_;
    float right_;
};

// A text of `size` drawn in a box `width` wide at the cursor: cut at the box's end when
// it is longer.
void boxed_text(std::string_view content, const TextLook& look, ImVec2 size, float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool cut = width < size.x;
    if (cut) ImGui::PushClipRect(at, {at.x + width, at.y + size.y}, true);
    text(content, look);
    if (cut) ImGui::PopClipRect();
}

// A right-aligned group's width: at most half the row, so that a state word of any length
// leaves the row's left group room to wrap in.
float right_group_width(float text_width, float row_width) { return std::min(text_width, std::floor(row_width / 2)); }

// A text in the row's right-aligned group.
void right_text(Row& row, std::string_view content, const TextLook& look) {
    const ImVec2 size = measure(content, look);
    const float width = right_group_width(size.x, row.width());
    row.next_right({width, size.y});
    boxed_text(content, look, size, width);
}

// A filled strip of the outline colour, `thickness` pixels, across a span: the separators.
void outline_strip(ImVec2 from, ImVec2 to) { ImGui::GetWindowDrawList()->AddRectFilled(from, to, packed(CONTROL_OUTLINE)); }

float line_width(float scale) { return std::max(1.0f, std::round(OUTLINE_WIDTH * scale)); }

// A horizontal separator across the area: a 1-point line in the middle of 6 points.
void horizontal_separator(const Area& area) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float span = SEPARATOR_SPAN * area.scale;
    const float line = line_width(area.scale);
    const float y = std::floor(origin.y + (span - line) / 2);
    outline_strip({origin.x, y}, {origin.x + area.width, y + line});
    close_block(origin, {area.width, span});
}

// A framed box at the cursor, `area.width` wide: the content, laid out top-down by
// `content` inside the margin, decides the height. The background goes on a channel below
// the content because its size is known only after the content is laid out.
template <typename Content>
void framed_box(const BoxLook& box, const Area& area, float min_content_points, Content&& content) {
    const float stroke = line_width(area.scale);
    const float inset = box.margin * area.scale + stroke;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos({origin.x + inset, origin.y + inset});
    ImGui::BeginGroup();
    content(Area{area.width - 2 * inset, area.scale});
    ImGui::EndGroup();
    const float content_height = std::max(ImGui::GetItemRectSize().y, min_content_points * area.scale);
    const ImVec2 end{origin.x + area.width, origin.y + content_height + 2 * inset};
    draw->ChannelsSetCurrent(0);
    const float radius = box.radius * area.scale;
    draw->AddRectFilled(origin, end, packed(box.fill), radius);
    draw->AddRect(origin, end, packed(box.outline), radius, 0, stroke);
    draw->ChannelsMerge();
    close_block(origin, {area.width, end.y - origin.y});
}

// A hyperlink at the cursor: pointing hand and underline under the pointer, the address
// opened in the default browser on a click.
void hyperlink(const char* id, std::string_view label, std::string_view url, WindowContext& context, float scale) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size = measure(label, LINK);
    const bool clicked = ImGui::InvisibleButton(id, size);
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PushFont(status_font(LINK.face, LINK.points));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddText(origin, packed(LINK.colour), label.data(), label.data() + label.size());
    ImGui::PopFont();
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const float line = line_width(scale);
        draw->AddRectFilled({origin.x, origin.y + size.y - line}, {origin.x + size.x, origin.y + size.y},
                            packed(LINK.colour));
    }
    if (clicked) context.open_url(url);
}

ImVec2 button_size(std::string_view label, float scale) {
    const ImVec2 label_size = measure(label, BUTTON_TEXT);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    return {std::max(BUTTON_MIN_WIDTH * scale, label_size.x + 2 * padding.x),
            std::max(BUTTON_MIN_HEIGHT * scale, label_size.y + 2 * padding.y)};
}

Colour colour_of(StateColour colour) {
    switch (colour) {
    case StateColour::ok_green:
        return OK_GREEN;
    case StateColour::warn_yellow:
        return WARN_YELLOW;
    case StateColour::accent_blue:
        break;
    }
    return ACCENT_BLUE;
}

void draw_cards(const StatusApp& app, const Area& area, std::uint64_t now_ms) {
    const auto cards = card_contents(app, now_ms);
    const float column = (area.width - 2 * spacing()) / 3;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    float tallest = 0;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        ImGui::SetCursorScreenPos({origin.x + static_cast<float>(i) * (column + spacing()), origin.y});
        status_card(Area{column, area.scale}, cards[i].title, cards[i].state, cards[i].detail, cards[i].ok);
        tallest = std::max(tallest, ImGui::GetItemRectSize().y);
    }
    close_block(origin, {area.width, tallest});
}

void draw_privacy_note(const Area& area, WindowContext& context) {
    framed_box(NOTE_BOX, area, 0, [&](const Area& inner) {
        const float wrap = right_edge(inner);
        text(NOTE_TITLE, look(13, TEXT_BRIGHT), wrap);
        text(NOTE_TEXT, look(12, TEXT_MUTED), wrap);
        add_space(5, inner.scale);
        draw_links(inner, context);
    });
}

void draw_queue_panel(const StatusApp& app, const Area& area) {
    framed_box(LIST_BOX, area, 0, [&](const Area& inner) {
        if (!app.has_snapshot) return text(QUEUES_CHECKING, look(13, TEXT_MUTED), right_edge(inner));
        if (app.snapshot.queues.empty()) return text(QUEUES_NONE, look(13, TEXT_MUTED), right_edge(inner));
        for (std::size_t i = 0; i < app.snapshot.queues.size(); ++i) {
            if (i > 0) horizontal_separator(inner);
            draw_queue_row(inner, app.snapshot.queues[i]);
        }
    });
}

void draw_job_panel(StatusApp& app, const Area& area, std::uint64_t now_ms) {
    framed_box(LIST_BOX, area, 0, [&](const Area& inner) {
        if (!app.has_snapshot) return text(JOBS_READING, look(13, TEXT_MUTED), right_edge(inner));
        if (app.snapshot.jobs.empty()) return text(JOBS_NONE, look(13, TEXT_MUTED), right_edge(inner));
        for (std::size_t i = 0; i < app.snapshot.jobs.size(); ++i) {
            if (i > 0) horizontal_separator(inner);
            draw_job_row(inner, app.snapshot.jobs[i], i, app.layouts, now_ms);
        }
    });
}

}  // namespace

void draw_status_panels(StatusApp& app, WindowContext& context) {
    const float scale = context.scale();
    // One wall-clock reading per frame: every age of the frame agrees.
    const std::uint64_t now_ms = now_unix_ms();
    // Vertical scrolling only, the bar only while the content is taller than the panel.
    ImGui::BeginChild("status_content", ImVec2(0, 0), false);
    const Area area{ImGui::GetContentRegionAvail().x, scale};

    draw_header(area);
    add_space(18, scale);
    draw_cards(app, area, now_ms);
    add_space(18, scale);
    draw_privacy_note(area, context);
    add_space(18, scale);
    draw_section_header(area, "Printer queues", queue_caption(app));
    add_space(6, scale);
    draw_queue_panel(app, area);
    add_space(18, scale);
    draw_section_header(area, "Recent bridge jobs", JOBS_CAPTION);
    add_space(6, scale);
    draw_job_panel(app, area, now_ms);
    if (app.snapshot.warning) {
        add_space(10, scale);
        long_text_item(app.layouts, {LongText::warning}, TextPieces{*app.snapshot.warning}, "",
                       look(11, WARN_YELLOW), right_edge(area));
    }
    if (app.message) {
        add_space(10, scale);
        text(*app.message, look(11, WARN_YELLOW), right_edge(area));
    }
    add_space(16, scale);
    draw_action_row(app, context, area);

    ImGui::EndChild();
}

void draw_header(const Area& row) {
    std::string version = "v";
    version += VERSION;
    const ImVec2 version_size = measure(version, MONOSPACE_MUTED);
    const ImVec2 origin = ImGui::GetCursorScreenPos();

    // The version stands at the top right; the left group wraps short of it.
    ImGui::SetCursorScreenPos({origin.x + row.width - version_size.x, origin.y});
    text(version, MONOSPACE_MUTED);

    ImGui::SetCursorScreenPos(origin);
    ImGui::BeginGroup();
    const float wrap = origin.x + row.width - version_size.x - spacing();
    text("TOVENIK", look(11, ACCENT_BLUE), wrap);
    text("Diviz Odevud", look(29, TEXT_BRIGHT), wrap);
    text("Local print service for authenticated Tovenik browser sessions.", look(13, TEXT_MUTED), wrap);
    ImGui::EndGroup();
    close_block(origin, {row.width, std::max(ImGui::GetItemRectSize().y, version_size.y)});
}

void status_card(const Area& area, std::string_view title, std::string_view state, std::string_view detail, bool ok) {
    framed_box(CARD_BOX, area, CARD_MIN_CONTENT_HEIGHT, [&](const Area& inner) {
        draw_card_title(inner, ok, title);
        add_space(4, inner.scale);
        const float wrap = right_edge(inner);
        text(state, look(19, TEXT_BRIGHT), wrap);
        text(detail, look(11, TEXT_MUTED), wrap);
    });
}

void draw_card_title(const Area& row_area, bool ok, std::string_view title) {
    const TextLook dot_look = look(15, ok ? OK_GREEN : WARN_YELLOW);
    const TextLook title_look = look(12, TEXT_MUTED);
    const ImVec2 dot_size = measure(DOT, dot_look);
    const ImVec2 title_size = measure(title, title_look);
    Row row(row_area, std::max(dot_size.y, title_size.y));
    row.next(dot_size);
    text(DOT, dot_look);
    row.next(title_size);
    text(title, title_look);
    row.finish();
}

void draw_links(const Area& row_area, WindowContext& context) {
    const std::string marketplace_label = std::string("Open ") + TOVENIK_MARKETPLACE_NAME;
    constexpr std::string_view help_label = "Setup and help";
    constexpr std::string_view hint = "Then click the Tovenik toolbar icon.";
    const TextLook hint_look = look(11, TEXT_MUTED);
    const ImVec2 marketplace_size = measure(marketplace_label, LINK);
    const ImVec2 help_size = measure(help_label, LINK);
    const ImVec2 hint_size = measure(hint, hint_look);
    const float scale = row_area.scale;

    Row row(row_area, std::max({marketplace_size.y, help_size.y, hint_size.y}));
    row.next(marketplace_size);
    hyperlink("marketplace_link", marketplace_label, TOVENIK_MARKETPLACE_URL, context, scale);

    // A vertical line in the middle of 6 points, across the row's height.
    const float span = SEPARATOR_SPAN * scale;
    const float line = line_width(scale);
    row.next({span, row.height()});
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float x = std::floor(at.x + (span - line) / 2);
    outline_strip({x, row.top()}, {x + line, row.top() + row.height()});

    row.next(help_size);
    hyperlink("help_link", help_label, TOVENIK_HELP_URL, context, scale);
    row.next(hint_size);
    text(hint, hint_look);
    row.finish();
}

void draw_section_header(const Area& row_area, std::string_view title, std::string_view caption) {
    const TextLook title_look = look(15, TEXT_BRIGHT);
    const TextLook caption_look = look(11, TEXT_MUTED);
    const ImVec2 title_size = measure(title, title_look);
    const ImVec2 caption_size = measure(caption, caption_look);
    Row row(row_area, std::max(title_size.y, caption_size.y));
    row.next(title_size);
    text(title, title_look);
    right_text(row, caption, caption_look);
    row.finish();
}

void draw_queue_row(const Area& row_area, const PrinterQueue& queue) {
    const Colour colour = queue.enabled ? OK_GREEN : WARN_YELLOW;
    const TextLook dot_look = look(BODY_SIZE, colour);
    const TextLook name_look = look(BODY_SIZE, TEXT_BRIGHT);
    const TextLook state_look = look(10, colour);
    const std::string_view name = row_text(queue.name);
    const std::string state = queue_state_label(row_text(queue.state));
    const ImVec2 dot_size = measure(DOT, dot_look);
    const ImVec2 name_size = measure(name, name_look);
    const ImVec2 state_size = measure(state, state_look);

    Row row(row_area, std::max({dot_size.y, name_size.y, state_size.y}));
    row.next(dot_size);
    text(DOT, dot_look);
    row.next(name_size);
    text(name, name_look);
    right_text(row, state, state_look);
    row.finish();
}

void draw_job_row(const Area& row_area, const JobRecord& job, std::size_t index, LongTextLayouts& layouts,
                  std::uint64_t now_ms) {
    const TextLook state_look = look(10, colour_of(state_word_colour(job.state)));
    const std::string_view state = row_text(job.state);
    const ImVec2 state_size = measure(state, state_look);
    const float state_width = right_group_width(state_size.x, row_area.width);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float state_x = origin.x + row_area.width - state_width;

    // The left group wraps short of the state word at the right.
    ImGui::BeginGroup();
    const float wrap = state_x - spacing();
    text(truncate_chars(job.intent_id, MAX_INTENT_ID_CHARS), MONOSPACE_BRIGHT, wrap);
    long_text_item(layouts, {LongText::job_detail, index}, job_detail_pieces(job), format_age(job.updated_at_ms, now_ms),
                   look(11, TEXT_MUTED), wrap);
    if (!job.error_code.empty()) {
        long_text_item(layouts, {LongText::job_error, index}, TextPieces{job.error_code}, "", look(10, WARN_YELLOW), wrap);
    }
    ImGui::EndGroup();
    const float height = std::max(ImGui::GetItemRectSize().y, state_size.y);

    ImGui::SetCursorScreenPos({state_x, std::floor(origin.y + (height - state_size.y) / 2)});
    boxed_text(state, state_look, state_size, state_width);
    close_block(origin, {row_area.width, height});
}

void draw_action_row(StatusApp& app, WindowContext& context, const Area& row_area) {
    const float scale = row_area.scale;
    const std::string_view refresh_label = refresh_button_label(app);
    constexpr std::string_view copy_label = "Copy diagnostics";
    const TextLook copied_look = look(11, OK_GREEN);
    const TextLook footer_look = look(10, TEXT_MUTED);
    const ImVec2 refresh_size = button_size(refresh_label, scale);
    const ImVec2 copy_size = button_size(copy_label, scale);
    const ImVec2 footer_size = measure(FOOTER_NOTICE, footer_look);

    Row row(row_area, std::max({refresh_size.y, copy_size.y, footer_size.y}));
    row.next(refresh_size);
    if (button_label(refresh_label, !app.pending_refresh, scale)) {
        start_refresh(app.pending_refresh, app.message, context.repaint_request(), app.launch, std::move(app.spare));
    }

    row.next(copy_size);
    if (button_label(copy_label, app.has_snapshot, scale)) {
        ImGui::SetClipboardText(build_diagnostics_text(app.snapshot, now_unix_ms()).c_str());
        app.copied_at = MonotonicClock::now();
    }
    if (copied_note_visible(app, MonotonicClock::now())) {
        constexpr std::string_view copied = "Copied";
        row.next(measure(copied, copied_look));
        text(copied, copied_look);
    }

    row.next_right(footer_size);
    text(FOOTER_NOTICE, footer_look);
    row.finish();
}

bool button_label(std::string_view label, bool enabled, float scale) {
    const std::string terminated(label);  // ImGui wants the terminating 0
    const ImVec2 size = button_size(label, scale);
    ImGui::BeginDisabled(!enabled);
    ImGui::PushFont(status_font(BUTTON_TEXT.face, BUTTON_TEXT.points));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(BUTTON_TEXT.colour));
    ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(CONTROL_FILL));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imvec4(CONTROL_OUTLINE));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, BUTTON_RADIUS * scale);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, line_width(scale));
    const bool clicked = ImGui::Button(terminated.c_str(), size);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
    ImGui::PopFont();
    ImGui::EndDisabled();
    return clicked;
}

}  // namespace tovenik::bridge
