#include "common/module_path.hpp"

#include <windows.h>

#include <string>

namespace tovenik {

std::filesystem::path running_executable_path() {
    // The call truncates silently to the buffer, so grow it until the path fits; the longest
    // path the system has is 32,767 units.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(std::move(buffer));
        }
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tovenik
