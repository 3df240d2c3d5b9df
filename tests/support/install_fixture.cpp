/*
 * Lays out a print-host installation on disk and takes over the browsers' native-messaging
 * registry entries under HKEY_CURRENT_USER for one test. Installation copies the real host into a
 * bin subfolder and, when given, a bridge file, and writes a manifest such as manifest_text
 * builds. BrowserRegistrations saves each key's default value in its constructor and then removes
 * it, so its destructor can put back exactly what was there. set, set_all, set_bytes and remove
 * all act on the key's default value through the small helpers below.
 */
#include "support/install_fixture.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "common/handles.hpp"
#include "support/host_process.hpp"

namespace tovenik::testing {
namespace {

// Returns an invalid key, rather than throwing, when the key is missing or cannot be opened, so
// callers test validity before using it.
RegistryKey open_key(std::wstring_view name, REGSAM access) {
    RegistryKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, std::wstring(name).c_str(), 0, access, key.put()) != ERROR_SUCCESS) {
        return RegistryKey();
    }
    return key;
}

// Creates any missing keys along the path, opened for setting values only, and throws on failure.
RegistryKey create_key(std::wstring_view name) {
    RegistryKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, std::wstring(name).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          key.put(), nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create a browser registration key");
    }
    return key;
}

// A null value name addresses the key's default value; the key returned by create_key is closed
// when that temporary ends with the statement.
void set_default_value(std::wstring_view key_name, DWORD type, const void* data, std::size_t size) {
    if (::RegSetValueExW(create_key(key_name).get(), nullptr, 0, type, static_cast<const BYTE*>(data),
                         static_cast<DWORD>(size)) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot set a browser registration value");
    }
}

void copy_into(const std::filesystem::path& from, const std::filesystem::path& to) {
    // FALSE means an existing file at the destination is overwritten.
    if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) {
        throw std::runtime_error("cannot copy " + from.string() + " into the installation");
    }
}

}  // namespace

std::string manifest_text(std::string_view host_path, const std::vector<std::string_view>& origins) {
    // ordered_json keeps the members in the order written, and dump(2) indents by two spaces.
    nlohmann::ordered_json manifest{
        {"name", "com.tovenik.print"},
        {"description", "Tovenik print host"},
        {"path", host_path},
        {"type", "stdio"},
        {"allowed_origins", origins},
    };
    return manifest.dump(2);
}

Installation::Installation(std::optional<std::string> manifest, const std::optional<std::filesystem::path>& bridge) {
    // Set even without a bridge, so bridge_path() still names where the default file would lie.
    bridge_path_ = folder() / (bridge ? bridge->filename() : std::filesystem::path(L"tovenik-print-bridge.exe"));
    if (bridge) copy_into(*bridge, bridge_path_);
    // CopyFileW does not create folders, so bin must exist before the host is copied into it.
    std::filesystem::create_directory(folder() / L"bin");
    copy_into(sibling_executable(L"tovenik-print-host.exe"), host_path());
    if (manifest) write_manifest(*manifest);
}

std::filesystem::path Installation::host_path() const { return folder() / L"bin" / L"tovenik-print-host.exe"; }

std::filesystem::path Installation::manifest_path() const { return folder() / L"com.tovenik.print.json"; }

void Installation::write_manifest(std::string_view text) const { write_file(manifest_path(), text); }

BrowserRegistrations::BrowserRegistrations() {
    for (std::size_t i = 0; i < KEYS.size(); ++i) {
        Saved& saved = saved_[i];
        RegistryKey key = open_key(KEYS[i], KEY_QUERY_VALUE);
        saved.key_existed = key.valid();
        if (!key) continue;
        DWORD type = 0, size = 0;
        // The first query, with no buffer, only asks for the size; a key without a default value
        // leaves type as nullopt and data empty.
        if (::RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
        saved.data.resize(size);
        if (::RegQueryValueExW(key.get(), nullptr, nullptr, &type, saved.data.data(), &size) != ERROR_SUCCESS) {
            throw std::runtime_error("cannot read a browser registration value");
        }
        // Resized again because the second call may report fewer bytes than the first.
        saved.data.resize(size);
        saved.type = type;
    }
    for (std::size_t i = 0; i < KEYS.size(); ++i) remove(i);
}

BrowserRegistrations::~BrowserRegistrations() {
    for (std::size_t i = 0; i < KEYS.size(); ++i) {
        const Saved& saved = saved_[i];
        std::wstring name(KEYS[i]);
        // Failures here are ignored: a destructor has no way to report them.
        if (saved.type) {
            RegistryKey key;
            if (::RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                                  nullptr) == ERROR_SUCCESS) {
                ::RegSetValueExW(key.get(), nullptr, 0, *saved.type, saved.data.data(),
                                 static_cast<DWORD>(saved.data.size()));
            }
        } else if (saved.key_existed) {
            // The key was there before without a default value, so only what the test set is
            // removed.
            remove(i);
        } else {
            ::RegDeleteKeyW(HKEY_CURRENT_USER, name.c_str());  // only the leaf this may have created
        }
    }
}

void BrowserRegistrations::set(std::size_t browser, std::wstring_view text, DWORD type) {
    std::wstring terminated(text);
    // The size counts the terminating zero: "ab" gives 3 wchar_t, 6 bytes. KEYS.at throws for an
    // index of 5 or more.
    set_default_value(KEYS.at(browser), type, terminated.c_str(), (terminated.size() + 1) * sizeof(wchar_t));
}

void BrowserRegistrations::set_all(std::wstring_view text, DWORD type) {
    for (std::size_t i = 0; i < KEYS.size(); ++i) set(i, text, type);
}

void BrowserRegistrations::set_bytes(std::size_t browser, DWORD type, std::string_view bytes) {
    // No terminator is added, so tests can store unterminated or odd-length data.
    set_default_value(KEYS.at(browser), type, bytes.data(), bytes.size());
}

void BrowserRegistrations::remove(std::size_t browser) {
    RegistryKey key = open_key(KEYS.at(browser), KEY_SET_VALUE);
    // A missing key, or a value that is not there, is left as it is.
    if (key) ::RegDeleteValueW(key.get(), nullptr);
}

}  // namespace tovenik::testing
