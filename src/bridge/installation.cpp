#include "bridge/installation.hpp"

#include <windows.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "common/files.hpp"
#include "common/handles.hpp"
#include "common/module_path.hpp"
#include "common/text.hpp"

namespace tovenik::bridge {
namespace {

// ---- Lower-casing ----------------------------------------------------------------------

constexpr wchar_t CAPITAL_SIGMA = 0x03A3;
constexpr wchar_t SMALL_SIGMA = 0x03C3;
constexpr wchar_t FINAL_SIGMA = 0x03C2;
constexpr wchar_t CAPITAL_I_WITH_DOT = 0x0130;
constexpr wchar_t COMBINING_DOT_ABOVE = 0x0307;

// The platform's linguistic casing. It maps one unit (or surrogate pair) to one, which is
// the simple Unicode mapping; the two places where the full mapping differs are handled by
// the caller.
std::wstring platform_case(std::wstring_view text, DWORD flags) {
    if (text.empty()) return {};
    flags |= LCMAP_LINGUISTIC_CASING;
    int length = static_cast<int>(text.size());
    int needed = ::LCMapStringEx(LOCALE_NAME_INVARIANT, flags, text.data(), length, nullptr, 0, nullptr, nullptr, 0);
    if (needed <= 0) return std::wstring(text);  // left as it is rather than lost
    std::wstring out(static_cast<std::size_t>(needed), L'\0');
    int written =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, flags, text.data(), length, out.data(), needed, nullptr, nullptr, 0);
    if (written <= 0) return std::wstring(text);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// One code point of valid UTF-16 (what to_wide_nul produces), as its units.
std::wstring_view unit_run(std::wstring_view text, std::size_t at) {
    bool pair = at + 1 < text.size() && text[at] >= 0xD800 && text[at] <= 0xDBFF && text[at + 1] >= 0xDC00 &&
                text[at + 1] <= 0xDFFF;
    return text.substr(at, pair ? 2 : 1);
}

char32_t code_point(std::wstring_view units) {
    if (units.size() == 2) return 0x10000 + ((char32_t(units[0]) - 0xD800) << 10) + (char32_t(units[1]) - 0xDC00);
    return units[0];
}

// Unicode's Case_Ignorable, approximated: combining marks as the platform classifies them,
// plus the word-internal punctuation (apostrophes, full stop, colon, middle dots), the
// modifier letters and symbols of Latin-1, the Spacing Modifier Letters and Greek, and the
// invisible format characters.
bool is_case_ignorable(std::wstring_view units) {
    char32_t c = code_point(units);
    switch (c) {
        case 0x0027: case 0x002E: case 0x003A: case 0x005E: case 0x0060: case 0x00A8: case 0x00AD:
        case 0x00AF: case 0x00B4: case 0x00B7: case 0x00B8: case 0x0374: case 0x0375: case 0x037A:
        case 0x0384: case 0x0385: case 0x0387: case 0x055F: case 0x05F4: case 0x2018: case 0x2019:
        case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFEFF: case 0xFF07:
        case 0xFF0E: case 0xFF1A: case 0xFF3E: case 0xFF40:
            return true;
        default:
            break;
    }
    if ((c >= 0x02B0 && c <= 0x02FF) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2060 && c <= 0x2064)) {
        return true;
    }
    if (units.size() != 1) return false;
    WORD type = 0;
    return ::GetStringTypeW(CT_CTYPE3, units.data(), 1, &type) && (type & C3_NONSPACING) != 0;
}

// Unicode's Cased: a letter the platform calls upper or lower case, or one that casing changes.
bool is_cased(std::wstring_view units) {
    if (units.size() == 1) {
        WORD type = 0;
        if (::GetStringTypeW(CT_CTYPE1, units.data(), 1, &type) && (type & (C1_UPPER | C1_LOWER)) != 0) return true;
    }
    return platform_case(units, LCMAP_LOWERCASE) != units || platform_case(units, LCMAP_UPPERCASE) != units;
}

// Unicode's Final_Sigma condition for the capital sigma at `at`: a cased letter before it
// and none after it, case-ignorable characters skipped on both sides.
bool is_final_sigma(std::wstring_view text, std::size_t at) {
    bool cased_before = false;
    for (std::size_t i = at; i > 0;) {
        std::size_t start = i - 1;
        if (start > 0 && text[start] >= 0xDC00 && text[start] <= 0xDFFF && text[start - 1] >= 0xD800 &&
            text[start - 1] <= 0xDBFF) {
            --start;
        }
        std::wstring_view units = text.substr(start, i - start);
        if (!is_case_ignorable(units)) {
            cased_before = is_cased(units);
            break;
        }
        i = start;
    }
    if (!cased_before) return false;
    for (std::size_t i = at + 1; i < text.size();) {
        std::wstring_view units = unit_run(text, i);
        if (!is_case_ignorable(units)) return !is_cased(units);
        i += units.size();
    }
    return true;
}

// The full Unicode lower-case mapping: the platform's simple mapping, with the capital I
// with dot above becoming "i" and a combining dot above, and the capital sigma becoming the
// final sigma at the end of a word.
std::wstring full_lower_case(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != CAPITAL_SIGMA && text[i] != CAPITAL_I_WITH_DOT) continue;
        out += platform_case(text.substr(start, i - start), LCMAP_LOWERCASE);
        if (text[i] == CAPITAL_I_WITH_DOT) {
            out += L'i';
            out += COMBINING_DOT_ABOVE;
        } else {
            out += is_final_sigma(text, i) ? FINAL_SIGMA : SMALL_SIGMA;
        }
        start = i + 1;
    }
    out += platform_case(text.substr(start), LCMAP_LOWERCASE);
    return out;
}

}  // namespace

