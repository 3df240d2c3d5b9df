#pragma once
// Isolation of the print host's state for one test: a fresh temporary folder, and the
// current user's local application-data folder pointed at it.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovenik::testing {

// A fresh empty folder under the system's temporary folder; removed with its content.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Points HKCU "...\Explorer\User Shell Folders" value "Local AppData" at a fresh temporary
// folder, so host processes started from now on keep their state there; the previous
// value comes back (or the value goes again) at destruction. The value is shared by the
// whole Wine prefix: tests using this run one at a time.
class IsolatedProfile {
public:
    IsolatedProfile();
    ~IsolatedProfile();
    IsolatedProfile(const IsolatedProfile&) = delete;
    IsolatedProfile& operator=(const IsolatedProfile&) = delete;

    // The redirected local application-data folder (exists).
    const std::filesystem::path& local_app_data() const { return folder_.path(); }
    // Where the host keeps its state; not created by this fixture.
    std::filesystem::path state_folder() const;
    // Points the value somewhere else, e.g. at a folder that does not exist.
    void point_at(const std::filesystem::path& folder);

private:
    TempFolder folder_;
    std::optional<DWORD> previous_type_;  // nullopt: the value did not exist
    std::vector<BYTE> previous_data_;
};

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);
// Creates or replaces the file with exactly these bytes.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Whether a handle of its own takes the exclusive lock of the existing `file` at the first
// try, as another process would; the lock goes again with the handle.
bool lock_is_free_now(const std::filesystem::path& file);

}  // namespace tovenik::testing
