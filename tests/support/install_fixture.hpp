#pragma once
// An installation of the print host laid out for one test, and the browsers' registrations
// of it taken over for one test.
//
// The names below are written out here on their own rather than taken from the program, so
// that a wrong name in the program fails a test.

#include <windows.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/state_folder.hpp"

namespace tovenik::testing {

inline constexpr std::string_view RELATIVE_HOST_PATH = "bin\\tovenik-print-host.exe";

// The extension origins the bridge is built to expect.
inline constexpr std::array<std::string_view, 2> EXPECTED_ORIGINS{TOVENIK_EXPECTED_ORIGIN_1,
                                                                  TOVENIK_EXPECTED_ORIGIN_2};

// A manifest as the installation writes it: name "com.tovenik.print", the host path as given
// (relative to the manifest's folder, or absolute), type "stdio" and the given origins.
std::string manifest_text(std::string_view host_path = RELATIVE_HOST_PATH,
                          const std::vector<std::string_view>& origins = {EXPECTED_ORIGINS[0], EXPECTED_ORIGINS[1]});

// A fresh folder holding an installation:
//   <folder>\<bridge's file name>          a copy of `bridge` (any file will do), when given
//   <folder>\bin\tovenik-print-host.exe    a copy of the real host beside the test program
//   <folder>\com.tovenik.print.json        `manifest`, when given
// Removed with everything in it at destruction.
class Installation {
public:
    explicit Installation(std::optional<std::string> manifest = manifest_text(),
                          const std::optional<std::filesystem::path>& bridge = std::nullopt);

    const std::filesystem::path& folder() const { return folder_.path(); }
    // Where the bridge copy lies (or would lie, when none was given: "tovenik-print-bridge.exe").
    const std::filesystem::path& bridge_path() const { return bridge_path_; }
    std::filesystem::path host_path() const;
    std::filesystem::path manifest_path() const;

    void write_manifest(std::string_view text) const;

private:
    TempFolder folder_;
    std::filesystem::path bridge_path_;
};

// The default values of the five browsers' registration keys under HKEY_CURRENT_USER,
// emptied for one test: the constructor removes all five values, and the destructor brings
// back what was there before (or removes again what it set, and the keys it created).
// The keys are shared by the whole Wine prefix, so tests using this must never run beside
// each other: the unit tests run one at a time in one process; end-to-end tests need a ctest
// RESOURCE_LOCK.
class BrowserRegistrations {
public:
    // In the order the bridge reads them: Chrome, Chromium, Vivaldi, Brave, Edge.
    static constexpr std::array<std::wstring_view, 5> KEYS{
        L"Software\\Google\\Chrome\\NativeMessagingHosts\\com.tovenik.print",
        L"Software\\Chromium\\NativeMessagingHosts\\com.tovenik.print",
        L"Software\\Vivaldi\\NativeMessagingHosts\\com.tovenik.print",
        L"Software\\BraveSoftware\\Brave-Browser\\NativeMessagingHosts\\com.tovenik.print",
        L"Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.tovenik.print",
    };
    static constexpr std::size_t CHROME = 0, CHROMIUM = 1, VIVALDI = 2, BRAVE = 3, EDGE = 4;

    BrowserRegistrations();
    ~BrowserRegistrations();
    BrowserRegistrations(const BrowserRegistrations&) = delete;
    BrowserRegistrations& operator=(const BrowserRegistrations&) = delete;

    // The text with its terminating 0, as REG_SZ or REG_EXPAND_SZ.
    void set(std::size_t browser, std::wstring_view text, DWORD type = REG_SZ);
    void set_all(std::wstring_view text, DWORD type = REG_SZ);
    // Exactly these bytes, of any type.
    void set_bytes(std::size_t browser, DWORD type, std::string_view bytes);
    void remove(std::size_t browser);

private:
    struct Saved {
        bool key_existed = false;
        std::optional<DWORD> type;  // nullopt: no default value
        std::vector<BYTE> data;
    };
    std::array<Saved, KEYS.size()> saved_;
};

}  // namespace tovenik::testing
