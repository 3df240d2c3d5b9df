#pragma once
// The status window as a user meets it in the window tests: the real bridge started from an
// installation on the test's X display, found by its title, photographed, read by OCR and
// clicked. The screenshots stay in the build folder (test-artifacts/) and their paths are
// printed.

#include <windows.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/desktop.hpp"
#include "support/host_process.hpp"
#include "support/install_fixture.hpp"

namespace tovenik::testing {

inline const std::wstring STATUS_WINDOW_TITLE = L"Tovenik Diviz Odevud";
inline constexpr Rgb PANEL_FILL_RGB{19, 27, 39};

// A program that shows the status window, installed in the bridge's place, and the arguments
// it takes in window mode.
struct WindowProgram {
    std::string name;  // of the renderer back end it draws with
    std::wstring executable;  // a file beside the tests
    std::wstring arguments;
};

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

    // A screenshot of the window's inner area, kept under a name of the running test.
    Screenshot shoot(const std::string& label);

    // The first screenshot on which the window has drawn a frame: its corner in the panel fill.
    Screenshot first_frame(const std::string& label = "first-frame");

    // Takes screenshots until one satisfies `done`; the last one taken.
    std::pair<Screenshot, std::vector<OcrLine>> shoot_until(
        const std::string& label, const std::function<bool(const Screenshot&, const std::vector<OcrLine>&)>& done,
        std::chrono::seconds timeout = std::chrono::seconds(20));

    // Clicks the middle of a phrase found on a screenshot of this window.
    void click(const FoundPhrase& phrase);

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

}  // namespace tovenik::testing
