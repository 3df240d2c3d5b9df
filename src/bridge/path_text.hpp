#pragma once
// Windows path rules on text alone, so that they behave the same on any machine.

#include <optional>
#include <string>
#include <string_view>

namespace tovenik::bridge {

// Components compared one by one: '/' and '\' both separate, empty and "." components and a
// trailing separator do not count, a drive letter's case does not count; all else is exact.
// Behind a "\\?\" prefix only '\' separates and every component counts.
bool same_path(std::wstring_view a, std::wstring_view b);
// A drive letter, colon and separator; or a share, device or "\\?\" prefix.
bool is_absolute_path(std::wstring_view path);
// `path` resolved against `folder`: a path with a drive or other prefix of its own replaces
// the folder; one starting with a separator keeps only the folder's prefix; anything else is
// appended after a '\' (none after a trailing separator or a bare drive).
std::wstring join_path(std::wstring_view folder, std::wstring_view path);

// The folder that holds the last component; none for an empty path, a root or a bare name.
std::optional<std::wstring> parent_folder(std::wstring_view path);

}  // namespace tovenik::bridge
