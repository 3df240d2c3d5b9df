/*
 * Isolates a test's state: temporary folders named per process, a redirect of the current user's
 * "Local AppData" shell-folder value, and small file helpers. IsolatedProfile saves the value's
 * type and bytes before pointing it at its own TempFolder, and its destructor writes them back, or
 * deletes the value if none existed. The file helpers open their own handles with full sharing, so
 * they work beside files held open elsewhere.
 */
#include "support/state_folder.hpp"

#include <atomic>
#include <stdexcept>
#include <system_error>

#include "common/files.hpp"
#include "common/handles.hpp"
#include "common/state_folder.hpp"

namespace tovenik::testing {
namespace {

constexpr wchar_t SHELL_FOLDERS_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t LOCAL_APP_DATA_VALUE[] = L"Local AppData";

// Creates the key if it is absent, with query and set access only; throws when it cannot be
// opened.
RegistryKey open_shell_folders() {
    RegistryKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, SHELL_FOLDERS_KEY, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                          key.put(), nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot open the shell folders key");
    }
    return key;
}

void set_value(DWORD type, const BYTE* data, DWORD size) {
    if (::RegSetValueExW(open_shell_folders().get(), LOCAL_APP_DATA_VALUE, 0, type, data, size) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot set the local application-data folder");
    }
}

}  // namespace

TempFolder::TempFolder() {
    // The process id, a per-process counter and the tick count make each name distinct, e.g.
    // "tovenik-test-412-1-90311" for this process's second folder, even when two are made in one
    // tick.
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    path_ = std::filesystem::path(std::wstring(temp, n)) /
            (L"tovenik-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L"-" +
             std::to_wstring(::GetTickCount64()));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

IsolatedProfile::IsolatedProfile() {
    RegistryKey key = open_shell_folders();
    DWORD type = 0, size = 0;
    // The first query passes no buffer and only learns the type and byte size; the second fills
    // the buffer, and the resize keeps only the bytes actually returned.
    if (::RegQueryValueExW(key.get(), LOCAL_APP_DATA_VALUE, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        previous_data_.resize(size);
        if (::RegQueryValueExW(key.get(), LOCAL_APP_DATA_VALUE, nullptr, &type, previous_data_.data(), &size) !=
            ERROR_SUCCESS) {
            throw std::runtime_error("cannot read the local application-data folder");
        }
        previous_data_.resize(size);
        previous_type_ = type;
    }
    // Redirects only after the old value is saved, so the destructor can restore it.
    point_at(local_app_data());
}

IsolatedProfile::~IsolatedProfile() {
    if (previous_type_) {
        ::RegSetValueExW(open_shell_folders().get(), LOCAL_APP_DATA_VALUE, 0, *previous_type_, previous_data_.data(),
                         static_cast<DWORD>(previous_data_.size()));
    } else {
        ::RegDeleteValueW(open_shell_folders().get(), LOCAL_APP_DATA_VALUE);
    }
}

std::filesystem::path IsolatedProfile::state_folder() const { return local_app_data() / STATE_FOLDER_NAME; }

void IsolatedProfile::point_at(const std::filesystem::path& folder) {
    const std::wstring& text = folder.native();
    // The byte count includes the terminating null: a 10-character path gives (10 + 1) * 2 = 22
    // bytes.
    set_value(REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    std::string data;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        // Reads until ReadFile reports zero bytes at end of file; a failed read discards what was
        // gathered.
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
        if (got == 0) return data;
        data.append(buffer, got);
    }
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    // CREATE_ALWAYS truncates an existing file, so no old bytes remain past the new ones.
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !write_all(file.get(), bytes)) throw std::runtime_error("cannot write a test file");
}

bool lock_is_free_now(const std::filesystem::path& file) {
    FileHandle handle(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    // Offset 0 with a MAXDWORD:MAXDWORD length covers the whole file; failing immediately gives
    // false when any other handle holds a lock there.
    OVERLAPPED whole_file{};
    return handle && ::LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                                  MAXDWORD, &whole_file);
}

}  // namespace tovenik::testing
