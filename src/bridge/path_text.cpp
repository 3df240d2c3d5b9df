/*
 * Path texts are classified by their leading prefix (none, drive, share, device or verbatim), and
 * every public function works from that classification. same_path compares the component lists
 * that path_components derives, is_absolute_path and join_path decide by the prefix kind, and
 * parent_folder cuts components off behind the prefix and its root separator. Nothing here touches
 * the file system.
 */
#include "bridge/path_text.hpp"

#include <algorithm>
#include <vector>

namespace tovenik::bridge {
namespace {

constexpr std::wstring_view VERBATIM_PREFIX = L"\\\\?\\";

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
wchar_t drive_upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

enum class PrefixKind { none, drive, share, device, verbatim };

struct Prefix {
    PrefixKind kind = PrefixKind::none;
    std::size_t length = 0;
};

// End of the component starting at `from`: the next separator (or '\' alone) or the end.
std::size_t component_end(std::wstring_view path, std::size_t from, bool backslash_only) {
    while (from < path.size() && !(backslash_only ? path[from] == L'\\' : is_separator(path[from]))) ++from;
    return from;
}

// The drive, share, device or verbatim prefix at the start of the path. Behind "\\?\" the
// system passes the text on unchanged, so only '\' separates there.
Prefix parse_prefix(std::wstring_view path) {
    if (path.starts_with(VERBATIM_PREFIX)) {
        std::size_t at = VERBATIM_PREFIX.size();
        std::wstring_view rest = path.substr(at);
        if (rest.starts_with(L"UNC\\")) {
            // For "\\?\UNC\server\share\x" the prefix runs through the share: the server ends at
            // the next '\', then the share does; with no '\' after the server, the prefix stops at
            // the server's end.
            std::size_t server_end = component_end(path, at + 4, true);
            std::size_t end = server_end < path.size() ? component_end(path, server_end + 1, true) : server_end;
            return {PrefixKind::verbatim, end};
        }
        if (rest.size() >= 2 && is_drive_letter(rest[0]) && rest[1] == L':') return {PrefixKind::verbatim, at + 2};
        // Any other verbatim form takes its first '\'-separated component as the whole prefix.
        return {PrefixKind::verbatim, component_end(path, at, true)};
    }
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        // "\\." alone or followed by a separator is a device; its prefix also takes the next
        // component, so for "\\.\COM1\x" it is "\\.\COM1".
        if (path.size() >= 3 && path[2] == L'.' && (path.size() == 3 || is_separator(path[3]))) {
            return {PrefixKind::device, path.size() == 3 ? 3 : component_end(path, 4, false)};
        }
        std::size_t server_end = component_end(path, 2, false);
        // A share needs a non-empty server followed by a separator, so "\\" and "\\server" have no
        // prefix at all and count as plain relative text.
        if (server_end == 2 || server_end == path.size()) return {};
        std::size_t share_end = component_end(path, server_end + 1, false);
        // An empty share name, as in "\\server\\x", also leaves the path without a prefix.
        if (share_end == server_end + 1) return {};
        return {PrefixKind::share, share_end};
    }
    if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == L':') return {PrefixKind::drive, 2};
    return {};
}

