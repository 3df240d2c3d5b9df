/*
 * Parses the native-messaging manifest's JSON into a NativeManifest and judges it against fixed
 * expected values: read_native_manifest fills the fields, using read_allowed_origins for the
 * optional list, and has_expected_contents checks the result.
 */
#include "bridge/manifest.hpp"

namespace tovenik::bridge {

bool read_allowed_origins(json::Reader& reader, std::vector<std::string>& out) {
    // Cleared first, so a reused vector holds only this sequence's strings.
    out.clear();
    return reader.read_sequence("a sequence", [&](json::Reader& r) {
        std::string origin;
        // One element that is not a string fails the whole sequence.
        if (!r.read_string(origin)) return false;
        out.push_back(std::move(origin));
        return true;
    });
}

std::expected<NativeManifest, json::ReadError> read_native_manifest(std::string_view text) {
    NativeManifest manifest;
    auto read = json::read_document(text, [&](json::Reader& reader) {
        return reader.read_record(expected_native_manifest_text, {
            json::required("name", [&](json::Reader& r) { return r.read_string(manifest.name); }),
            json::required("path", [&](json::Reader& r) { return r.read_string(manifest.path); }),
            json::required("type", [&](json::Reader& r) { return r.read_string(manifest.type); }),
            json::optional("allowed_origins",
                           [&](json::Reader& r) { return read_allowed_origins(r, manifest.allowed_origins); }),
        });
    });
    // On any read error the partly filled manifest is dropped.
    if (!read) return std::unexpected(read.error());
    return manifest;
}

bool has_expected_contents(const NativeManifest& manifest) {
    const std::vector<std::string>& origins = manifest.allowed_origins;
    // Exactly two origins are required, so a manifest without allowed_origins, left empty, fails
    // here.
    if (manifest.name != NATIVE_HOST_NAME || manifest.type != NATIVE_HOST_TYPE || origins.size() != 2) return false;
    // Either order passes: with expected origins A and B, the lists [A, B] and [B, A] both match.
    return (origins[0] == expected_origins[0] && origins[1] == expected_origins[1]) ||
           (origins[0] == expected_origins[1] && origins[1] == expected_origins[0]);
}

}  // namespace tovenik::bridge
