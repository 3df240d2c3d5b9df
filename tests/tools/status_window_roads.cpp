// The status window as the bridge runs it, window mode and worker mode alike (the window
// starts this executable again as its worker), but drawn only on the renderer roads that
// argument 1 names, in that order, separated by commas:
//   direct3d11         Direct3D 11 as the program starts it: a hardware device, else WARP
//   warp               Direct3D 11 on the WARP device only
//   opengl3            OpenGL 3 through WGL
//   direct3d11-fails,  the real back end started on the window, then dropped with a failure,
//   opengl3-fails      as a back end that fails late would be
// It carries the bridge's resources (fonts, window icon). The window tests reach each back
// end through it; the program itself always takes its own order.
#include <windows.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_main.hpp"
#include "bridge/command_line.hpp"
#include "common/module_path.hpp"
#include "common/text.hpp"

namespace {

using tovenik::bridge::RendererRoad;

// A road that starts the real back end and then gives it up, so that the next road runs
// after one that got as far as it can.
RendererRoad failing(RendererRoad real) {
    return {real.name, [start = real.start](HWND window) -> std::expected<std::unique_ptr<tovenik::bridge::Renderer>, std::string> {
                auto started = start(window);
                if (!started) return std::unexpected("did not start, before it was held back: " + started.error());
                return std::unexpected(std::string("held back by the test after it started"));
            }};
}

std::optional<RendererRoad> road_named(std::wstring_view name) {
    using namespace tovenik::bridge;
    static constexpr Dx11Driver WARP_ONLY[] = {Dx11Driver::warp};
    const RendererRoad direct3d11 = RENDERER_ROADS[0];
    const RendererRoad opengl3 = RENDERER_ROADS[1];
    if (name == L"direct3d11") return direct3d11;
    if (name == L"warp") return RendererRoad{DX11_ROAD_NAME, [](HWND window) { return start_dx11_renderer(window, WARP_ONLY); }};
    if (name == L"opengl3") return opengl3;
    if (name == L"direct3d11-fails") return failing(direct3d11);
    if (name == L"opengl3-fails") return failing(opengl3);
    return std::nullopt;
}

}  // namespace

int main() {
    using namespace tovenik::bridge;
    const wchar_t* command_line = ::GetCommandLineW();
    const auto arguments = split_command_line(command_line == nullptr ? std::wstring_view() : std::wstring_view(command_line),
                                              tovenik::running_executable_path().native());
    std::vector<RendererRoad> roads;
    // Worker mode reads its own command line in bridge_main and takes no roads.
    if (choose_mode(arguments) == BridgeMode::Window) {
        std::wstring_view list = arguments.size() > 1 ? std::wstring_view(arguments[1]) : std::wstring_view();
        while (!list.empty()) {
            const std::size_t comma = list.find(L',');
            const std::wstring_view name = list.substr(0, comma);
            auto road = road_named(name);
            if (!road) {
                write_standard_error("unknown renderer road: " + tovenik::wide_to_utf8_lossy(name) + "\n");
                return 2;
            }
            roads.push_back(std::move(*road));
            list = comma == std::wstring_view::npos ? std::wstring_view() : list.substr(comma + 1);
        }
    }
    auto outcome = bridge_main(roads);
    if (outcome) return 0;
    write_standard_error("Error: " + outcome.error().description + "\n");
    return 1;
}
