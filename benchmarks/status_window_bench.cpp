// The status window from a complete installation with a few recorded attempts, on each
// renderer back end (the bridge itself, Direct3D 11 first, and the test tool drawing on
// OpenGL 3 only): the time from starting the program to the first frame on screen that shows
// a completed snapshot (worker included), and the processor time the window process takes
// while idle afterwards. Run by hand under Wine on an X display (DISPLAY set, e.g. a private
// Xvfb started with -maxbigreqsize 32, see scripts/test); prints one line per figure.
//
// Idle CPU is the window process's processor time over 10 s, measured from outside as the
// Unix process's time: all its threads, also those the software renderers start outside
// Wine's knowledge (Wine's GetProcessTimes of another process proved unreliable here). The
// status workers the window starts every 5 s are processes of their own and not counted.
//
// "Shows a completed snapshot" is read off the screen as a user sees it: the native-helper
// card's dot turns from yellow ("Checking…") to green ("Installed") with the first completed
// refresh and with nothing else. The screen is sampled through GDI every few milliseconds,
// so the figure includes the sampling step (a few ms) and Wine's delivery of the frame.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/bridge_activity.hpp"
#include "common/clock.hpp"
#include "common/host_ledger.hpp"
#include "common/state_folder.hpp"
#include "common/text.hpp"
#include "support/desktop.hpp"
#include "support/host_process.hpp"
#include "support/install_fixture.hpp"
#include "support/state_folder.hpp"
#include "support/status_window.hpp"
#include "support/unix_shell.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace tovenik::testing;

constexpr int RUNS = 5;
constexpr auto IDLE_SPAN = 10s;
constexpr COLORREF OK_GREEN = RGB(57, 204, 138);
// Where the native-helper card's dot lies, in points from the window's inner top left: the
// card spans this part of the first column.
constexpr RECT FIRST_CARD{22, 123, 290, 240};

// Whether the first card's dot is green on the screen now.
bool first_card_green(HWND window) {
    const ScreenRect client = client_rect(window);
    const float scale = static_cast<float>(::GetDpiForWindow(window)) / 96.0f;
    const int left = client.left + static_cast<int>(FIRST_CARD.left * scale);
    const int top = client.top + static_cast<int>(FIRST_CARD.top * scale);
    const int width = static_cast<int>((FIRST_CARD.right - FIRST_CARD.left) * scale);
    const int height = static_cast<int>((FIRST_CARD.bottom - FIRST_CARD.top) * scale);

    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY);
    ::GdiFlush();
    bool green = false;
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    for (int i = 0; i < width * height && !green; ++i) {
        const std::uint32_t p = pixels[i];  // 0x00RRGGBB
        green = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) == OK_GREEN;
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return green;
}

// Processor time of the whole Unix process behind a Wine process, in seconds, every thread
// counted. The process is found by its command line.
double unix_process_cpu_seconds(const std::string& command_line_pattern) {
    UnixResult result = run_unix_shell("p=$(pgrep -f '" + command_line_pattern +
                                       "' | head -n1) && awk '{print $14+$15}' /proc/$p/stat && getconf CLK_TCK");
    double ticks = 0, per_second = 100;
    if (std::sscanf(result.output.c_str(), "%lf %lf", &ticks, &per_second) != 2 || result.exit_code != 0) return -1;
    return ticks / per_second;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// The figures of one program; false when it could not be measured.
bool measure(const WindowProgram& program) {
    IsolatedProfile profile;
    Installation installation(manifest_text(), sibling_executable(program.executable));
    BrowserRegistrations registrations;
    registrations.set_all(installation.manifest_path().wstring());
    tovenik::HostLedger ledger;
    ledger.updated_at_ms = tovenik::now_unix_ms();
    for (int i = 0; i < 5; ++i) {
        std::string id = "bench-" + std::to_string(i);
        ledger.jobs[id] = {id, std::string(64, 'b'), "SUBMITTED", "Labels", std::to_string(i),
                           ledger.updated_at_ms - 60'000, ledger.updated_at_ms - 60'000 + i, "", ""};
    }
    std::filesystem::create_directories(profile.state_folder());
    write_file(profile.state_folder() / tovenik::LEDGER_FILE, tovenik::encode_ledger(ledger));
    write_file(profile.state_folder() / tovenik::BRIDGE_STATUS_FILE, tovenik::encode_bridge_activity(ledger.updated_at_ms));

    // The window's command line ends with the executable in the installation's own folder
    // and its arguments; its workers' lines go on with the worker switch.
    const std::wstring command = installation.folder().filename().wstring() + L"." +
                                 installation.bridge_path().filename().wstring() +
                                 (program.arguments.empty() ? L"" : L" " + program.arguments) + L"$";
    const std::string window_pattern = tovenik::wide_to_utf8_lossy(command);
    const char* name = program.name.c_str();
    std::vector<double> window_ms, completed_ms, idle_percent;
    for (int run = 0; run < RUNS; ++run) {
        const auto start = Clock::now();
        HostProcess bridge(installation.bridge_path().wstring(), {.arguments = program.arguments});
        HWND window = wait_for_window(bridge.pid(), L"Tovenik Diviz Odevud", 30s);
        if (window == nullptr) {
            std::fprintf(stderr, "%s: no window appeared\n", name);
            return false;
        }
        window_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        while (!first_card_green(window)) {
            if (Clock::now() - start > 30s) {
                std::fprintf(stderr, "%s: no completed snapshot on screen within 30 s\n", name);
                return false;
            }
            ::Sleep(2);
        }
        completed_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

        // Idle: nobody touches the window; it draws about once a second and refreshes every 5 s.
        ::Sleep(1000);
        const auto idle_start = Clock::now();
        const double cpu_start = unix_process_cpu_seconds(window_pattern);
        std::this_thread::sleep_for(IDLE_SPAN);
        const double cpu_end = unix_process_cpu_seconds(window_pattern);
        const double wall_seconds = std::chrono::duration<double>(Clock::now() - idle_start).count();
        if (cpu_start < 0 || cpu_end < 0) {
            std::fprintf(stderr, "%s: cannot read the window process's processor time\n", name);
            return false;
        }
        idle_percent.push_back(100.0 * (cpu_end - cpu_start) / wall_seconds);

        close_window(window);
        if (bridge.wait(30s) != 0u) {
            std::fprintf(stderr, "%s: the window did not end with 0\n", name);
            return false;
        }
        std::printf("%s run %d: window %.0f ms, completed snapshot on screen %.0f ms, idle CPU %.2f %% of one core\n", name,
                    run + 1, window_ms.back(), completed_ms.back(), idle_percent.back());
    }
    std::printf("%s: start to window shown: median %.0f ms\n", name, median(window_ms));
    std::printf("%s: start to first frame showing a completed snapshot: median %.0f ms (min %.0f, max %.0f; goal < 1500)\n",
                name, median(completed_ms), *std::ranges::min_element(completed_ms), *std::ranges::max_element(completed_ms));
    std::printf("%s: idle CPU of the window process over %lld s after the first refresh: median %.2f %% of one core "
                "(max %.2f; goal < 2)\n",
                name, static_cast<long long>(IDLE_SPAN.count()), median(idle_percent), *std::ranges::max_element(idle_percent));
    return true;
}

}  // namespace

int main() {
    if (display_name().empty()) {
        std::fprintf(stderr, "no X display: set DISPLAY\n");
        return 1;
    }
    bool measured = true;
    for (const WindowProgram& program : WINDOW_PROGRAMS) measured = measure(program) && measured;
    return measured ? 0 : 1;
}
