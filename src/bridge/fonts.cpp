#include "bridge/fonts.hpp"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <cwchar>
#include <deque>
#include <map>
#include <type_traits>
#include <vector>

#include <imgui.h>

#include "bridge/character_set.hpp"
#include "bridge/font_files.hpp"
#include "bridge/module_resource.hpp"
#include "common/handles.hpp"
#include "resource_ids.h"

namespace tovenik::bridge {
namespace {

static_assert(std::is_same_v<ImWchar, std::uint32_t>, "the glyph ranges are 32-bit code points");

// Distinct characters beyond ASCII that one snapshot brings into the atlas; past this a
// hostile snapshot's further characters show as the replacement glyph, and the atlas stays
// within a texture any renderer takes.
constexpr std::size_t MAX_SNAPSHOT_CHARACTERS = 4096;
// System fonts merged in for characters the embedded fonts lack.
constexpr std::size_t MAX_SYSTEM_FONTS = 8;
// The sizes of the proportional face the snapshot's texts are drawn at (the rows, the warning
// and the message line); the larger sizes only show the window's own texts.
constexpr std::array<int, 3> SNAPSHOT_TEXT_SIZES{10, 11, BODY_SIZE};

// A font as bytes with the characters it has.
struct FontFile {
    FontBytes bytes;
    int face_index = 0;
    CharacterMap map;
};

// An installed font family, as the system lists it.
struct SystemFamily {
    std::wstring name;
    std::vector<BYTE> charsets;
    CharacterMap map;
    bool usable = true;  // false once chosen or found unreadable: each is tried once
};

// A system font merged into the atlas; its data stays for the process's life.
struct SystemFont {
    std::vector<std::byte> data;
    FontFile file;
};

struct FontState {
    std::array<ImFont*, PROPORTIONAL_SIZES.size()> proportional{};
    ImFont* monospace = nullptr;
    CodePointSet requested;  // the characters of the current snapshot
    CodePointSet loaded;     // those the atlas was last built for
    bool stale = false;
    CodePointSet searched;  // characters already looked for among the system fonts
    std::optional<std::vector<SystemFamily>> families;
    std::deque<SystemFont> system_fonts;  // in the order chosen
    // Glyph ranges the atlas refers to until it is cleared.
    std::deque<std::vector<ImWchar>> ranges;
};

FontState& state() {
    static FontState fonts;
    return fonts;
}

// The bytes of a font carried by the executable; they stay mapped for the process's life.
FontBytes font_resource(int id) {
    return std::as_bytes(module_resource(::GetModuleHandleW(nullptr), id));
}

std::optional<FontFile> read_font(FontBytes bytes, int face_index) {
    auto offset = font_face_offset(bytes, face_index);
    if (!offset || !has_outline_tables(bytes, *offset)) return std::nullopt;
    auto cmap = find_font_table(bytes, font_tag("cmap"), *offset);
    auto map = cmap ? CharacterMap::read(*cmap) : std::nullopt;
    if (!map) return std::nullopt;
    return FontFile{bytes, face_index, std::move(*map)};
}

// The embedded fonts, read once.
const std::optional<FontFile>& embedded_font(int id) {
    static std::map<int, std::optional<FontFile>> fonts;
    auto found = fonts.find(id);
    if (found == fonts.end()) found = fonts.emplace(id, read_font(font_resource(id), 0)).first;
    return found->second;
}

// GDI names tables by their four letters in memory order.
DWORD gdi_table(const char (&name)[5]) { return std::byteswap(font_tag(name)); }

// Bytes of the selected font through GetFontData: a table, the file from the selected face
// (table 0) or a whole collection ("ttcf"); none when the system has no such data.
std::optional<std::vector<std::byte>> font_data(HDC dc, DWORD table, DWORD length = GDI_ERROR) {
    if (length == GDI_ERROR) length = ::GetFontData(dc, table, 0, nullptr, 0);
    if (length == GDI_ERROR || length == 0) return std::nullopt;
    std::vector<std::byte> bytes(length);
    if (::GetFontData(dc, table, 0, bytes.data(), length) != length) return std::nullopt;
    return bytes;
}

// Calls `use` with the family's regular face selected into the context; false when the
// system gives another family for the name.
template <typename Use>
bool with_family(HDC dc, const std::wstring& family, Use&& use) {
    LOGFONTW wanted{};
    wanted.lfHeight = -16;
    wanted.lfCharSet = DEFAULT_CHARSET;
    std::wcsncpy(wanted.lfFaceName, family.c_str(), LF_FACESIZE - 1);
    FontHandle font(::CreateFontIndirectW(&wanted));
    if (!font) return false;
    HGDIOBJ previous = ::SelectObject(dc, font.get());
    wchar_t face[LF_FACESIZE] = {};
    const bool same = ::GetTextFaceW(dc, LF_FACESIZE, face) > 0 && ::lstrcmpiW(face, wanted.lfFaceName) == 0;
    if (same) use();
    ::SelectObject(dc, previous);
    return same;
}

// Every installed font family with a Unicode character map; vertical ("@") variants left out.
std::vector<SystemFamily> list_system_families() {
    DeviceContext dc(::CreateCompatibleDC(nullptr));
    if (!dc) return {};
    std::map<std::wstring, std::vector<BYTE>> charsets;
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    ::EnumFontFamiliesExW(
        dc.get(), &query,
        [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
            if (font->lfFaceName[0] != L'\0' && font->lfFaceName[0] != L'@') {
                reinterpret_cast<std::map<std::wstring, std::vector<BYTE>>*>(found)->operator[](font->lfFaceName).push_back(
                    font->lfCharSet);
            }
            return 1;
        },
        reinterpret_cast<LPARAM>(&charsets), 0);
    std::vector<SystemFamily> families;
    for (auto& [name, sets] : charsets) {
        with_family(dc.get(), name, [&] {
            auto cmap = font_data(dc.get(), gdi_table("cmap"));
            auto map = cmap ? CharacterMap::read(*cmap) : std::nullopt;
            if (map) families.push_back({name, std::move(sets), std::move(*map)});
        });
    }
    return families;
}

// The whole file of a family's regular face, and which face of it that is: a collection is
// handed over whole ("ttcf"), and its face found by the face's own table directory.
std::optional<SystemFont> load_system_font(const std::wstring& family) {
    DeviceContext dc(::CreateCompatibleDC(nullptr));
    if (!dc) return std::nullopt;
    std::optional<std::vector<std::byte>> data;
    int face = 0;
    with_family(dc.get(), family, [&] {
        auto start = font_data(dc.get(), 0, 12);
        auto header_size = start ? face_header_size(*start) : std::nullopt;
        auto header = header_size ? font_data(dc.get(), 0, static_cast<DWORD>(*header_size)) : std::nullopt;
        if (!header) return;
        data = font_data(dc.get(), gdi_table("ttcf"));
        if (data && is_font_collection(*data)) {
            auto index = collection_face_index(*data, *header);
            if (!index) data.reset();
            face = index.value_or(0);
        } else {
            data = font_data(dc.get(), 0);
        }
    });
    if (!data) return std::nullopt;
    SystemFont font{std::move(*data), {}};
    auto file = read_font(font.data, face);
    if (!file) return std::nullopt;
    font.file = std::move(*file);
    return font;
}

// The character set of fonts to prefer among those that cover equally many characters: the
// script the characters show (kana for Japanese, hangul for Korean), else the system's own.
BYTE preferred_charset(const std::vector<char32_t>& characters) {
    auto any_in = [&](char32_t first, char32_t last) {
        return std::ranges::any_of(characters, [&](char32_t c) { return c >= first && c <= last; });
    };
    if (any_in(0x3040, 0x30FF) || any_in(0x31F0, 0x31FF) || any_in(0xFF66, 0xFF9F)) return SHIFTJIS_CHARSET;
    if (any_in(0xAC00, 0xD7AF) || any_in(0x1100, 0x11FF) || any_in(0x3130, 0x318F)) return HANGUL_CHARSET;
    switch (::GetACP()) {
    case 932:
        return SHIFTJIS_CHARSET;
    case 936:
        return GB2312_CHARSET;
    case 949:
        return HANGUL_CHARSET;
    case 950:
        return CHINESEBIG5_CHARSET;
    default:
        return DEFAULT_CHARSET;
    }
}

// Finds system fonts for characters no embedded font and no font chosen before has: each
// time the family that covers most of those left, up to MAX_SYSTEM_FONTS in all.
void choose_system_fonts(FontState& fonts, std::vector<char32_t> left) {
    std::erase_if(left, [&](char32_t c) {
        return std::ranges::any_of(fonts.system_fonts, [c](const SystemFont& font) { return font.file.map.covers(c); });
    });
    if (left.empty()) return;
    if (!fonts.families) fonts.families = list_system_families();
    const BYTE preferred = preferred_charset(left);
    while (!left.empty() && fonts.system_fonts.size() < MAX_SYSTEM_FONTS) {
        SystemFamily* best = nullptr;
        std::pair<std::size_t, bool> best_score{0, false};
        for (SystemFamily& family : *fonts.families) {
            if (!family.usable) continue;
            const std::size_t covered =
                static_cast<std::size_t>(std::ranges::count_if(left, [&](char32_t c) { return family.map.covers(c); }));
            const bool prefers = preferred != DEFAULT_CHARSET && std::ranges::find(family.charsets, preferred) != family.charsets.end();
            const std::pair score{covered, prefers};
            if (covered > 0 && score > best_score) {
                best = &family;
                best_score = score;
            }
        }
        if (best == nullptr) return;
        // Chosen or not, a family is considered once.
        best->usable = false;
        auto font = load_system_font(best->name);
        if (!font) continue;
        std::erase_if(left, [&](char32_t c) { return font->file.map.covers(c); });
        fonts.system_fonts.push_back(std::move(*font));
    }
}

// Keeps glyph ranges until the atlas is cleared; the atlas refers to them until then.
const ImWchar* keep_ranges(FontState& fonts, std::vector<ImWchar> ranges) {
    return fonts.ranges.emplace_back(std::move(ranges)).data();
}

enum class Merge { no, yes, system_font };

ImFont* add_font(const FontFile& font, float pixels, const ImWchar* ranges, Merge merge) {
    ImFontConfig config;
    config.MergeMode = merge != Merge::no;
    // Ideographs are dense squares: drawn without horizontal oversampling they take a third of
    // the atlas (a snapshot full of them would otherwise fill a texture of 128 MiB), and on
    // whole pixels they stay sharp.
    if (merge == Merge::system_font) {
        config.OversampleH = 1;
        config.PixelSnapH = true;
    }
    // The bytes belong to the module image or to this module's state: the atlas never frees them.
    config.FontDataOwnedByAtlas = false;
    config.FontNo = font.face_index;
    // ImGui takes a non-const pointer but only reads the data.
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(const_cast<std::byte*>(font.bytes.data()),
                                                      static_cast<int>(font.bytes.size()), pixels, &config, ranges);
}

// Adds both faces at every size. The snapshot's characters go into the sizes its texts use,
// each from the first font that has it: the face itself, DejaVu Sans for the monospace face,
// then the system fonts.
void add_status_fonts(FontState& fonts, const FontFile& sans, const FontFile& mono, float scale, bool with_system_fonts) {
    CodePointSet all = fixed_text_characters();
    all.insert_all(fonts.loaded);
    const ImWchar* fixed_ranges = keep_ranges(fonts, glyph_ranges(fixed_text_characters()));
    const ImWchar* all_ranges = keep_ranges(fonts, glyph_ranges(all));
    const std::vector<char32_t> wanted = fonts.loaded.code_points();
    auto ranges_of = [&](auto&& keep) {
        CodePointSet set;
        for (char32_t c : wanted) {
            if (keep(c)) set.insert(c);
        }
        return keep_ranges(fonts, glyph_ranges(set));
    };
    const ImWchar* sans_for_mono = ranges_of([&](char32_t c) { return !mono.map.covers(c) && sans.map.covers(c); });
    std::vector<const ImWchar*> system_ranges;
    if (with_system_fonts) {
        for (const SystemFont& font : fonts.system_fonts) {
            system_ranges.push_back(
                ranges_of([&](char32_t c) { return !sans.map.covers(c) && font.file.map.covers(c); }));
        }
    }
    auto add_system_fonts = [&](float pixels) {
        for (std::size_t i = 0; i < system_ranges.size(); ++i) {
            add_font(fonts.system_fonts[i].file, pixels, system_ranges[i], Merge::system_font);
        }
    };

    // The body size first: the first font of the atlas is the default font.
    const auto body = static_cast<std::size_t>(std::ranges::find(PROPORTIONAL_SIZES, BODY_SIZE) - PROPORTIONAL_SIZES.begin());
    std::vector<std::size_t> order{body};
    for (std::size_t i = 0; i < PROPORTIONAL_SIZES.size(); ++i) {
        if (i != body) order.push_back(i);
    }
    for (std::size_t i : order) {
        const int points = PROPORTIONAL_SIZES[i];
        const float pixels = static_cast<float>(points) * scale;
        const bool with_snapshot = std::ranges::find(SNAPSHOT_TEXT_SIZES, points) != SNAPSHOT_TEXT_SIZES.end();
        fonts.proportional[i] = add_font(sans, pixels, with_snapshot ? all_ranges : fixed_ranges, Merge::no);
        if (with_snapshot) add_system_fonts(pixels);
    }
    const float mono_pixels = static_cast<float>(MONOSPACE_SIZE) * scale;
    fonts.monospace = add_font(mono, mono_pixels, all_ranges, Merge::no);
    add_font(sans, mono_pixels, sans_for_mono, Merge::yes);
    add_system_fonts(mono_pixels);
    ImGui::GetIO().FontDefault = fonts.proportional[body];
}

}  // namespace

bool load_status_fonts(float scale) {
    FontState& fonts = state();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    fonts.ranges.clear();
    fonts.proportional.fill(nullptr);
    fonts.monospace = nullptr;
    ImGui::GetIO().FontDefault = nullptr;
    // Whatever happens below, these characters have had their try.
    fonts.loaded = fonts.requested;
    fonts.stale = false;

    const auto& sans = embedded_font(TOVENIK_FONT_SANS_TTF);
    const auto& mono = embedded_font(TOVENIK_FONT_MONO_TTF);
    if (!sans || !mono) return false;

    std::vector<char32_t> lacking;
    for (char32_t c : fonts.loaded.code_points()) {
        if (!sans->map.covers(c) && fonts.searched.insert(c)) lacking.push_back(c);
    }
    choose_system_fonts(fonts, std::move(lacking));

    add_status_fonts(fonts, *sans, *mono, scale, true);
    // A system font the rasteriser cannot read would leave the whole atlas empty: then the
    // embedded fonts alone, whose missing characters show as the replacement glyph.
    if (!atlas.Build()) {
        atlas.Clear();
        fonts.ranges.clear();
        add_status_fonts(fonts, *sans, *mono, scale, false);
        if (!atlas.Build()) return false;
    }
    return std::ranges::none_of(fonts.proportional, [](ImFont* font) { return font == nullptr; }) &&
           fonts.monospace != nullptr;
}

void cover_snapshot_characters(const Snapshot& snapshot, const std::optional<std::string>& message) {
    FontState& fonts = state();
    fonts.requested.clear();
    collect_status_characters(snapshot, message, fonts.requested, MAX_SNAPSHOT_CHARACTERS);
    fonts.stale = !fonts.loaded.includes(fonts.requested);
}

bool status_fonts_stale() { return state().stale; }

ImFont* status_font(FontFace face, int points) {
    const FontState& fonts = state();
    ImFont* font = nullptr;
    if (face == FontFace::monospace) {
        if (points == MONOSPACE_SIZE) font = fonts.monospace;
    } else if (auto at = std::ranges::find(PROPORTIONAL_SIZES, points); at != PROPORTIONAL_SIZES.end()) {
        font = fonts.proportional[static_cast<std::size_t>(at - PROPORTIONAL_SIZES.begin())];
    }
    // Null stands for the default font wherever ImGui takes a font.
    return font != nullptr ? font : ImGui::GetIO().FontDefault;
}

}  // namespace tovenik::bridge
