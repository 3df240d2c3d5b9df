// The status window from a complete installation with a few recorded attempts, on each
// renderer back end (the bridge itself, Direct3D 11 first, and the test tool drawing on
// OpenGL 3 only): the time from starting the program to the first frame on screen that shows
// a completed snapshot (worker included), and the processor time the window process takes
// while idle afterwards. Run by hand under Wine on an X display (DISPLAY set, e.g. a private
// Xvfb started with -maxbigreqsize 32, see scripts/test); prints one line per figure.
//
// With the argument "huge", the window over ledgers with huge printer names instead (eight
// records of 6 MB each; one of 100 MB beside seven short ones): how long it takes to answer
// the pointer (from moving the pointer onto a link until the link's underline is on the
// screen), the window process's memory and its idle CPU; and, measured in this process,
// what reading such a snapshot back costs and what laying out one huge name costs once.
//
// Idle CPU is the window process's processor time over a span, measured from outside as the
// Unix process's time: all its threads, also those the software OpenGL renderer starts
// outside Wine's knowledge (Wine's GetProcessTimes of another process proved unreliable
// here). The status workers the window starts every 5 s are processes of their own and not
// counted; reading their output back is.
//
// "Shows a completed snapshot" is read off the screen as a user sees it: the native-helper
// card's dot turns from yellow ("Checking…") to green ("Installed") with the first completed
// refresh and with nothing else. The screen is sampled through GDI every few milliseconds,
// so the figures include the sampling step (a few ms) and Wine's delivery of the frame.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/snapshot.hpp"
#include "bridge/text_layout.hpp"
#include "common/bridge_activity.hpp"
#include "common/clock.hpp"
#include "common/host_ledger.hpp"
#include "common/state_folder.hpp"
#include "support/desktop.hpp"
#include "support/host_process.hpp"
#include "support/install_fixture.hpp"
#include "support/ledger_samples.hpp"
#include "support/state_folder.hpp"
#include "support/status_window.hpp"
#include "support/unix_shell.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace tovenik::testing;

constexpr int RUNS = 5;
constexpr auto IDLE_SPAN = 10s;
constexpr auto HUGE_IDLE_SPAN = 20s;  // four refreshes
constexpr int POINTER_SAMPLES = 20;

constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r << 16 | g << 8 | b; }
constexpr std::uint32_t OK_GREEN = rgb(57, 204, 138);
constexpr std::uint32_t LINK_BLUE = rgb(90, 170, 255);
// Where the native-helper card's dot lies, in points from the window's inner top left: the
// card spans this part of the first column.
constexpr RECT FIRST_CARD{22, 123, 290, 240};

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// A part of the screen as it stands now: 0x00RRGGBB per pixel, row by row.
std::vector<std::uint32_t> screen_pixels(const ScreenRect& area) {
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = area.width;
    info.bmiHeader.biHeight = -area.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, area.width, area.height, screen, area.left, area.top, SRCCOPY);
    ::GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    std::vector<std::uint32_t> pixels(first, first + static_cast<std::size_t>(area.width) * area.height);
    for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

std::size_t pixels_of(const ScreenRect& area, std::uint32_t colour) {
    return static_cast<std::size_t>(std::ranges::count(screen_pixels(area), colour));
}

// Whether the first card's dot is green on the screen now.
bool first_card_green(HWND window) {
    const ScreenRect client = client_rect(window);
    const float scale = static_cast<float>(::GetDpiForWindow(window)) / 96.0f;
    const ScreenRect card{client.left + static_cast<int>(FIRST_CARD.left * scale),
                          client.top + static_cast<int>(FIRST_CARD.top * scale),
                          static_cast<int>((FIRST_CARD.right - FIRST_CARD.left) * scale),
                          static_cast<int>((FIRST_CARD.bottom - FIRST_CARD.top) * scale)};
    return pixels_of(card, OK_GREEN) > 0;
}

