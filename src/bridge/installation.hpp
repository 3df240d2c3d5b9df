#pragma once
// The installation's layout and the browsers' registrations of the print host, as the status
// worker checks them: the host executable in "bin" beside the bridge, the native-messaging
// manifest beside the bridge, and five registry keys naming that manifest. Only reads; every
// failure ends in false, none or an empty path.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/manifest.hpp"
#include "bridge/path_text.hpp"

namespace tovenik::bridge {

inline constexpr wchar_t HOST_FOLDER_NAME[] = L"bin";
inline constexpr wchar_t HOST_EXECUTABLE_NAME[] = L"tovenik-print-host.exe";
inline constexpr wchar_t MANIFEST_FILE_NAME[] = L"com.tovenik.print.json";

// The browsers' registration keys under HKEY_CURRENT_USER, read in this order for their
// default value.
inline constexpr std::array<std::string_view, 5> REGISTRATION_KEYS{
    "Software\\Google\\Chrome\\NativeMessagingHosts\\com.tovenik.print",
    "Software\\Chromium\\NativeMessagingHosts\\com.tovenik.print",
    "Software\\Vivaldi\\NativeMessagingHosts\\com.tovenik.print",
    "Software\\BraveSoftware\\Brave-Browser\\NativeMessagingHosts\\com.tovenik.print",
    "Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.tovenik.print",
};

// Where the installation puts the host and its manifest, relative to the bridge executable.
struct InstallPaths {
    std::filesystem::path host_path;      // <folder>\bin\tovenik-print-host.exe
    std::filesystem::path manifest_path;  // <folder>\com.tovenik.print.json

    friend bool operator==(const InstallPaths&, const InstallPaths&) = default;
};

// Derived from the executable's path; none when it has no parent folder (empty, a root, or a
// bare file name).
std::optional<InstallPaths> install_paths(const std::filesystem::path& executable);

// The host_path of install_paths for the running executable; empty when the executable's
// path cannot be had or has no parent folder.
std::filesystem::path current_install_paths();

// The path names an existing file system object that is not a folder, links followed.
bool check_installation(const std::filesystem::path& host_path);

// The manifest beside the bridge is valid, says what it must, and its `path` names the same
// file as `host_path` (the caller's fresh current_install_paths()).
bool check_native_manifest(const InstallPaths& paths, const std::filesystem::path& host_path);

// All five registration keys hold the manifest's path (normalised); stops at the first that
// does not.
bool check_browser_registration(const std::filesystem::path& manifest_path);

// The default value of HKCU\<key> (REG_SZ, or REG_EXPAND_SZ expanded) up to its first 0 unit,
// as UTF-8 with unpaired surrogates replaced; none when missing, of another type, shorter
// than one unit or unreadable.
std::optional<std::string> read_registered_path(std::string_view key);

// Double quotes and NULs trimmed from both ends, '/' turned into '\', and the text
// lower-cased by the full Unicode mapping (final sigma included).
std::string normalize_registered_path(std::string_view text);

// The system's final path of the file (links resolved), or none when it cannot be opened or
// asked.
std::optional<std::wstring> final_path(const std::filesystem::path& path);

}  // namespace tovenik::bridge
