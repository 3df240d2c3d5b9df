#pragma once
// RAII owners for Windows handles: every handle is closed on every path.

#include <windows.h>
#include <objbase.h>  // CoTaskMemFree

#include <utility>

namespace tovenik {

template <typename Traits>
class UniqueHandle {
public:
    using handle_type = typename Traits::handle_type;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(handle_type h) noexcept : handle_(h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    handle_type get() const noexcept { return handle_; }
    bool valid() const noexcept { return Traits::valid(handle_); }
    explicit operator bool() const noexcept { return valid(); }

    handle_type release() noexcept { return std::exchange(handle_, Traits::invalid()); }
    void reset(handle_type h = Traits::invalid()) noexcept {
        if (Traits::valid(handle_)) Traits::close(handle_);
        handle_ = h;
    }
    // For out-parameters of Windows calls: closes what is held and hands out the slot.
    handle_type* put() noexcept {
        reset();
        return &handle_;
    }

private:
    handle_type handle_ = Traits::invalid();
};

// Kernel handles from CreateFileW (INVALID_HANDLE_VALUE on failure).
struct FileHandleTraits {
    using handle_type = HANDLE;
    static handle_type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valid(handle_type h) noexcept { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(handle_type h) noexcept { ::CloseHandle(h); }
};
using FileHandle = UniqueHandle<FileHandleTraits>;

// Kernel handles that use NULL for failure (processes, threads, events, mutexes).
struct KernelHandleTraits {
    using handle_type = HANDLE;
    static handle_type invalid() noexcept { return nullptr; }
    static bool valid(handle_type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(handle_type h) noexcept { ::CloseHandle(h); }
};
using KernelHandle = UniqueHandle<KernelHandleTraits>;

// Registry keys from RegOpenKeyExW / RegCreateKeyExW.
struct RegistryKeyTraits {
    using handle_type = HKEY;
    static handle_type invalid() noexcept { return nullptr; }
    static bool valid(handle_type h) noexcept { return h != nullptr; }
    static void close(handle_type h) noexcept { ::RegCloseKey(h); }
};
using RegistryKey = UniqueHandle<RegistryKeyTraits>;

// Texts the shell allocates for the caller (SHGetKnownFolderPath), freed with CoTaskMemFree.
struct CoTaskMemStringTraits {
    using handle_type = PWSTR;
    static handle_type invalid() noexcept { return nullptr; }
    static bool valid(handle_type h) noexcept { return h != nullptr; }
    static void close(handle_type h) noexcept { ::CoTaskMemFree(h); }
};
using CoTaskMemString = UniqueHandle<CoTaskMemStringTraits>;

// The process and thread handles CreateProcessW hands out, closed together.
struct ProcessInformationTraits {
    using handle_type = PROCESS_INFORMATION;
    static handle_type invalid() noexcept { return {}; }
    static bool valid(const handle_type& h) noexcept { return h.hProcess != nullptr || h.hThread != nullptr; }
    static void close(const handle_type& h) noexcept {
        if (h.hThread != nullptr) ::CloseHandle(h.hThread);
        if (h.hProcess != nullptr) ::CloseHandle(h.hProcess);
    }
};
using ProcessInformation = UniqueHandle<ProcessInformationTraits>;

// The status window's own handles: its window, OpenGL context, icons and bitmaps.
struct WindowHandleTraits {
    using handle_type = HWND;
    static handle_type invalid() noexcept { return nullptr; }
    static bool valid(handle_type h) noexcept { return h != nullptr; }
    // The user's close has usually destroyed it already.
    static void close(handle_type h) noexcept {
        if (::IsWindow(h)) ::DestroyWindow(h);
    }
};
using WindowHandle = UniqueHandle<WindowHandleTraits>;

struct GlContextTraits {
    using handle_type = HGLRC;
    static handle_type invalid() noexcept { return nullptr; }
    static bool valid(handle_type h) noexcept { return h != nullptr; }
    static void close(handle_type h) noexcept {
        if (::wglGetCurrentContext() == h) ::wglMakeCurrent(nullptr, nullptr);
        ::wglDeleteContext(h);
    }
};
using GlContext = UniqueHandle<GlContextTraits>;

struct IconTraits {
    using handle_type = HICON;
    static handle_type invalid() noexcept { return nullptr; }
    static bool valid(handle_type h) noexcept { return h != nullptr; }
    static void close(handle_type h) noexcept { ::DestroyIcon(h); }
};
using IconHandle = UniqueHandle<IconTraits>;

struct BitmapTraits {
    using handle_type = HBITMAP;
    static handle_type invalid() noexcept { return nullptr; }
    static bool valid(handle_type h) noexcept { return h != nullptr; }
    static void close(handle_type h) noexcept { ::DeleteObject(h); }
};
using BitmapHandle = UniqueHandle<BitmapTraits>;

// Memory device contexts (CreateCompatibleDC), for reading fonts.
struct DeviceContextTraits {
    using handle_type = HDC;
    static handle_type invalid() noexcept { return nullptr; }
    static bool valid(handle_type h) noexcept { return h != nullptr; }
    static void close(handle_type h) noexcept { ::DeleteDC(h); }
};
using DeviceContext = UniqueHandle<DeviceContextTraits>;

// Fonts from CreateFontIndirectW; deleted only once no device context has them selected.
struct FontTraits {
    using handle_type = HFONT;
    static handle_type invalid() noexcept { return nullptr; }
    static bool valid(handle_type h) noexcept { return h != nullptr; }
    static void close(handle_type h) noexcept { ::DeleteObject(h); }
};
using FontHandle = UniqueHandle<FontTraits>;

}  // namespace tovenik