// ---- Layout ----------------------------------------------------------------------------

std::optional<InstallPaths> install_paths(const std::filesystem::path& executable) {
    std::optional<std::wstring> folder = parent_folder(executable.native());
    if (!folder) return std::nullopt;
    return InstallPaths{
        join_path(join_path(*folder, HOST_FOLDER_NAME), HOST_EXECUTABLE_NAME),
        join_path(*folder, MANIFEST_FILE_NAME),
    };
}

std::filesystem::path current_install_paths() {
    std::filesystem::path executable = running_executable_path();
    if (executable.empty()) return {};
    std::optional<InstallPaths> paths = install_paths(executable);
    return paths ? paths->host_path : std::filesystem::path();
}

// ---- Files -----------------------------------------------------------------------------

bool check_installation(const std::filesystem::path& host_path) {
    const std::wstring& text = host_path.native();
    // A 0 unit would end the name early for the system: such a path names nothing.
    if (text.empty() || text.find(L'\0') != std::wstring::npos) return false;
    DWORD attributes = ::GetFileAttributesW(text.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
    // The attributes are the link's own; its target decides. Opening without backup
    // semantics follows the link and fails for a folder.
    FileHandle file(::CreateFileW(text.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    return file && ::GetFileInformationByHandle(file.get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::wstring> final_path(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.empty() || text.find(L'\0') != std::wstring::npos) return std::nullopt;
    FileHandle file(::CreateFileW(text.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    constexpr DWORD FLAGS = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    DWORD needed = ::GetFinalPathNameByHandleW(file.get(), nullptr, 0, FLAGS);
    if (needed == 0) return std::nullopt;
    std::wstring buffer(needed, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(file.get(), buffer.data(), needed, FLAGS);
    if (length == 0 || length >= needed) return std::nullopt;  // failed, or the name grew meanwhile
    buffer.resize(length);
    return buffer;
}

bool check_native_manifest(const InstallPaths& paths, const std::filesystem::path& host_path) {
    if (!check_installation(paths.manifest_path)) return false;
    std::expected<std::string, IoError> text = read_whole_file(paths.manifest_path);
    if (!text) return false;
    std::expected<NativeManifest, json::ReadError> manifest = read_native_manifest(*text);
    if (!manifest || !has_expected_contents(*manifest)) return false;

    std::wstring named = utf8_to_wide(manifest->path);
    if (!is_absolute_path(named)) {
        named = join_path(parent_folder(paths.manifest_path.native()).value_or(std::wstring()), named);
    }
    if (!check_installation(named) || !check_installation(host_path)) return false;

    std::optional<std::wstring> named_final = final_path(named);
    std::optional<std::wstring> host_final = final_path(host_path);
    if (named_final && host_final) return same_path(*named_final, *host_final);
    return same_path(named, host_path.native());
}

// ---- Registry --------------------------------------------------------------------------

std::optional<std::string> read_registered_path(std::string_view key) {
    std::vector<wchar_t> key_name = to_wide_nul(key);
    // RRF_RT_REG_SZ alone also admits REG_EXPAND_SZ, delivered expanded (adding
    // RRF_RT_REG_EXPAND_SZ would require RRF_NOEXPAND).
    constexpr DWORD FLAGS = RRF_RT_REG_SZ;
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, key_name.data(), nullptr, FLAGS, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size < 2) {
        return std::nullopt;
    }
    try {
        std::vector<wchar_t> buffer(size / 2 + size % 2, L'\0');
        if (::RegGetValueW(HKEY_CURRENT_USER, key_name.data(), nullptr, FLAGS, nullptr, buffer.data(), &size) !=
            ERROR_SUCCESS) {
            return std::nullopt;  // e.g. the value grew in between
        }
        auto end = std::find(buffer.begin(), buffer.end(), L'\0');
        return wide_to_utf8_lossy(std::wstring_view(buffer.data(), static_cast<std::size_t>(end - buffer.begin())));
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // a value far larger than any path
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

std::string normalize_registered_path(std::string_view text) {
    auto trimmed = [](char c) { return c == '"' || c == '\0'; };
    while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
    std::string slashed(text);
    std::replace(slashed.begin(), slashed.end(), '/', '\\');
    return wide_to_utf8_lossy(full_lower_case(utf8_to_wide(slashed)));
}

bool check_browser_registration(const std::filesystem::path& manifest_path) {
    std::string expected = normalize_registered_path(path_to_utf8_lossy(manifest_path));
    for (std::string_view key : REGISTRATION_KEYS) {
        std::optional<std::string> value = read_registered_path(key);
        if (!value || normalize_registered_path(*value) != expected) return false;
    }
    return true;
}

}  // namespace tovenik::bridge
