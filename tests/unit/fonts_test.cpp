// The window's font atlas as built on this system: the embedded faces, a system font for what
// they lack (the test prefix holds a CJK font, see scripts/setup), the replacement glyph for
// what no font has.
#include "bridge/fonts.hpp"

#include <gtest/gtest.h>

#include <string>

#include <imgui.h>

#include "bridge/snapshot.hpp"

namespace {

using tovenik::bridge::FontFace;
using tovenik::bridge::JobRecord;
using tovenik::bridge::load_status_fonts;
using tovenik::bridge::Snapshot;
using tovenik::bridge::status_font;
using tovenik::bridge::status_fonts_stale;

void cover(const Snapshot& snapshot) { tovenik::bridge::cover_snapshot_characters(snapshot, std::nullopt); }

Snapshot snapshot_with(std::vector<std::string> printers, std::string queue = "plain") {
    Snapshot snapshot;
    snapshot.queues.push_back({std::move(queue), true, "idle"});
    for (std::string& printer : printers) {
        JobRecord job;
        job.intent_id = "label-1";
        job.printer = std::move(printer);
        snapshot.jobs.push_back(std::move(job));
    }
    return snapshot;
}

class StatusFonts : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        // Each test starts from an atlas for no snapshot at all.
        cover(Snapshot{});
        ASSERT_TRUE(load_status_fonts(1.0f));
    }
    void TearDown() override { ImGui::DestroyContext(); }
};

constexpr char32_t CYRILLIC = U'\u0411';  // Б
constexpr char32_t GREEK = U'\u039B';     // Λ
constexpr char32_t KANJI = U'\u7D4C';     // 経
constexpr char32_t KANA = U'\u30D7';      // プ
constexpr char32_t UNASSIGNED = U'\u0378';
constexpr char32_t PRIVATE_USE = U'\U0010FFFD';

TEST_F(StatusFonts, DrawEveryCharacterOfTheSnapshotFromTheFirstFontThatHasIt) {
    Snapshot snapshot = snapshot_with({"\xCE\x9B", "\xE7\xB5\x8C\xE3\x83\x97"}, "\xD0\x91");
    snapshot.jobs.front().intent_id = "odd-\xCD\xB8\xF4\x8F\xBF\xBD";
    cover(snapshot);
    EXPECT_TRUE(status_fonts_stale());
    ASSERT_TRUE(load_status_fonts(1.0f));
    EXPECT_FALSE(status_fonts_stale());

    // Every size and face the snapshot's texts are drawn in.
    const std::vector<std::pair<FontFace, int>> text_fonts{
        {FontFace::proportional, 10}, {FontFace::proportional, 11}, {FontFace::proportional, 13}, {FontFace::monospace, 13}};
    for (const auto& [face, points] : text_fonts) {
        SCOPED_TRACE(points);
        ImFont* font = status_font(face, points);
        ASSERT_NE(font, nullptr);
        for (char32_t c : {CYRILLIC, GREEK, KANJI, KANA}) {
            EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << static_cast<unsigned>(c);
        }
        for (char32_t c : {UNASSIGNED, PRIVATE_USE}) EXPECT_EQ(font->FindGlyphNoFallback(c), nullptr);
        // What no font has is drawn as the replacement glyph, once per character.
        EXPECT_EQ(font->FallbackChar, U'\uFFFD');
        EXPECT_EQ(font->FindGlyph(PRIVATE_USE), font->FindGlyphNoFallback(U'\uFFFD'));
        // The window's own symbols stay.
        for (char32_t c : {U'\u25CF', U'\u2026', U'\u00B7'}) EXPECT_NE(font->FindGlyphNoFallback(c), nullptr);
    }
    // The large sizes show only the window's own texts: the snapshot's characters stay out.
    EXPECT_EQ(status_font(FontFace::proportional, 29)->FindGlyphNoFallback(KANJI), nullptr);
    EXPECT_NE(status_font(FontFace::proportional, 29)->FindGlyphNoFallback(U'\u25CF'), nullptr);
}

TEST_F(StatusFonts, RebuildOnlyWhenASnapshotBringsNewCharacters) {
    cover(snapshot_with({"\xD0\x91\xD0\x92"}));
    EXPECT_TRUE(status_fonts_stale());
    ASSERT_TRUE(load_status_fonts(1.0f));

    struct Step {
        const char* name;
        Snapshot snapshot;
        std::optional<std::string> message;
        bool stale;
    };
    const std::vector<Step> steps{
        {"the same snapshot again", snapshot_with({"\xD0\x91\xD0\x92"}), std::nullopt, false},
        {"fewer characters", snapshot_with({"\xD0\x91"}), std::nullopt, false},
        {"ASCII only", snapshot_with({"Labels"}), std::nullopt, false},
        {"a character no font has, before it was tried", snapshot_with({"\xCD\xB8"}), std::nullopt, true},
        {"a new letter in the message line", snapshot_with({"\xD0\x91"}), "\xD0\x93", true},
    };
    for (const Step& step : steps) {
        tovenik::bridge::cover_snapshot_characters(step.snapshot, step.message);
        EXPECT_EQ(status_fonts_stale(), step.stale) << step.name;
    }
    // Once tried, a character no font has asks for no further rebuild.
    cover(snapshot_with({"\xCD\xB8"}));
    ASSERT_TRUE(load_status_fonts(1.0f));
    cover(snapshot_with({"\xCD\xB8"}));
    EXPECT_FALSE(status_fonts_stale());
}

TEST_F(StatusFonts, KeepTheAtlasBoundedWhateverTheSnapshotHolds) {
    // One printer name with every unified CJK ideograph (20,992 distinct characters).
    std::string name;
    for (char32_t c = 0x4E00; c <= 0x9FFF; ++c) {
        name += static_cast<char>(0xE0 | (c >> 12));
        name += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        name += static_cast<char>(0x80 | (c & 0x3F));
    }
    cover(snapshot_with({name}));
    ASSERT_TRUE(load_status_fonts(1.0f));
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_LE(atlas.TexWidth, 4096);
    EXPECT_LE(atlas.TexHeight, 4096);
    ImFont* body = status_font(FontFace::proportional, 13);
    EXPECT_NE(body->FindGlyphNoFallback(0x4E00), nullptr);
    EXPECT_EQ(body->FindGlyphNoFallback(0x9F8D), nullptr) << "beyond the bound: the replacement glyph";
    EXPECT_LT(body->Glyphs.Size, 4096 + 200);
}

}  // namespace
