// OpenGL 3 or later through WGL under Dear ImGui's imgui_impl_opengl3. It needs a graphics
// vendor's driver: the OpenGL that Windows itself carries is 1.1.
#include "bridge/renderer.hpp"

#include <GL/gl.h>

#include <cstdio>

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include "common/handles.hpp"
#include "common/os_error.hpp"

namespace tovenik::bridge {
namespace {

// The oldest OpenGL the backend's shaders run on.
constexpr int MINIMUM_GL_MAJOR = 3;

// Reads the OS's last error, so it must be called straight after the failing call, before anything
// else can overwrite that error.
std::string failure(std::string_view what) { return std::string(what) + ": " + OsError::last().description(); }

// The OpenGL context on the window's own device context, made current.
std::expected<GlContext, std::string> create_gl_context(HDC dc) {
    // ChoosePixelFormat returns the closest format the driver offers, which may differ from this
    // request of double-buffered 32-bit RGBA with 8 alpha bits.
    PIXELFORMATDESCRIPTOR wanted{};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 32;
    wanted.cAlphaBits = 8;
    wanted.iLayerType = PFD_MAIN_PLANE;
    int format = ::ChoosePixelFormat(dc, &wanted);
    if (format == 0) return std::unexpected(failure("no OpenGL pixel format for the window"));
    // SetPixelFormat is given the description of the format actually picked, not the request.
    PIXELFORMATDESCRIPTOR chosen{};
    ::DescribePixelFormat(dc, format, sizeof chosen, &chosen);
    if (!::SetPixelFormat(dc, format, &chosen)) return std::unexpected(failure("cannot set the OpenGL pixel format"));
    GlContext context(::wglCreateContext(dc));
    if (!context) return std::unexpected(failure("cannot create the OpenGL context"));
    // The context must be current before check_gl_version and the backend's Init, since both act
    // on the calling thread's current context.
    if (!::wglMakeCurrent(dc, context.get())) return std::unexpected(failure("cannot make the OpenGL context current"));
    return context;
}

// The version of the current OpenGL context, "major.minor ...".
std::expected<void, std::string> check_gl_version() {
    // Needs the context made current by create_gl_context. "4.6.0 ..." parses as major 4, minor 6,
    // while "2.1 ..." fails with the whole string quoted in the message.
    const auto* text = reinterpret_cast<const char*>(::glGetString(GL_VERSION));
    int major = 0;
    int minor = 0;
    if (text == nullptr || std::sscanf(text, "%d.%d", &major, &minor) != 2) {
        return std::unexpected(std::string("the OpenGL context reports no version"));
    }
    if (major < MINIMUM_GL_MAJOR) {
        return std::unexpected("OpenGL " + std::to_string(MINIMUM_GL_MAJOR) + ".0 or later is needed; this system offers " +
                               text);
    }
    return {};
}

class OpenGl3Renderer final : public Renderer {
public:
    OpenGl3Renderer(HWND window, HDC dc, GlContext context) : window_(window), dc_(dc), context_(std::move(context)) {}
    // The backend is shut down only if Init succeeded; the context member is released after this
    // body runs.
    ~OpenGl3Renderer() override {
        if (backend_) ImGui_ImplOpenGL3_Shutdown();
    }
    OpenGl3Renderer(const OpenGl3Renderer&) = delete;
    OpenGl3Renderer& operator=(const OpenGl3Renderer&) = delete;

    std::expected<void, std::string> start() {
        // nullptr lets the backend pick its own GLSL version line.
        backend_ = ImGui_ImplOpenGL3_Init(nullptr);
        if (!backend_) return std::unexpected(std::string("the renderer backend cannot load the OpenGL functions"));
        return {};
    }

    void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }

    void reload_fonts() override {
        // Only the font texture is made again from the rebuilt atlas; the backend's other objects
        // stay.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }

    // The viewport follows the client size on every frame, so a resize needs no other step here.
    void present(ImDrawData& frame, const ImVec4& background) override {
        RECT client{};
        ::GetClientRect(window_, &client);
        ::glViewport(0, 0, client.right - client.left, client.bottom - client.top);
        ::glClearColor(background.x, background.y, background.z, 1.0f);
        ::glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(&frame);
        ::SwapBuffers(dc_);
    }

private:
    HWND window_;
    HDC dc_;  // the window's own (CS_OWNDC): valid while the window exists, never released
    GlContext context_;
    bool backend_ = false;
};

}  // namespace

// Steps run in a fixed order: device context, then pixel format and current context, then version
// check, then backend. The first failure's text is returned and no later step runs.
std::expected<std::unique_ptr<Renderer>, std::string> start_opengl3_renderer(HWND window) {
    HDC dc = ::GetDC(window);
    if (dc == nullptr) return std::unexpected(failure("cannot get the window's device context"));
    auto context = create_gl_context(dc);
    if (!context) return std::unexpected(context.error());
    if (auto version = check_gl_version(); !version) return std::unexpected(version.error());
    auto renderer = std::make_unique<OpenGl3Renderer>(window, dc, std::move(*context));
    if (auto started = renderer->start(); !started) return std::unexpected(started.error());
    return renderer;
}

}  // namespace tovenik::bridge
