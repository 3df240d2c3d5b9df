#pragma once
// The status window as a user meets it in the window tests: the real bridge started from an
// installation on the test's X display, found by its title, photographed, read by OCR and
// clicked. The screenshots stay in the build folder (test-artifacts/) and their paths are
// printed.

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/desktop.hpp"
#include "support/host_process.hpp"
#include "support/install_fixture.hpp"

namespace tovenik::testing {

inline const std::wstring STATUS_WINDOW_TITLE = L"Tovenik Diviz Odevud";
inline constexpr Rgb PANEL_FILL_RGB{19, 27, 39};

// A phrase as OCR found it on a screenshot of the window, with that screenshot.
struct SeenPhrase {
    Screenshot shot;
    ScreenRect box;  // relative to the screenshot's area
};

class StatusWindow {
public:
    // Starts the installation's bridge in window mode and waits for its window.
    explicit StatusWindow(const Installation& installation);
    ~StatusWindow();
    StatusWindow(const StatusWindow&) = delete;
    StatusWindow& operator=(const StatusWindow&) = delete;

    HWND handle() const { return window_; }
    const ScreenRect& client() const { return client_; }

    // A screenshot of the window's inner area, or of a part of it, kept under a name of the
    // running test.
    Screenshot shoot(const std::string& label, const std::optional<ScreenRect>& part = std::nullopt);

    // The first screenshot on which the window has drawn a frame: its corner in the panel fill.
    Screenshot first_frame();

    // Takes screenshots until one satisfies `done`; the last one taken.
    std::pair<Screenshot, std::vector<OcrLine>> shoot_until(
        const std::string& label, const std::function<bool(const Screenshot&, const std::vector<OcrLine>&)>& done,
        std::chrono::seconds timeout = std::chrono::seconds(20));

    // The phrase on a fresh screenshot of the window, or of a part of it (OCR takes the longer
    // the larger the picture); none when OCR does not find it there.
    std::optional<SeenPhrase> find(std::string_view phrase, const std::string& label,
                                   const std::optional<ScreenRect>& part = std::nullopt);
    // Whether the window shows the same pixels where the phrase was seen, now.
    bool still_shows(const SeenPhrase& seen);
    // The phrase's box in the window's inner area.
    ScreenRect box_in_window(const SeenPhrase& seen) const;
    // The screen point in the middle of the phrase.
    std::pair<int, int> middle(const SeenPhrase& seen) const;

    // Gives it a new inner size, as dragging its border does.
    void resize(int width, int height);

    // Closes it as the user does; the exit status.
    std::optional<DWORD> close();
    HostProcess& process() { return process_; }

private:
    HostProcess process_;
    HWND window_ = nullptr;
    ScreenRect client_;
    bool closed_ = false;
};

// Where the window shows a phrase now, for clicks. The window's content moves when a refresh
// completes with more or fewer rows (other programs' print queues, a message) above the
// phrase, and OCR takes seconds: where the phrase was seen is kept, and OCR looks for it again
// (first in the rows around it) only when the window no longer shows the same pixels there.
class ShownPhrase {
public:
    // `bring_into_view` is called while the phrase is not found, with the number of looks so
    // far. `seen`: where it was seen already, if it was.
    ShownPhrase(StatusWindow& window, std::string_view phrase, std::function<void(int)> bring_into_view = {},
                std::optional<SeenPhrase> seen = std::nullopt);

    // Where the window shows it; waits until it does (some looks differ for a while: "Refresh
    // now" reads "Refreshing…" while a refresh runs). Throws when it is not shown in time.
    const SeenPhrase& seen(std::chrono::seconds timeout = std::chrono::seconds(60));
    // Clicks the middle of where the window shows it; where that was.
    const SeenPhrase& click();
    // Whether it was elsewhere than seen last, or is not shown: a click there missed it.
    bool moved();

private:
    StatusWindow& window_;
    std::string phrase_;
    std::function<void(int)> bring_into_view_;
    std::optional<SeenPhrase> seen_;
};

}  // namespace tovenik::testing
