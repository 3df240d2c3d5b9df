// Direct3D 11 under Dear ImGui's imgui_impl_dx11: a hardware device, or else the WARP software
// device, which every Windows since 7 carries.
#include "bridge/renderer.hpp"

#include <d3d11.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <cstdio>
#include <utility>

#include <imgui.h>
#include <imgui_impl_dx11.h>

namespace tovenik::bridge {
namespace {

using Microsoft::WRL::ComPtr;

std::string hresult_text(HRESULT result) {
    char text[32];
    std::snprintf(text, sizeof text, "HRESULT 0x%08lX", static_cast<unsigned long>(result));
    return text;
}

D3D_DRIVER_TYPE driver_type(Dx11Driver driver) {
    return driver == Dx11Driver::warp ? D3D_DRIVER_TYPE_WARP : D3D_DRIVER_TYPE_HARDWARE;
}

std::string_view driver_name(Dx11Driver driver) { return driver == Dx11Driver::warp ? "WARP device" : "hardware device"; }

struct Device {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<IDXGISwapChain> swap_chain;
};

// A device with a swap chain on the window from the first driver that gives one. ImGui's
// shaders are shader model 4, so feature level 10.0 is the least.
std::expected<Device, std::string> create_device(HWND window, std::span<const Dx11Driver> drivers) {
    // Width and height 0: the window's inner size.
    DXGI_SWAP_CHAIN_DESC description{};
    description.BufferCount = 2;
    description.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    description.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    description.OutputWindow = window;
    description.SampleDesc.Count = 1;
    description.Windowed = TRUE;
    description.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    std::string failures;
    for (Dx11Driver driver : drivers) {
        Device made;
        const HRESULT result = ::D3D11CreateDeviceAndSwapChain(
            nullptr, driver_type(driver), nullptr, 0, levels, static_cast<UINT>(std::size(levels)), D3D11_SDK_VERSION,
            &description, made.swap_chain.GetAddressOf(), made.device.GetAddressOf(), nullptr, made.context.GetAddressOf());
        if (SUCCEEDED(result)) return made;
        failures += (failures.empty() ? "no " : ", no ") + std::string(driver_name(driver)) + " (" + hresult_text(result) + ")";
    }
    return std::unexpected(failures.empty() ? std::string("no device asked for") : failures);
}

class Dx11Renderer final : public Renderer {
public:
    Dx11Renderer(HWND window, Device device) : window_(window), device_(std::move(device)) {}
    ~Dx11Renderer() override {
        if (backend_) ImGui_ImplDX11_Shutdown();
    }
    Dx11Renderer(const Dx11Renderer&) = delete;
    Dx11Renderer& operator=(const Dx11Renderer&) = delete;

    std::expected<void, std::string> start() {
        // The window stays a window: no full-screen switch on Alt+Enter, as with OpenGL.
        ComPtr<IDXGIFactory> factory;
        if (SUCCEEDED(device_.swap_chain->GetParent(IID_PPV_ARGS(factory.GetAddressOf())))) {
            factory->MakeWindowAssociation(window_, DXGI_MWA_NO_ALT_ENTER);
        }
        DXGI_SWAP_CHAIN_DESC description{};
        device_.swap_chain->GetDesc(&description);
        if (auto target = make_target(description.BufferDesc.Width, description.BufferDesc.Height); !target) {
            return target;
        }
        backend_ = ImGui_ImplDX11_Init(device_.device.Get(), device_.context.Get());
        if (!backend_) return std::unexpected(std::string("the renderer backend refused the device"));
        // Compiled now rather than silently at the first frame, so that a failure is this
        // back end's and the next one can be tried.
        if (!ImGui_ImplDX11_CreateDeviceObjects()) return std::unexpected(std::string("cannot compile the shaders"));
        return {};
    }

    void new_frame() override { ImGui_ImplDX11_NewFrame(); }

    void reload_fonts() override {
        // This backend makes its font texture only with all its device objects.
        ImGui_ImplDX11_InvalidateDeviceObjects();
        ImGui_ImplDX11_CreateDeviceObjects();
    }

    void present(ImDrawData& frame, const ImVec4& background) override {
        RECT client{};
        ::GetClientRect(window_, &client);
        const auto width = static_cast<UINT>(client.right - client.left);
        const auto height = static_cast<UINT>(client.bottom - client.top);
        if (width == 0 || height == 0) return;  // minimised: nothing to show
        if (width != width_ || height != height_ || !target_) {
            target_.Reset();
            if (FAILED(device_.swap_chain->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0))) return;
            if (!make_target(width, height)) return;
        }
        const float clear[4] = {background.x, background.y, background.z, 1.0f};
        device_.context->OMSetRenderTargets(1, target_.GetAddressOf(), nullptr);
        device_.context->ClearRenderTargetView(target_.Get(), clear);
        ImGui_ImplDX11_RenderDrawData(&frame);
        device_.swap_chain->Present(1, 0);
    }

private:
    // The render target over the swap chain's back buffer, of the given size.
    std::expected<void, std::string> make_target(UINT width, UINT height) {
        ComPtr<ID3D11Texture2D> back_buffer;
        HRESULT result = device_.swap_chain->GetBuffer(0, IID_PPV_ARGS(back_buffer.GetAddressOf()));
        if (SUCCEEDED(result)) result = device_.device->CreateRenderTargetView(back_buffer.Get(), nullptr, target_.GetAddressOf());
        if (FAILED(result)) return std::unexpected("cannot draw into the swap chain (" + hresult_text(result) + ")");
        width_ = width;
        height_ = height;
        return {};
    }

    HWND window_;
    Device device_;
    ComPtr<ID3D11RenderTargetView> target_;
    UINT width_ = 0;
    UINT height_ = 0;
    bool backend_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Renderer>, std::string> start_dx11_renderer(HWND window, std::span<const Dx11Driver> drivers) {
    auto device = create_device(window, drivers);
    if (!device) return std::unexpected(device.error());
    auto renderer = std::make_unique<Dx11Renderer>(window, std::move(*device));
    if (auto started = renderer->start(); !started) return std::unexpected(started.error());
    return renderer;
}

}  // namespace tovenik::bridge