// The Unix process behind the window: its command line ends with the executable in the
// installation's own folder and its arguments (its workers' lines go on with the worker
// switch).
std::string window_pattern(const Installation& installation, const std::wstring& arguments = {}) {
    return tovenik::wide_to_utf8_lossy(installation.folder().filename().wstring() + L"." +
                                       installation.bridge_path().filename().wstring() +
                                       (arguments.empty() ? L"" : L" " + arguments) + L"$");
}

// Processor time of the whole Unix process behind a Wine process, in seconds, every thread
// counted (ended ones too), and of two parts of it: the window's thread (the process's first)
// and the software renderer's threads. The process is found by its command line.
struct ProcessCpu {
    double total = 0;
    double window_thread = 0;
    double renderer = 0;
};

std::optional<ProcessCpu> unix_process_cpu_seconds(const std::string& command_line_pattern) {
    UnixResult result = run_unix_shell(
        "p=$(pgrep -f '" + command_line_pattern + "' | head -n1) && awk '{print $14+$15}' /proc/$p/stat /proc/$p/task/$p/stat"
        " && cat /proc/$p/task/*/stat 2>/dev/null | awk '/[(]llvmpipe/ {s += $14 + $15} END {print s + 0}'"
        " && getconf CLK_TCK");
    ProcessCpu cpu;
    double per_second = 100;
    if (std::sscanf(result.output.c_str(), "%lf %lf %lf %lf", &cpu.total, &cpu.window_thread, &cpu.renderer,
                    &per_second) != 4 ||
        result.exit_code != 0) {
        return std::nullopt;
    }
    return ProcessCpu{cpu.total / per_second, cpu.window_thread / per_second, cpu.renderer / per_second};
}

// Resident memory of that process now and at its peak, in MB.
std::optional<std::pair<double, double>> unix_process_memory_mb(const std::string& command_line_pattern) {
    UnixResult result = run_unix_shell("p=$(pgrep -f '" + command_line_pattern +
                                       "' | head -n1) && awk '/^VmRSS|^VmHWM/ {print $2}' /proc/$p/status");
    double hwm_kb = 0, rss_kb = 0;  // the file lists VmHWM first
    if (std::sscanf(result.output.c_str(), "%lf %lf", &hwm_kb, &rss_kb) != 2 || result.exit_code != 0) return std::nullopt;
    return std::pair{rss_kb / 1024, hwm_kb / 1024};
}

// Percents of one core the process takes over `span` while nobody touches the window.
std::optional<ProcessCpu> idle_cpu_percent(const std::string& pattern, std::chrono::seconds span) {
    const auto start = Clock::now();
    const auto cpu_start = unix_process_cpu_seconds(pattern);
    std::this_thread::sleep_for(span);
    const auto cpu_end = unix_process_cpu_seconds(pattern);
    const double wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!cpu_start || !cpu_end) return std::nullopt;
    auto percent = [&](double ProcessCpu::*part) { return 100.0 * (*cpu_end.*part - *cpu_start.*part) / wall_seconds; };
    return ProcessCpu{percent(&ProcessCpu::total), percent(&ProcessCpu::window_thread), percent(&ProcessCpu::renderer)};
}

void write_ledger(const IsolatedProfile& profile, const tovenik::HostLedger& ledger) {
    std::filesystem::create_directories(profile.state_folder());
    write_file(profile.state_folder() / tovenik::LEDGER_FILE, tovenik::encode_ledger(ledger));
}

// The window started, shown, and showing a completed snapshot; the figures of the start.
struct StartedWindow {
    HWND window = nullptr;
    double shown_ms = 0;
    double completed_ms = 0;
};

