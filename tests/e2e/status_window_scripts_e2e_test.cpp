// Names in other scripts in the status window, as a user reads them: a Cyrillic print queue,
// Greek and Japanese printers of recorded attempts (the Japanese from the system's CJK font;
// scripts/setup puts one among the test prefix's fonts), and an attempt identifier with
// characters no font on the machine has, each drawn as one replacement glyph in an intact row.
// On each renderer back end.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/host_ledger.hpp"
#include "common/state_folder.hpp"
#include "support/desktop.hpp"
#include "support/install_fixture.hpp"
#include "support/state_folder.hpp"
#include "support/status_window.hpp"
#include "support/unix_shell.hpp"
#include "support/wine_queues.hpp"

namespace {

using namespace std::chrono_literals;
using tovenik::testing::OcrLine;
using tovenik::testing::Region;
using tovenik::testing::ScreenRect;
using tovenik::testing::Screenshot;
using tovenik::testing::Sight;
using tovenik::testing::StatusWindow;
namespace fs = std::filesystem;

const std::string CYRILLIC_QUEUE = "\xD0\x91\xD1\x83\xD1\x85\xD0\xB3\xD0\xB0\xD0\xBB\xD1\x82\xD0\xB5\xD1\x80\xD0\xB8\xD1\x8F";  // Бухгалтерия
const std::string GREEK_PRINTER = "\xCE\x9B\xCE\xBF\xCE\xB3\xCE\xB9\xCF\x83\xCF\x84\xCE\xAE\xCF\x81\xCE\xB9\xCE\xBF";  // Λογιστήριο
const std::string JAPANESE_PRINTER =
    "\xE6\x9D\xB1\xE4\xBA\xAC\xE6\x9C\xAC\xE7\xA4\xBE\xE3\x82\xAB\xE3\x83\xA9\xE3\x83\xBC";  // 東京本社カラー
// U+0378 is unassigned and U+10FFFD private: no font has them. The twin spells the same row
// with U+FFFD itself, so both rows must look the same to the pixel.
const std::string UNDRAWABLE_ID = "odd-\xCD\xB8\xF4\x8F\xBF\xBD-id";
const std::string REPLACED_ID = "odd-\xEF\xBF\xBD\xEF\xBF\xBD-id";

constexpr tovenik::testing::Rgb OK_GREEN = tovenik::testing::OK_GREEN_RGB;
constexpr tovenik::testing::Rgb CONTROL_FILL = tovenik::testing::CONTROL_FILL_RGB;

std::uint64_t minutes_ago(std::uint64_t minutes) { return tovenik::now_unix_ms() - minutes * 60'000; }

tovenik::JobRecord attempt(std::string id, std::string printer, std::uint64_t updated_at_ms) {
    return {std::move(id), std::string(64, 'a'), "SUBMITTED", std::move(printer), "", updated_at_ms - 1000,
            updated_at_ms,  "",                  ""};
}

// Whether a line holds the text, spaces aside: OCR puts spaces between Japanese characters.
bool shows_name(const std::vector<OcrLine>& lines, std::string_view name) {
    auto squeezed = [](std::string_view text) {
        std::string kept;
        for (char c : text) {
            if (c != ' ') kept += c;
        }
        return kept;
    };
    const std::string wanted = squeezed(name);
    return std::ranges::any_of(lines, [&](const OcrLine& line) { return squeezed(line.text()).find(wanted) != std::string::npos; });
}

// A CUPS file queue of this build with a Cyrillic name, listed by Wine while it exists.
class CyrillicQueue {
public:
    CyrillicQueue() : name_(CYRILLIC_QUEUE + "-" + TOVENIK_TEST_QUEUE_TOKEN) {
        script("add-file '" + name_ + "' /dev/null");
        tovenik::testing::wait_until_wine_lists(name_, true);
    }
    ~CyrillicQueue() { script("remove-queue '" + name_ + "'"); }
    CyrillicQueue(const CyrillicQueue&) = delete;
    CyrillicQueue& operator=(const CyrillicQueue&) = delete;

private:
    static void script(const std::string& arguments) {
        auto result = tovenik::testing::run_unix_shell("bash '" TOVENIK_CUPS_TEST_QUEUES "' " + arguments);
        if (result.exit_code != 0) ADD_FAILURE() << arguments << ": " << result.output;
    }
    std::string name_;
};

class StatusWindowScriptsCups : public ::testing::TestWithParam<tovenik::testing::WindowProgram> {
protected:
    void SetUp() override {
        if (tovenik::testing::display_name().empty()) FAIL() << "no X display: set DISPLAY (scripts/test starts Xvfb)";
    }
    void write_ledger(const std::vector<tovenik::JobRecord>& jobs) {
        tovenik::HostLedger ledger;
        ledger.updated_at_ms = tovenik::now_unix_ms();
        for (const auto& job : jobs) ledger.jobs[job.intent_id] = job;
        fs::create_directories(profile_.state_folder());
        tovenik::testing::write_file(profile_.state_folder() / tovenik::LEDGER_FILE, tovenik::encode_ledger(ledger));
    }

    tovenik::testing::IsolatedProfile profile_;
    tovenik::testing::Installation installation_{tovenik::testing::manifest_text(),
                                                 tovenik::testing::sibling_executable(GetParam().executable)};
};

// Scrolls the window's content to its end with the mouse wheel, as a user does: the machine's
// spooler may list many queues, and the rows this test looks at are the last ones.
void scroll_to_end(StatusWindow& window) {
    const ScreenRect& client = window.client();
    const std::string x = std::to_string(client.left + client.width / 2);
    const std::string y = std::to_string(client.top + client.height / 2);
    auto result = tovenik::testing::run_unix_shell("xdotool mousemove " + x + " " + y + " click --repeat 60 --delay 5 5");
    ASSERT_EQ(result.exit_code, 0u) << result.output;
}

// Whether the part of the screenshot appears unchanged within a few pixels of `other_top`.
bool appears_again(const Screenshot& shot, const ScreenRect& part, int other_top) {
    for (int shift = -3; shift <= 3; ++shift) {
        const int other = other_top + shift;
        if (other < 0 || other + part.height > shot.area().height) continue;
        bool same = true;
        for (int y = 0; y < part.height && same; ++y) {
            for (int x = part.left; x < part.right() && same; ++x) same = shot.at(x, part.top + y) == shot.at(x, other + y);
        }
        if (same) return true;
    }
    return false;
}

TEST_P(StatusWindowScriptsCups, ShowsCyrillicGreekAndJapaneseNamesAndOneReplacementGlyphForWhatNoFontHas) {
    CyrillicQueue queue;
    write_ledger({attempt("greek-printer-job", GREEK_PRINTER, minutes_ago(1)),
                  attempt("japanese-printer-job", JAPANESE_PRINTER, minutes_ago(2)),
                  attempt(UNDRAWABLE_ID, "Labels", minutes_ago(5)), attempt(REPLACED_ID, "Labels", minutes_ago(5))});

    StatusWindow window(installation_, GetParam().arguments);
    window.resize(860, 1150);

    // Each name read in its own script's language, in the rows of the lists: tesseract takes a
    // line for one script.
    struct Name {
        std::string_view language;
        std::string text;
        std::string read = {};  // what the last reading found, for the failure message
        bool shown = false;
    };
    std::vector<Name> names{{"rus", CYRILLIC_QUEUE}, {"ell", GREEK_PRINTER}, {"jpn", JAPANESE_PRINTER}};
    for (auto deadline = std::chrono::steady_clock::now() + 120s;
         !std::ranges::all_of(names, &Name::shown) && std::chrono::steady_clock::now() < deadline;) {
        // Again each time: a refresh may bring more queues.
        scroll_to_end(window);
        const Screenshot shot = window.shoot("names");
        for (Name& name : names) {
            if (name.shown) continue;
            const Sight sight = window.read(shot, name.language);
            name.shown = std::ranges::any_of(sight.regions, [&](const Region& region) {
                return region.row && shows_name(region.lines(), name.text);
            });
            name.read = sight.text();
        }
    }
    for (const Name& name : names) EXPECT_TRUE(name.shown) << name.text << " in\n" << name.read;

    // Every attempt's row ends in its state word, in green.
    scroll_to_end(window);
    const Sight sight = window.look("replacement");
    const auto submitted = sight.rows_reading("SUBMITTED");
    EXPECT_EQ(submitted.size(), 4u) << sight.text();
    for (const Region* row : submitted) EXPECT_GT(sight.shot.count_drawn(OK_GREEN, CONTROL_FILL, row->right_part()), 0u);

    // The row with characters no font has looks exactly like its twin spelled with U+FFFD:
    // one replacement glyph each, the rest of the row (identifier, printer, age, state) in place.
    // The twins are the rows whose second lines name the printer "Labels".
    std::vector<ScreenRect> twins;
    for (const Region* row : submitted) {
        if (row->shows("Labels")) twins.push_back(row->box);
    }
    ASSERT_EQ(twins.size(), 2u) << sight.text();
    // Clear of the panel's rounded corners, which the last row meets.
    constexpr int CORNER = 12;
    const ScreenRect row{twins[0].left + CORNER, twins[0].top, twins[0].width - 2 * CORNER,
                         std::min(twins[0].height, twins[1].height) - CORNER};
    EXPECT_TRUE(appears_again(sight.shot, row, twins[1].top)) << sight.shot.png_path();

    EXPECT_EQ(window.close(), 0u);
    EXPECT_EQ(window.process().error_output(), "");
}

INSTANTIATE_TEST_SUITE_P(Roads, StatusWindowScriptsCups, ::testing::ValuesIn(tovenik::testing::WINDOW_PROGRAMS),
                         [](const auto& program) { return program.param.name; });

}  // namespace