// The comparable form of a path: its prefix and root, then its components.
std::vector<std::wstring> path_components(std::wstring_view path) {
    std::vector<std::wstring> parts;
    Prefix prefix = parse_prefix(path);
    if (prefix.kind == PrefixKind::verbatim) {
        // Every component counts; only a drive letter's case does not.
        parts.emplace_back(L"?");
        std::size_t at = VERBATIM_PREFIX.size();
        for (;;) {
            std::size_t end = component_end(path, at, true);
            std::wstring part(path.substr(at, end - at));
            if (parts.size() == 1 && part.size() == 2 && is_drive_letter(part[0]) && part[1] == L':') {
                part[0] = drive_upper(part[0]);
            }
            parts.push_back(std::move(part));
            if (end == path.size()) return parts;
            at = end + 1;
        }
    }
    // The prefix's kind leads, so that prefixes of different kinds never compare equal.
    std::wstring head(1, static_cast<wchar_t>(L'0' + static_cast<int>(prefix.kind)));
    // head[0] is the kind digit, so the drive letter sits at head[1] below; the separators inside
    // the prefix are made '\' so that "//srv/sh" and "\\srv\sh" give the same head, while server
    // and share names keep their case.
    head.append(path.substr(0, prefix.length));
    std::replace(head.begin(), head.end(), L'/', L'\\');
    if (prefix.kind == PrefixKind::drive) head[1] = drive_upper(head[1]);
    // A share or device is always rooted; a drive or no prefix only when a separator follows it,
    // so "C:x" and "C:\x" compare unequal.
    bool rooted = prefix.kind == PrefixKind::share || prefix.kind == PrefixKind::device ||
                  (prefix.length < path.size() && is_separator(path[prefix.length]));
    if (rooted) head.push_back(L'\\');
    parts.push_back(std::move(head));
    for (std::size_t at = prefix.length; at < path.size();) {
        std::size_t end = component_end(path, at, false);
        std::wstring_view part = path.substr(at, end - at);
        // Dropping empty and "." components makes "a//b/./" equal "a\b"; ".." is kept as a
        // component and is not resolved.
        if (!part.empty() && part != L".") parts.emplace_back(part);
        at = end + 1;
    }
    return parts;
}

}  // namespace

bool same_path(std::wstring_view a, std::wstring_view b) { return path_components(a) == path_components(b); }

bool is_absolute_path(std::wstring_view path) {
    Prefix prefix = parse_prefix(path);
    switch (prefix.kind) {
        case PrefixKind::share:
        case PrefixKind::device:
        case PrefixKind::verbatim:
            return true;
        case PrefixKind::drive:
            // "C:" and "C:x" are relative to that drive's current folder, so only "C:" followed by
            // a separator is absolute.
            return path.size() > 2 && is_separator(path[2]);
        case PrefixKind::none:
            break;
    }
    return false;
}

std::wstring join_path(std::wstring_view folder, std::wstring_view path) {
    // Any prefix replaces the folder, even the drive-relative "C:x".
    if (parse_prefix(path).kind != PrefixKind::none) return std::wstring(path);
    if (!path.empty() && is_separator(path.front())) {
        // A rooted path keeps only the folder's prefix: folder "C:\a" with "\x" gives "C:\x", and
        // a folder without a prefix gives "\x" unchanged.
        return std::wstring(folder.substr(0, parse_prefix(folder).length)) + std::wstring(path);
    }
    std::wstring joined(folder);
    bool bare_drive = folder.size() == 2 && parse_prefix(folder).kind == PrefixKind::drive;
    // Folder "C:\a" with "b" gives "C:\a\b"; folder "C:" with "b" gives "C:b", which stays
    // relative to that drive.
    if (!folder.empty() && !is_separator(folder.back()) && !bare_drive) joined += L'\\';
    joined += path;
    return joined;
}

std::optional<std::wstring> parent_folder(std::wstring_view path) {
    Prefix prefix = parse_prefix(path);
    bool backslash_only = prefix.kind == PrefixKind::verbatim;
    auto separates = [&](wchar_t c) { return backslash_only ? c == L'\\' : is_separator(c); };
    std::size_t root_end = prefix.length;
    // The root separator belongs to the root, so parent_folder("C:\a") is "C:\" and not "C:".
    if (root_end < path.size() && separates(path[root_end])) ++root_end;
    std::size_t end = path.size();
    while (end > root_end && separates(path[end - 1])) --end;
    // A path that is only its root, such as "C:\" or "\\srv\sh\", has no parent.
    if (end == root_end) return std::nullopt;
    std::size_t cut = end;
    while (cut > root_end && !separates(path[cut - 1])) --cut;
    while (cut > root_end && separates(path[cut - 1])) --cut;
    // Cutting back to 0 means a bare name with neither prefix nor root, such as "a"; "a\b\" gives
    // "a", and "C:a" gives "C:".
    if (cut == 0) return std::nullopt;
    return std::wstring(path.substr(0, cut));
}

}  // namespace tovenik::bridge