std::optional<StartedWindow> start_window(HostProcess& bridge, Clock::time_point start, std::chrono::seconds limit) {
    StartedWindow started;
    started.window = wait_for_window(bridge.pid(), L"Tovenik Diviz Odevud", 30s);
    if (started.window == nullptr) {
        std::fprintf(stderr, "no window appeared\n");
        return std::nullopt;
    }
    started.shown_ms = ms_since(start);
    while (!first_card_green(started.window)) {
        if (Clock::now() - start > limit) {
            std::fprintf(stderr, "no completed snapshot on screen in time\n");
            return std::nullopt;
        }
        ::Sleep(2);
    }
    started.completed_ms = ms_since(start);
    return started;
}

bool close_and_wait(HostProcess& bridge, HWND window) {
    close_window(window);
    if (bridge.wait(30s) == 0u) return true;
    std::fprintf(stderr, "the window did not end with 0\n");
    return false;
}

// The figures of one program; false when it could not be measured.
bool startup_benchmark(const WindowProgram& program) {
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
    write_ledger(profile, ledger);
    write_file(profile.state_folder() / tovenik::BRIDGE_STATUS_FILE, tovenik::encode_bridge_activity(ledger.updated_at_ms));

    const std::string pattern = window_pattern(installation, program.arguments);
    const char* name = program.name.c_str();
    std::vector<double> window_ms, completed_ms, idle_percent;
    for (int run = 0; run < RUNS; ++run) {
        const auto start = Clock::now();
        HostProcess bridge(installation.bridge_path().wstring(), {.arguments = program.arguments});
        auto started = start_window(bridge, start, 30s);
        if (!started) return false;
        window_ms.push_back(started->shown_ms);
        completed_ms.push_back(started->completed_ms);

        // Idle: nobody touches the window; it draws about once a second and refreshes every 5 s.
        ::Sleep(1000);
        auto idle = idle_cpu_percent(pattern, IDLE_SPAN);
        if (!idle) {
            std::fprintf(stderr, "%s: cannot read the window process's processor time\n", name);
            return false;
        }
        idle_percent.push_back(idle->total);
        if (!close_and_wait(bridge, started->window)) return false;
        std::printf("%s run %d: window %.0f ms, completed snapshot on screen %.0f ms, idle CPU %.2f %% of one core\n", name, run + 1,
                    window_ms.back(), completed_ms.back(), idle_percent.back());
    }
    std::printf("%s: start to window shown: median %.0f ms\n", name, median(window_ms));
    std::printf("%s: start to first frame showing a completed snapshot: median %.0f ms (min %.0f, max %.0f; goal < 1500)\n",
                name, median(completed_ms), *std::ranges::min_element(completed_ms), *std::ranges::max_element(completed_ms));
    std::printf("%s: idle CPU of the window process over %lld s after the first refresh: median %.2f %% of one core "
                "(max %.2f; goal < 2)\n",
                name, static_cast<long long>(IDLE_SPAN.count()), median(idle_percent), *std::ranges::max_element(idle_percent));
    return true;
}

// ---- huge texts ----

struct HugeCase {
    const char* name;
    std::size_t huge_records;
    std::size_t printer_bytes;
    std::size_t small_records;
};

constexpr HugeCase HUGE_CASES[]{
    {"8 records with a 6 MB printer name", 8, 6'000'000, 0},
    {"1 record with a 100 MB printer name, 7 short ones", 1, 100'000'000, 7},
};

// Text in the links' blue, most of its smoothed pixels included: their colour is that blue
// darkened (the accent blue of the header is greener).
bool link_blue(std::uint32_t pixel) {
    const int r = static_cast<int>(pixel >> 16), g = static_cast<int>((pixel >> 8) & 0xFF), b = static_cast<int>(pixel & 0xFF);
    return b >= 150 && std::abs(r * 255 / b - 90) <= 25 && std::abs(g * 255 / b - 170) <= 20;
}

