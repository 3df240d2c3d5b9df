#include "bridge/window_shell.hpp"

#include <windows.h>
#include <objbase.h>
#include <windowsx.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_impl_win32.h>

#include "bridge/fonts.hpp"
#include "bridge/frame_fingerprint.hpp"
#include "common/handles.hpp"
#include "common/os_error.hpp"
#include "common/text.hpp"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace tovenik::bridge {
namespace {

using Clock = std::chrono::steady_clock;

constexpr wchar_t WINDOW_CLASS[] = L"TovenikDivizOdevudWindow";
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW;
constexpr DWORD WINDOW_EX_STYLE = 0;
// ImGui settles hover, activation and auto-sized layout over a few frames; this many follow
// any input, and open the window.
constexpr int FRAMES_AFTER_INPUT = 3;

// The registered window class, unregistered once its window is gone.
class WindowClass {
public:
    WindowClass(HINSTANCE instance, WNDPROC procedure) : instance_(instance) {
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        // One device context for the window's life: an OpenGL context is bound to it.
        info.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
        info.lpfnWndProc = procedure;
        info.hInstance = instance;
        info.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        info.lpszClassName = WINDOW_CLASS;
        registered_ = ::RegisterClassExW(&info) != 0;
    }
    ~WindowClass() {
        if (registered_) ::UnregisterClassW(WINDOW_CLASS, instance_);
    }
    WindowClass(const WindowClass&) = delete;
    WindowClass& operator=(const WindowClass&) = delete;
    explicit operator bool() const { return registered_; }

private:
    HINSTANCE instance_;
    bool registered_ = false;
};

// COM for the shell's URL opening, on the window's thread.
class ComApartment {
public:
    ComApartment() : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComApartment() {
        if (initialised_) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialised_;
};

// The ImGui context, which outlives every window and back end of the run.
class ImGuiSession {
public:
    ImGuiSession() {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        // Nothing about the window is kept between runs.
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().LogFilename = nullptr;
    }
    ~ImGuiSession() { ImGui::DestroyContext(); }
    ImGuiSession(const ImGuiSession&) = delete;
    ImGuiSession& operator=(const ImGuiSession&) = delete;
};

// ImGui's Win32 backend attached to one window.
class PlatformBinding {
public:
    explicit PlatformBinding(HWND window) : attached_(ImGui_ImplWin32_Init(window)) {}
    ~PlatformBinding() {
        if (attached_) ImGui_ImplWin32_Shutdown();
    }
    PlatformBinding(const PlatformBinding&) = delete;
    PlatformBinding& operator=(const PlatformBinding&) = delete;
    explicit operator bool() const { return attached_; }

private:
    bool attached_;
};

WindowError failure(std::string_view what) { return WindowError{std::string(what) + ": " + OsError::last().description()}; }

// The window icon at the image's own size: the system scales it wherever it shows it. None
// when the image is not whole or the system refuses it.
IconHandle make_icon(const WindowIcon& icon) {
    constexpr std::uint32_t LARGEST_SIDE = 1u << 15;  // far beyond any icon; keeps sizes in int
    if (icon.width == 0 || icon.height == 0 || icon.width > LARGEST_SIDE || icon.height > LARGEST_SIDE ||
        icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
        return {};
    }
    const auto width = static_cast<int>(icon.width);
    const auto height = static_cast<int>(icon.height);

    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = width;
    header.bV5Height = -height;  // rows top to bottom, as decoded
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    BitmapHandle colour(::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
    ::ReleaseDC(nullptr, screen);
    if (!colour || bits == nullptr) return {};
    auto* bgra = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
        bgra[i] = icon.rgba[i + 2];
        bgra[i + 1] = icon.rgba[i + 1];
        bgra[i + 2] = icon.rgba[i];
        bgra[i + 3] = icon.rgba[i + 3];
    }
    // The alpha channel decides; the mask only has to exist (rows are whole 16-bit words).
    std::vector<std::uint8_t> mask_bits(std::size_t(icon.width + 15) / 16 * 2 * icon.height, 0);
    BitmapHandle mask(::CreateBitmap(width, height, 1, 1, mask_bits.data()));
    if (!mask) return {};
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask.get();
    info.hbmColor = colour.get();
    return IconHandle(::CreateIconIndirect(&info));
}

// Points to pixels for a window, from its display's DPI.
float dpi_scale(HWND window) {
    float scale = ImGui_ImplWin32_GetDpiScaleForHwnd(window);
    return scale > 0 ? scale : 1.0f;
}

// The outer size of a window whose inner size is `inner` points.
SIZE outer_size(PointSize inner, float scale, UINT dpi) {
    RECT rect{0, 0, static_cast<LONG>(inner.width * scale + 0.5f), static_cast<LONG>(inner.height * scale + 0.5f)};
    using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    // Windows 10 1607 and later size the frame for the window's own display.
    static const auto adjust_for_dpi = reinterpret_cast<AdjustForDpi>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (adjust_for_dpi == nullptr || !adjust_for_dpi(&rect, WINDOW_STYLE, FALSE, WINDOW_EX_STYLE, dpi)) {
        ::AdjustWindowRectEx(&rect, WINDOW_STYLE, FALSE, WINDOW_EX_STYLE);
    }
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// What the window procedure and the loop share; only the window's thread uses it.
struct ShellState {
    PointSize min_inner;
    float scale = 1.0f;
    std::optional<float> new_scale;  // a DPI change not yet applied to fonts and style
    int frames_wanted = FRAMES_AFTER_INPUT;
    // A mouse button or key changed: the next frame must see it before the next message,
    // because ImGui of this version keeps only the latest button and key states.
    bool frame_now = false;
    // Where the latest mouse message since the last frame happened, in client pixels. ImGui's
    // Win32 back end asks where the pointer is when a frame starts; by then a quick hand has
    // moved on from the button it released, and the release would land there.
    std::optional<ImVec2> pointer_at;
    bool in_frame = false;
    bool in_size_move = false;
    // The screen needs drawing even when the frame equals the last one drawn (uncovered,
    // resized, first frame).
    bool must_draw = true;
    std::optional<std::uint64_t> drawn;  // the fingerprint of the frame on screen
    std::function<void()> paint;  // draws one frame at once
    // Closing the window ends the loop; a window of a back end that did not start only goes.
    bool quit_on_destroy = false;
};

ShellState* state_of(HWND window) { return reinterpret_cast<ShellState*>(::GetWindowLongPtrW(window, GWLP_USERDATA)); }

bool is_transition(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN: case WM_XBUTTONUP: case WM_XBUTTONDBLCLK:
    case WM_KEYDOWN: case WM_KEYUP: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
        return true;
    default:
        return false;
    }
}

// Mouse messages whose position is in client coordinates.
bool has_client_position(UINT message) {
    return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && message != WM_MOUSEWHEEL && message != WM_MOUSEHWHEEL;
}

bool is_input(UINT message) {
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           message == WM_MOUSELEAVE || message == WM_SETFOCUS || message == WM_KILLFOCUS;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (ImGui_ImplWin32_WndProcHandler(window, message, wparam, lparam)) return TRUE;
    ShellState* state = state_of(window);
    if (state != nullptr && is_input(message)) {
        state->frames_wanted = std::max(state->frames_wanted, FRAMES_AFTER_INPUT);
        if (is_transition(message)) state->frame_now = true;
        if (has_client_position(message)) state->pointer_at = ImVec2(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
    }
    switch (message) {
    case WM_GETMINMAXINFO:
        // Also sent before WM_NCCREATE, when there is no state yet.
        if (state != nullptr) {
            // A display change takes effect here at once; fonts and style follow with the next frame.
            const float scale = state->new_scale.value_or(state->scale);
            SIZE minimum = outer_size(state->min_inner, scale, static_cast<UINT>(scale * 96.0f + 0.5f));
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            info->ptMinTrackSize = POINT{minimum.cx, minimum.cy};
            return 0;
        }
        break;
    case WM_SIZE:
        if (state != nullptr) {
            state->frames_wanted = std::max(state->frames_wanted, FRAMES_AFTER_INPUT);
            state->must_draw = true;
            // The system's sizing loop runs its own message loop: draw from here meanwhile.
            if (state->in_size_move) ::InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
        if (state != nullptr) state->in_size_move = message == WM_ENTERSIZEMOVE;
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        ::BeginPaint(window, &paint);
        ::EndPaint(window, &paint);
        if (state != nullptr) {
            state->must_draw = true;
            if (state->in_size_move && !state->in_frame && state->paint) {
                state->paint();
            } else {
                state->frames_wanted = std::max(state->frames_wanted, 1);
            }
        }
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;  // the renderer paints every pixel
    case WM_DPICHANGED:
        if (state != nullptr) {
            state->new_scale = static_cast<float>(HIWORD(wparam)) / 96.0f;
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    case WM_DESTROY:
        if (state != nullptr && state->quit_on_destroy) ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

class ShellContext final : public WindowContext {
public:
    ShellContext(std::shared_ptr<KernelHandle> wake, float scale) : wake_(std::move(wake)), scale_(scale) {}

    RepaintRequest repaint_request() const override {
        // Holds the event, so a request after the window has gone still finds it.
        return [wake = wake_] { ::SetEvent(wake->get()); };
    }
    void request_frame_within(std::chrono::milliseconds delay) override {
        auto at = Clock::now() + std::max(delay, std::chrono::milliseconds::zero());
        if (!deadline_ || at < *deadline_) deadline_ = at;
    }
    float scale() const override { return scale_; }
    void open_url(std::string_view url) override {
        ::ShellExecuteW(nullptr, L"open", to_wide_nul(url).data(), nullptr, nullptr, SW_SHOWNORMAL);
    }

    void set_scale(float scale) { scale_ = scale; }
    // The frame requests start afresh with every frame.
    std::optional<Clock::time_point> take_deadline() { return std::exchange(deadline_, std::nullopt); }

private:
    std::shared_ptr<KernelHandle> wake_;
    float scale_;
    std::optional<Clock::time_point> deadline_;
};

// A window with its ImGui context and back ends, torn down in reverse order.
struct DrawnWindow {
    WindowHandle window;
    std::optional<ImGuiSession> imgui;
    std::optional<PlatformBinding> platform;
    std::unique_ptr<Renderer> renderer;
};

// Why a road did not start, or why no window can be made at all.
struct OpenFailure {
    bool of_road = false;
    std::string description;
};

// One road on a fresh window: created hidden at the system's place and size, sized for its
// display's DPI, with ImGui and the fonts, then the back end.
std::expected<void, OpenFailure> open_on_road(DrawnWindow& drawn, const RendererRoad& road, const WindowOptions& options,
                                              HINSTANCE instance, ShellState& state) {
    drawn.window.reset(::CreateWindowExW(WINDOW_EX_STYLE, WINDOW_CLASS, to_wide_nul(options.title).data(), WINDOW_STYLE,
                                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                         instance, &state));
    if (!drawn.window) return std::unexpected(OpenFailure{false, failure("cannot create the window").description});
    const HWND window = drawn.window.get();
    state.scale = dpi_scale(window);
    SIZE size = outer_size(options.inner_size, state.scale, static_cast<UINT>(state.scale * 96.0f + 0.5f));
    ::SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    drawn.imgui.emplace();
    drawn.platform.emplace(window);
    if (!*drawn.platform) return std::unexpected(OpenFailure{false, "cannot attach the user interface to the window"});
    // Before the back end, whose first font texture holds them. Without the fonts the window
    // still works, in ImGui's own font.
    load_status_fonts(state.scale);
    auto renderer = road.start(window);
    if (!renderer) return std::unexpected(OpenFailure{true, std::move(renderer.error())});
    drawn.renderer = std::move(*renderer);
    return {};
}

// The window on the first road that starts.
std::expected<std::unique_ptr<DrawnWindow>, WindowError> open_window(std::span<const RendererRoad> roads,
                                                                     const WindowOptions& options, HINSTANCE instance,
                                                                     ShellState& state) {
    std::string failures;
    for (const RendererRoad& road : roads) {
        auto drawn = std::make_unique<DrawnWindow>();
        auto opened = open_on_road(*drawn, road, options, instance, state);
        if (opened) return drawn;
        if (!opened.error().of_road) return std::unexpected(WindowError{std::move(opened.error().description)});
        failures += (failures.empty() ? "" : "; ") + std::string(road.name) + ": " + opened.error().description;
    }
    return std::unexpected(WindowError{"no renderer could start (" + (failures.empty() ? "none offered" : failures) + ")"});
}

std::expected<void, WindowError> run_window_unguarded(const WindowOptions& options, const AppCreator& create_app,
                                                      std::span<const RendererRoad> roads) {
    ImGui_ImplWin32_EnableDpiAwareness();
    ::SetCurrentProcessExplicitAppUserModelID(to_wide_nul(options.app_id).data());
    ComApartment com;

    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WindowClass window_class(instance, window_procedure);
    if (!window_class) return std::unexpected(failure("cannot register the window class"));

    ShellState state;
    state.min_inner = options.min_inner_size;
    // Made on a thread of its own while the window and its back end start, since a system may
    // take a while over a large image (or on this one when it is taken, if no thread is had).
    std::future<IconHandle> made_icon = std::async(std::launch::async | std::launch::deferred, [&options] {
        return options.icon ? make_icon(*options.icon) : IconHandle();
    });
    // Declared before the window, so that it outlives it.
    IconHandle icon;
    auto drawn = open_window(roads, options, instance, state);
    if (!drawn) return std::unexpected(drawn.error());
    const HWND window = (*drawn)->window.get();
    Renderer& renderer = *(*drawn)->renderer;

    auto wake = std::make_shared<KernelHandle>(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!*wake) return std::unexpected(failure("cannot create the repaint event"));
    ShellContext context(wake, state.scale);
    std::unique_ptr<WindowApp> app = create_app(context);

    // On the window that shows only, before it shows, and after the application has started
    // its first refresh, which runs meanwhile. As the big icon alone: the system makes the
    // small one from it once, rather than scaling the whole image down at every paint of the
    // caption.
    icon = made_icon.get();
    if (icon) ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));

    auto render = [&] {
        state.in_frame = true;
        const bool rescaled = state.new_scale && *state.new_scale > 0 && *state.new_scale != state.scale;
        if (rescaled) {
            ImGui::GetStyle().ScaleAllSizes(*state.new_scale / state.scale);
            state.scale = *state.new_scale;
            context.set_scale(state.scale);
        }
        // A new scale, or characters the loaded fonts lack: the atlas is built again.
        if (rescaled || status_fonts_stale()) {
            state.must_draw = true;
            load_status_fonts(state.scale);
            renderer.reload_fonts();
        }
        state.new_scale.reset();
        renderer.new_frame();
        ImGui_ImplWin32_NewFrame();
        if (state.pointer_at) ImGui::GetIO().MousePos = *std::exchange(state.pointer_at, std::nullopt);
        ImGui::NewFrame();
        if (app) app->update(context);
        ImGui::Render();
        const std::uint64_t hash = frame_fingerprint(*ImGui::GetDrawData());
        if (!state.must_draw && state.drawn == hash) {
            state.in_frame = false;
            return;
        }
        state.must_draw = false;
        state.drawn = hash;
        renderer.present(*ImGui::GetDrawData(), ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
        state.in_frame = false;
    };
    std::optional<Clock::time_point> deadline;
    auto frame = [&] {
        render();
        deadline = context.take_deadline();
    };
    state.paint = frame;

    state.quit_on_destroy = true;
    ::ShowWindow(window, SW_SHOWDEFAULT);
    ::UpdateWindow(window);

    for (;;) {
        MSG message;
        bool quit = false;
        while (!state.frame_now && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                break;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (quit) break;
        if (state.frame_now || state.frames_wanted > 0 || (deadline && Clock::now() >= *deadline)) {
            state.frame_now = false;
            state.frames_wanted = std::max(state.frames_wanted - 1, 0);
            frame();
            continue;
        }
        DWORD timeout = INFINITE;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            timeout = static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
        }
        HANDLE events[] = {wake->get()};
        DWORD woke = ::MsgWaitForMultipleObjectsEx(1, events, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) {
            state.frames_wanted = std::max(state.frames_wanted, 1);
        } else if (woke == WAIT_FAILED) {
            return std::unexpected(failure("the window's event loop failed"));
        }
    }
    state.paint = nullptr;
    // The application goes while the ImGui context it drew into still exists.
    app.reset();
    return {};
}

}  // namespace

std::expected<void, WindowError> run_window(const WindowOptions& options, const AppCreator& create_app,
                                            std::span<const RendererRoad> roads) {
    // No exception leaves the window: it ends it with a description instead.
    try {
        return run_window_unguarded(options, create_app, roads);
    } catch (const std::exception& error) {
        return std::unexpected(WindowError{std::string("the window stopped: ") + error.what()});
    }
}

}  // namespace tovenik::bridge
