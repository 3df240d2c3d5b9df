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

// Handles that are null when absent and given back by one call.
template <typename Handle, auto Close>
struct NullHandleTraits {
    using handle_type = Handle;
    static handle_type invalid() noexcept { return nullptr; }
    static bool valid(handle_type h) noexcept { return h != nullptr; }
    static void close(handle_type h) noexcept { Close(h); }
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
using RegistryKey = UniqueHandle<NullHandleTraits<HKEY, ::RegCloseKey>>;

// Texts the shell allocates for the caller (SHGetKnownFolderPath), freed with CoTaskMemFree.
using CoTaskMemString = UniqueHandle<NullHandleTraits<PWSTR, ::CoTaskMemFree>>;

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

// The status window's own handles: its window, OpenGL context, icons and bitmaps. The
// window is destroyed only if the user's close has not destroyed it already.
inline void destroy_live_window(HWND window) noexcept {
    if (::IsWindow(window)) ::DestroyWindow(window);
}
using WindowHandle = UniqueHandle<NullHandleTraits<HWND, destroy_live_window>>;

inline void delete_gl_context(HGLRC context) noexcept {
    if (::wglGetCurrentContext() == context) ::wglMakeCurrent(nullptr, nullptr);
    ::wglDeleteContext(context);
}
using GlContext = UniqueHandle<NullHandleTraits<HGLRC, delete_gl_context>>;

using IconHandle = UniqueHandle<NullHandleTraits<HICON, ::DestroyIcon>>;
using BitmapHandle = UniqueHandle<NullHandleTraits<HBITMAP, ::DeleteObject>>;

// Memory device contexts (CreateCompatibleDC), for reading fonts.
using DeviceContext = UniqueHandle<NullHandleTraits<HDC, ::DeleteDC>>;

// Fonts from CreateFontIndirectW; deleted only once no device context has them selected.
using FontHandle = UniqueHandle<NullHandleTraits<HFONT, ::DeleteObject>>;

}  // namespace tovenik
