#pragma once
// The status window as a user meets it in the window tests: the real bridge started from an
// installation on the test's X display, found by its title, photographed, read by OCR and
// clicked. The screenshots stay in the build folder (test-artifacts/) and their paths are
// printed.

#include <windows.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/desktop.hpp"
#include "support/host_process.hpp"
#include "support/install_fixture.hpp"

namespace tovenik::testing {

inline const std::wstring STATUS_WINDOW_TITLE = L"Tovenik Diviz Odevud";
// The window's colours that the tests look for.
inline constexpr Rgb PANEL_FILL_RGB{19, 27, 39};
inline constexpr Rgb CONTROL_FILL_RGB{25, 36, 51};
inline constexpr Rgb CONTROL_OUTLINE_RGB{48, 64, 83};
inline constexpr Rgb OK_GREEN_RGB{57, 204, 138};
inline constexpr Rgb WARN_YELLOW_RGB{255, 255, 0};

// A phrase as OCR found it on a screenshot of the window, with that screenshot.
struct SeenPhrase {
    Screenshot shot;
    ScreenRect box;  // relative to the screenshot's area
};

// A part of the window that is read on its own, found by its pixels: a status card, a row of
// a list panel, a button, or a text that stands alone on the panel (a section title or its
// caption, a line of the header). A row's texts are parted where a wide gap of the row's fill
// separates them: its name or identifier on the left, its state word on the right.
struct Region {
    ScreenRect box;                 // in the screenshot
    std::vector<ScreenRect> parts;  // left to right
    bool row = false;               // a row of a list panel
    bool whole = true;              // false when the edge of the scrolling content cuts it
    std::vector<std::vector<OcrLine>> text;  // the lines of each part, once read

    // The lines of all parts, left part first.
    std::vector<OcrLine> lines() const;
    // Whether it shows the phrase, as shows_text() compares.
    bool shows(std::string_view phrase) const;
    // The text of a row's last part, the words joined by spaces; "" unless the texts are parted.
    std::string right_text() const;
    ScreenRect right_part() const { return parts.back(); }
};

// The regions of a screenshot of the window's inner area, top to bottom and left to right,
// found by the window's own colours: bands of content between rows of bare panel, the rows of
// a list panel between its separator lines, side by side items parted by bare panel.
std::vector<Region> window_regions(const Screenshot& shot, int dpi);

// A screenshot of the window and its regions, each read on its own.
struct Sight {
    Screenshot shot;
    std::vector<Region> regions;  // those read

    // The first region that shows every phrase; null when none does.
    const Region* showing(const std::vector<std::string>& phrases) const;
    // Where a region shows the phrase, as find_phrase() finds it in the region's lines.
    std::optional<ScreenRect> find(std::string_view phrase) const;
    // The rows whose right-hand text reads exactly `word`.
    std::vector<const Region*> rows_reading(std::string_view word) const;
    // What it read, region by region, for failure messages.
    std::string text() const;
};

// What a scrolling search looks for, group by group: the phrases of a group must be read in
// one region of one screenshot (a card's title and its texts, a row's name and its state), and
// where they were read is kept for the checks that follow.
class Sightings {
public:
    explicit Sightings(std::vector<std::vector<std::string>> groups);

    // Where the group that holds `phrase` was read; null when it was not.
    const Sight* of(std::string_view phrase) const;
    const Region* region_of(std::string_view phrase) const;
    bool complete() const;
    // Keeps the sight for each group not yet read that one of its regions shows.
    void look_at(const std::shared_ptr<const Sight>& sight);
    // For failure messages: the groups not read, then what the screenshots of the last pass
    // showed.
    std::string report() const;

    // Starts a pass over the window from the top (report() keeps the text of the last one).
    void start_pass() { pass_text_.clear(); }

private:
    struct Found {
        std::shared_ptr<const Sight> sight;
        const Region* region = nullptr;
    };
    const Found* found(std::string_view phrase) const;

    std::vector<std::vector<std::string>> groups_;
    std::vector<Found> found_;  // one for each group
    std::string pass_text_;
};

// A program that shows the status window, installed in the bridge's place, and the arguments
// it takes in window mode.
struct WindowProgram {
    std::string name;  // of the renderer back end it draws with
    std::wstring executable;  // a file beside the tests
    std::wstring arguments;
};

// Test names and failure messages show a program by the back end's name.
inline void PrintTo(const WindowProgram& program, std::ostream* out) { *out << program.name; }

// One per renderer back end: the bridge itself, whose first road is Direct3D 11 (the
// renderer road tests show that it starts here), and the tool that draws the same window
// on OpenGL 3 only.
inline const std::array<WindowProgram, 2> WINDOW_PROGRAMS{
    WindowProgram{"Direct3D11", L"tovenik-print-bridge.exe", L""},
    WindowProgram{"OpenGL3", L"status_window_roads.exe", L"opengl3"},
};

class StatusWindow {
public:
    // Starts the installation's bridge in window mode, with the arguments, and waits for
    // its window.
    explicit StatusWindow(const Installation& installation, const std::wstring& arguments = {});
    ~StatusWindow();
    StatusWindow(const StatusWindow&) = delete;
    StatusWindow& operator=(const StatusWindow&) = delete;

