#include "bridge/fonts.hpp"

#include <windows.h>

#include <algorithm>
#include <span>

#include <imgui.h>

#include "bridge/module_resource.hpp"
#include "resource_ids.h"

namespace tovenik::bridge {
namespace {

// Basic Latin and Latin-1 (for "·"), Latin Extended-A for names of queues and printers, "…",
// "●", and the replacement character that lossy conversions of system names produce.
constexpr ImWchar GLYPH_RANGES[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2026, 0x2026, 0x25CF, 0x25CF, 0xFFFD, 0xFFFD, 0,
};

// The loaded fonts of the current ImGui context, by size; null until loaded.
std::array<ImFont*, PROPORTIONAL_SIZES.size()> proportional_fonts{};
ImFont* monospace_font = nullptr;

// The bytes of a font carried by the executable; they stay mapped for the process's life.
std::span<const std::byte> font_resource(int id) {
    return std::as_bytes(module_resource(::GetModuleHandleW(nullptr), id));
}

ImFont* add_font(std::span<const std::byte> data, int points, float scale) {
    ImFontConfig config;
    // Resource memory belongs to the module image: the atlas must never free it.
    config.FontDataOwnedByAtlas = false;
    // ImGui takes a non-const pointer but only reads the data.
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(const_cast<std::byte*>(data.data()), static_cast<int>(data.size()),
                                                      static_cast<float>(points) * scale, &config, GLYPH_RANGES);
}

}  // namespace

bool load_status_fonts(float scale) {
    proportional_fonts.fill(nullptr);
    monospace_font = nullptr;
    auto sans = font_resource(TOVENIK_FONT_SANS_TTF);
    auto mono = font_resource(TOVENIK_FONT_MONO_TTF);
    if (sans.empty() || mono.empty()) return false;

    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    // The body size first: the first font of the atlas is the default font.
    const auto body = std::ranges::find(PROPORTIONAL_SIZES, BODY_SIZE);
    proportional_fonts[static_cast<std::size_t>(body - PROPORTIONAL_SIZES.begin())] = add_font(sans, BODY_SIZE, scale);
    for (std::size_t i = 0; i < PROPORTIONAL_SIZES.size(); ++i) {
        if (proportional_fonts[i] == nullptr) proportional_fonts[i] = add_font(sans, PROPORTIONAL_SIZES[i], scale);
    }
    monospace_font = add_font(mono, MONOSPACE_SIZE, scale);
    ImGui::GetIO().FontDefault = proportional_fonts[static_cast<std::size_t>(body - PROPORTIONAL_SIZES.begin())];
    return std::ranges::none_of(proportional_fonts, [](ImFont* font) { return font == nullptr; }) &&
           monospace_font != nullptr;
}

void cover_snapshot_characters(const Snapshot&) {}

bool status_fonts_stale() { return false; }

ImFont* status_font(FontFace face, int points) {
    ImFont* font = nullptr;
    if (face == FontFace::monospace) {
        if (points == MONOSPACE_SIZE) font = monospace_font;
    } else if (auto at = std::ranges::find(PROPORTIONAL_SIZES, points); at != PROPORTIONAL_SIZES.end()) {
        font = proportional_fonts[static_cast<std::size_t>(at - PROPORTIONAL_SIZES.begin())];
    }
    // Null stands for the default font wherever ImGui takes a font.
    return font != nullptr ? font : ImGui::GetIO().FontDefault;
}

}  // namespace tovenik::bridge
