#include "common/state_folder.hpp"

#include <windows.h>
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace tovenik {

std::optional<std::filesystem::path> locate_state_folder() {
    PWSTR raw = nullptr;
    HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
    std::optional<std::filesystem::path> folder;
    if (result == S_OK) {
        // Taken as the shell gave it: no conversion that could fail or alter it.
        folder = std::filesystem::path(std::wstring(raw, ::lstrlenW(raw))) / STATE_FOLDER_NAME;
    }
    ::CoTaskMemFree(raw);  // also on failure, which may still hand out a buffer
    return folder;
}

}  // namespace tovenik
