#include "common/state_folder.hpp"

#include <windows.h>
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "common/handles.hpp"

namespace tovenik {

std::optional<std::filesystem::path> locate_state_folder() {
    // Owned also on failure, which may still hand out a buffer.
    CoTaskMemString raw;
    if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, raw.put()) != S_OK) return std::nullopt;
    // Taken as the shell gave it: no conversion that could fail or alter it.
    return std::filesystem::path(std::wstring(raw.get(), ::lstrlenW(raw.get()))) / STATE_FOLDER_NAME;
}

}  // namespace tovenik
