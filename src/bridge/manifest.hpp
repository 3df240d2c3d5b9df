#pragma once
// The native-messaging manifest beside the bridge: its reader and what it must say. Text
// only; the installation check (installation.hpp) reads the file.

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_reader.hpp"

// The extension origins are a setting of the deployment, fixed at build time (CMake cache
// variables TOVENIK_EXPECTED_ORIGIN_1 and TOVENIK_EXPECTED_ORIGIN_2).
#if !defined(TOVENIK_EXPECTED_ORIGIN_1) || !defined(TOVENIK_EXPECTED_ORIGIN_2)
#error "TOVENIK_EXPECTED_ORIGIN_1 and TOVENIK_EXPECTED_ORIGIN_2 must be defined for every user of this header"
#endif

namespace tovenik::bridge {

// What the manifest must say, compared byte for byte.
inline constexpr std::string_view NATIVE_HOST_NAME = "com.tovenik.print";
inline constexpr std::string_view NATIVE_HOST_TYPE = "stdio";
inline constexpr std::array<std::string_view, 2> expected_origins{TOVENIK_EXPECTED_ORIGIN_1,
                                                                  TOVENIK_EXPECTED_ORIGIN_2};
static_assert(expected_origins[0] != expected_origins[1], "the two expected origins must differ");

// The manifest as the installation writes it.
struct NativeManifest {
    std::string name;
    std::string path;  // absolute, or relative to the manifest's folder
    std::string type;
    std::vector<std::string> allowed_origins;  // empty when absent

    friend bool operator==(const NativeManifest&, const NativeManifest&) = default;
};

inline constexpr std::string_view expected_native_manifest_text = "struct NativeManifest";

// Reads the whole manifest text by the strict record rules.
std::expected<NativeManifest, json::ReadError> read_native_manifest(std::string_view text);
// The `allowed_origins` array of strings.
bool read_allowed_origins(json::Reader& reader, std::vector<std::string>& out);

// Name, type and exactly the two expected origins in either order.
bool has_expected_contents(const NativeManifest& manifest);

}  // namespace tovenik::bridge
