// The status window's renderer back ends under Wine on the test's X display, through the
// tool that runs the real window on chosen roads (tests/tools/status_window_roads.cpp): each
// back end draws the window alone, a later road takes over when an earlier one fails, even
// after it had started, and with none left the error line names every failure.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/text.hpp"
#include "support/desktop.hpp"
#include "support/host_process.hpp"
#include "support/install_fixture.hpp"
#include "support/state_folder.hpp"
#include "support/status_window.hpp"

namespace {

using namespace std::chrono_literals;
using tovenik::testing::HostProcess;
using tovenik::testing::Installation;
using tovenik::testing::StatusWindow;

// Top-level windows of the process with the window's title, shown or not.
int windows_of(DWORD pid) {
    struct Search {
        DWORD pid;
        int found = 0;
    } search{pid};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            wchar_t title[64] = {};
            ::GetWindowTextW(window, title, 64);
            if (owner == search.pid && tovenik::testing::STATUS_WINDOW_TITLE == title) ++search.found;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class RendererRoads : public ::testing::Test {
protected:
    void SetUp() override {
        if (tovenik::testing::display_name().empty()) FAIL() << "no X display: set DISPLAY (scripts/test starts Xvfb)";
    }

    // The window on the roads drawn as on every back end: the panel fill to its corners and
    // the fixed texts readable; the only window of its process; closed, it ends with 0 and
    // writes nothing.
    void expect_window_drawn(const std::wstring& roads) {
        StatusWindow window(installation_, roads);
        const tovenik::testing::Sight first = window.read(window.first_frame(tovenik::wide_to_utf8_lossy(roads)));
        const auto& client = window.client();
        for (auto [x, y] : {std::pair{1, 1}, {client.width - 2, 1}, {1, client.height - 2}, {client.width - 2, client.height - 2}}) {
            EXPECT_EQ(first.shot.at(x, y), tovenik::testing::PANEL_FILL_RGB) << x << "," << y;
        }
        for (std::string phrase : {"Diviz Odevud", "PRINTER QUEUES", "Printing stays under your control"}) {
            EXPECT_TRUE(first.showing({phrase})) << phrase << " in\n" << first.text();
        }
        EXPECT_EQ(windows_of(window.process().pid()), 1);
        EXPECT_EQ(window.close(), 0u);
        EXPECT_EQ(window.process().error_output(), "");
    }

    tovenik::testing::IsolatedProfile profile_;
    Installation installation_{tovenik::testing::manifest_text(),
                               tovenik::testing::sibling_executable(L"status_window_roads.exe")};
};

// The program's own first road, Direct3D 11 (a hardware device, else WARP), starts here on
// its own, so the bridge in the window tests draws with it; WARP alone and OpenGL 3 alone too.
TEST_F(RendererRoads, EachBackEndAloneDrawsTheWindow) {
    for (const wchar_t* roads : {L"direct3d11", L"warp", L"opengl3"}) {
        SCOPED_TRACE(tovenik::wide_to_utf8_lossy(roads));
        expect_window_drawn(roads);
    }
}

// A road that fails, here after its back end had started on the window, leaves nothing
// behind: the next road draws on a fresh window, whichever comes first.
TEST_F(RendererRoads, TheNextRoadDrawsWhenOneFails) {
    for (const wchar_t* roads : {L"direct3d11-fails,opengl3", L"opengl3-fails,direct3d11"}) {
        SCOPED_TRACE(tovenik::wide_to_utf8_lossy(roads));
        expect_window_drawn(roads);
    }
}

TEST_F(RendererRoads, WhenNoRoadStartsTheErrorLineNamesEachFailure) {
    HostProcess process(installation_.bridge_path().wstring(), {.arguments = L"direct3d11-fails,opengl3-fails"});
    EXPECT_EQ(process.wait(60s), 1u);
    EXPECT_EQ(process.error_output(),
              "Error: no renderer could start (Direct3D 11: held back by the test after it started; "
              "OpenGL 3: held back by the test after it started)\n");
    EXPECT_EQ(process.unread_output(), "");
}

}  // namespace