// The links of the privacy note: the box around their pixels on the screen.
std::optional<ScreenRect> find_links(HWND window) {
    const ScreenRect client = client_rect(window);
    const ScreenRect upper{client.left, client.top, client.width, client.height / 2};
    const std::vector<std::uint32_t> pixels = screen_pixels(upper);
    int left = upper.width, top = upper.height, right = -1, bottom = -1;
    for (int y = 0; y < upper.height; ++y) {
        for (int x = 0; x < upper.width; ++x) {
            if (!link_blue(pixels[static_cast<std::size_t>(y) * upper.width + x])) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    // A few pixels more below the letters, where the underline goes.
    return ScreenRect{upper.left + left, upper.top + top, right - left + 1, bottom - top + 6};
}

// Moves the X pointer as the mouse does (SetCursorPos and SendInput do not reach the window
// under Wine), from a thread that ends once it has.
std::thread move_pointer(POINT to) {
    return std::thread([to] { run_unix_shell("xdotool mousemove " + std::to_string(to.x) + " " + std::to_string(to.y)); });
}

bool pointer_at(POINT at) {
    POINT now{};
    return ::GetCursorPos(&now) && now.x == at.x && now.y == at.y;
}

// From the pointer's arrival on the first link until the link's underline is on the screen,
// after `delay` ms with the pointer away; none when it does not show within 20 s.
std::optional<double> pointer_answer_ms(const ScreenRect& links, std::size_t plain, POINT away, int delay) {
    move_pointer(away).join();
    const auto limit = Clock::now() + 20s;
    while (pixels_of(links, LINK_BLUE) > plain + 10) {
        if (Clock::now() > limit) return std::nullopt;
        ::Sleep(5);
    }
    ::Sleep(static_cast<DWORD>(delay));
    const POINT on{links.left + 10, links.top + links.height / 2 - 2};
    std::thread mover = move_pointer(on);
    while (!pointer_at(on)) {
        if (Clock::now() > limit) break;
    }
    const auto start = Clock::now();
    std::optional<double> answer;
    while (Clock::now() - start < 20s) {
        if (pixels_of(links, LINK_BLUE) >= plain + 30) {
            answer = ms_since(start);
            break;
        }
    }
    mover.join();
    return answer;
}

class FixedAdvances final : public tovenik::bridge::Advances {
public:
    float advance(char32_t) const override { return 6.5f; }  // about the width of 11-point text
};

// What the window does with the worker's document apart from drawing, timed here: reading it
// back, the first time and then over the snapshot read before (as every refresh does), and
// laying out one huge name once. Here no process was started in between, which on Wine makes
// every page the window then writes cost a fault again (it forks).
void print_costs_besides_drawing(const std::string& document) {
    std::vector<double> first_ms, again_ms;
    std::optional<tovenik::bridge::Snapshot> snapshot;
    for (int i = 0; i < 3; ++i) {
        const bool again = snapshot.has_value();
        const auto start = Clock::now();
        auto read = tovenik::bridge::read_snapshot(document, again ? std::move(*snapshot) : tovenik::bridge::Snapshot{});
        (again ? again_ms : first_ms).push_back(ms_since(start));
        if (!read) {
            std::fprintf(stderr, "the document did not read back: %s\n", read.error().c_str());
            return;
        }
        snapshot = std::move(*read);
    }
    std::printf("  reading the %.0f MB document back: %.0f ms the first time, then median %.0f ms over the last one\n",
                static_cast<double>(document.size()) / 1e6, first_ms.front(), median(again_ms));
    const tovenik::bridge::TextPieces name{snapshot->jobs.front().printer};
    const auto start = Clock::now();
    const auto layout = tovenik::bridge::lay_out_text(name, FixedAdvances{}, 600.0);
    std::printf("  laying out one %.0f MB name once (600 px wide): %.0f ms, %zu lines\n",
                static_cast<double>(name.size()) / 1e6, ms_since(start), layout.line_count());
}

bool huge_case_benchmark(const HugeCase& c) {
    std::printf("%s:\n", c.name);
    IsolatedProfile profile;
    Installation installation(manifest_text(), sibling_executable(L"tovenik-print-bridge.exe"));
    BrowserRegistrations registrations;
    registrations.set_all(installation.manifest_path().wstring());
    write_ledger(profile, huge_text_ledger(c.huge_records, c.printer_bytes, c.small_records, tovenik::now_unix_ms()));

    // The worker's part of every refresh, alone.
    std::string document;
    {
        const auto start = Clock::now();
        HostProcess worker(installation.bridge_path().wstring(), {.arguments = L"--tovenik-status-snapshot-worker"});
        if (worker.wait(60s) != 0u) {
            std::fprintf(stderr, "the worker did not end with 0\n");
            return false;
        }
        document = worker.unread_output();
        std::printf("  the status worker alone: %.0f ms for a %.0f MB document\n", ms_since(start),
                    static_cast<double>(document.size()) / 1e6);
    }

    const auto start = Clock::now();
    HostProcess bridge(installation.bridge_path().wstring(), {});
    auto started = start_window(bridge, start, 90s);
    if (!started) return false;
    std::printf("  completed snapshot on screen %.0f ms after the start\n", started->completed_ms);
    // The frame after the snapshot's arrival lays the names out.
    ::Sleep(3000);

    const auto links = find_links(started->window);
    if (!links) {
        std::fprintf(stderr, "the links are not on the screen\n");
        return false;
    }
    const ScreenRect client = client_rect(started->window);
    const POINT away{client.left + client.width / 2, client.top + 30};  // the header: nothing reacts there
    move_pointer(away).join();
    ::Sleep(500);
    const std::size_t plain = pixels_of(*links, LINK_BLUE);
    std::vector<double> answers;
    for (int i = 0; i < POINTER_SAMPLES; ++i) {
        // Waits of 100 to 1000 ms spread the samples over the refresh cycle.
        auto answer = pointer_answer_ms(*links, plain, away, 100 + (i * 317) % 900);
        if (!answer) {
            std::fprintf(stderr, "the link did not answer the pointer within 20 s\n");
            return false;
        }
        answers.push_back(*answer);
    }
    std::printf("  pointer onto a link to its underline on the screen: median %.0f ms, max %.0f ms over %d samples "
                "(goal < 100)\n",
                median(answers), *std::ranges::max_element(answers), POINTER_SAMPLES);

    move_pointer(away).join();
    const std::string pattern = window_pattern(installation);
    auto idle = idle_cpu_percent(pattern, HUGE_IDLE_SPAN);
    auto memory = unix_process_memory_mb(pattern);
    if (!idle || !memory) {
        std::fprintf(stderr, "cannot read the window process's figures\n");
        return false;
    }
    std::printf("  idle CPU of the window process over %lld s: %.2f %% of one core (goal < 2): the window's thread "
                "%.2f %%, the renderer's threads %.2f %%, the refresh threads (reading the worker's output back) %.2f %%\n",
                static_cast<long long>(HUGE_IDLE_SPAN.count()), idle->total, idle->window_thread, idle->renderer,
                idle->total - idle->window_thread - idle->renderer);
    std::printf("  memory of the window process: %.0f MB resident, peak %.0f MB\n", memory->first, memory->second);
    if (!close_and_wait(bridge, started->window)) return false;
    print_costs_besides_drawing(document);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (display_name().empty()) {
        std::fprintf(stderr, "no X display: set DISPLAY\n");
        return 1;
    }
    if (argc > 1 && std::string_view(argv[1]) == "huge") {
        for (const HugeCase& c : HUGE_CASES) {
            if (!huge_case_benchmark(c)) return 1;
        }
        return 0;
    }
    bool measured = true;
    for (const WindowProgram& program : WINDOW_PROGRAMS) measured = startup_benchmark(program) && measured;
    return measured ? 0 : 1;
}
