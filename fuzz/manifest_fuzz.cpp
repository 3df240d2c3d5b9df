// Any bytes as the host manifest: a refusal names its line and column; an accepted
// manifest, written again, reads back the same. Its path then goes through the path rules,
// which must agree with themselves.

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/manifest.hpp"
#include "bridge/path_text.hpp"
#include "check.hpp"
#include "common/json_writer.hpp"
#include "common/text.hpp"

namespace {

// Writes the four members back in a fixed order, each string quoted and the origins as an array,
// so the reader must take this form back to the same manifest.
std::string written(const tovenik::bridge::NativeManifest& manifest) {
    using tovenik::json::quote;
    std::string text = "{\"name\":" + quote(manifest.name) + ",\"path\":" + quote(manifest.path) +
                       ",\"type\":" + quote(manifest.type) + ",\"allowed_origins\":[";
    for (std::size_t i = 0; i < manifest.allowed_origins.size(); ++i) {
        if (i > 0) text += ',';
        text += quote(manifest.allowed_origins[i]);
    }
    return text + "]}";
}

void check_path_rules(const std::string& utf8) {
    using namespace tovenik::bridge;
    // The last converted unit is left out of the path, because it is the terminator the conversion
    // appends.
    std::vector<wchar_t> units = tovenik::to_wide_nul(utf8);
    const std::wstring path(units.data(), units.size() - 1);
    FUZZ_CHECK(same_path(path, path), "a path is the same as itself");
    // A fixed absolute base folder: an absolute path must come back from the join unchanged, and
    // every joined result must end with the path itself.
    const std::wstring folder = L"C:\\install";
    const std::wstring joined = join_path(folder, path);
    if (is_absolute_path(path)) FUZZ_CHECK(joined == path, "an absolute path ignores the folder");
    FUZZ_CHECK(joined.ends_with(path), "a joined path ends with the path");
    // When a parent exists, it must be a non-empty, strictly shorter prefix of the path.
    if (auto parent = parent_folder(path)) {
        FUZZ_CHECK(!parent->empty() && path.starts_with(*parent), "the parent folder begins the path");
        FUZZ_CHECK(parent->size() < path.size(), "the parent folder is shorter than the path");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovenik::bridge;
    auto manifest = read_native_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!manifest) {
        FUZZ_CHECK(fuzz::ends_with_position(manifest.error().text()), "a refusal names its line and column");
        return 0;
    }
    (void)has_expected_contents(*manifest);
    auto again = read_native_manifest(written(*manifest));
    FUZZ_CHECK(again.has_value() && *again == *manifest, "a written manifest reads back the same");
    // The path rules see only paths that an accepted manifest carries.
    check_path_rules(manifest->path);
    return 0;
}