    HWND handle() const { return window_; }
    const ScreenRect& client() const { return client_; }

    // A screenshot of the window's inner area, or of a part of it, kept under a name of the
    // running test.
    Screenshot shoot(const std::string& label, const std::optional<ScreenRect>& part = std::nullopt);

    // The first screenshot on which the window has drawn a frame: its corner in the panel fill.
    Screenshot first_frame(const std::string& label = "first-frame");

    // The screenshot's regions (the whole ones only, unless `cut_too`), each read on its own.
    Sight read(Screenshot shot, std::string_view languages = "eng", bool cut_too = false) const;
    // A screenshot of the window with its whole regions read (and those cut by the content's
    // edge too when `cut_too`: a row taller than the window is never whole), in the languages.
    Sight look(const std::string& label, std::string_view languages = "eng", bool cut_too = false);
    // Looks until a sight satisfies `done`; the last one.
    Sight look_until(const std::string& label, const std::function<bool(const Sight&)>& done,
                     std::chrono::seconds timeout = std::chrono::seconds(120), bool cut_too = false);

    // Looks for each group of phrases wherever it stands, as a user does: from the top of the
    // content down, turning the mouse wheel over it and reading a screenshot at each step,
    // until every group was read or `timeout` ends. A pass that reaches the bottom with a
    // group unread starts again from the top: OCR misses a word now and then, and the window
    // may still be refreshing. The window stays as the last screenshot shows it, so that a
    // phrase of the group found last can be clicked where its sight shows it.
    Sightings find_while_scrolling(const std::string& label, std::vector<std::vector<std::string>> groups,
                                   std::chrono::seconds timeout = std::chrono::seconds(180));

    // Clicks the middle of a box found on a screenshot of this window.
    void click(const ScreenRect& box);
    // Finds the phrase as find_while_scrolling does and clicks its middle once a screenshot of
    // the moment shows it still in place: the content moves when a refresh changes the lists
    // above it, or a button reads otherwise while a refresh runs. Where it was found and
    // clicked; incomplete when it was not found in time.
    Sightings click_phrase(const std::string& label, const std::string& phrase,
                           std::chrono::seconds timeout = std::chrono::seconds(180));

    // The phrase in a region of a fresh screenshot of the window; none when it is not read there.
    std::optional<SeenPhrase> find(std::string_view phrase, const std::string& label);
    // Whether the window shows the same pixels where the phrase was seen, now.
    bool still_shows(const SeenPhrase& seen);
    // The screen point in the middle of the phrase.
    std::pair<int, int> middle(const SeenPhrase& seen) const;

    // Turns the wheel over the content and waits for the window to show the move; the
    // screenshot after it, which is `before` over again when the content could not move.
    Screenshot scroll(int notches, const Screenshot& before, const std::string& label);

    // Gives it a new inner size, as dragging its border does.
    void resize(int width, int height);

    // Closes it as the user does; the exit status.
    std::optional<DWORD> close();
    HostProcess& process() { return process_; }

private:
    // A screenshot as shoot() takes it, without printing its path.
    Screenshot take(const std::string& label, const std::optional<ScreenRect>& part = std::nullopt);

    HostProcess process_;
    HWND window_ = nullptr;
    ScreenRect client_;
    bool closed_ = false;
};

// Where the window shows a phrase now, for clicks given again and again. The window's content
// moves when a refresh completes with more or fewer rows (other programs' print queues, a
// message) above the phrase, and OCR takes seconds: where the phrase was seen is kept, and OCR
// looks for it again only when the window no longer shows the same pixels there.
class ShownPhrase {
public:
    // `bring_into_view` is called while the phrase is not found, with the number of looks so
    // far. `seen`: where it was seen already, if it was.
    ShownPhrase(StatusWindow& window, std::string_view phrase, std::function<void(int)> bring_into_view = {},
                std::optional<SeenPhrase> seen = std::nullopt);

    // Where the window shows it; waits until it does (some looks differ for a while: "Refresh
    // now" reads "Refreshing…" while a refresh runs). Throws when it is not shown in time.
    const SeenPhrase& seen(std::chrono::seconds timeout = std::chrono::seconds(120));
    // Whether it was elsewhere than seen last, or is not shown: a click there missed it.
    bool moved();

private:
    StatusWindow& window_;
    std::string phrase_;
    std::function<void(int)> bring_into_view_;
    std::optional<SeenPhrase> seen_;
};

}  // namespace tovenik::testing
