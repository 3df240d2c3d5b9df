// The host manifest's reader and the contents it must have.
#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <string>

#include "bridge/manifest.hpp"

namespace {

using namespace tovenik::bridge;

// White space may wrap the whole text, members may come in any order, and unknown members of any
// type are skipped. The doubled backslash in the JSON text decodes to one. When allowed_origins is
// absent, it reads as an empty list.
TEST(ReadNativeManifest, ReadsTheFourMembersAndSkipsOthers) {
    std::expected<NativeManifest, tovenik::json::ReadError> manifest = read_native_manifest(
        " \t\r\n{\"description\":{\"a\":[1,null]},\"type\":\"stdio\",\"allowed_origins\":[\"o1\",\"o2\"],"
        "\"name\":\"com.tovenik.print\",\"extra\":[{}],\"path\":\"bin\\\\tovenik-print-host.exe\"}\r\n ");
    ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
    // NativeManifest fields in order: name, path, type, allowed_origins.
    EXPECT_EQ(*manifest, (NativeManifest{"com.tovenik.print", "bin\\tovenik-print-host.exe", "stdio", {"o1", "o2"}}));

    manifest = read_native_manifest(R"({"name":"n","path":"p","type":"t"})");
    ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
    EXPECT_TRUE(manifest->allowed_origins.empty());
}

// Each refusal must carry exactly the listed message. When name and type are both missing, only
// name is reported. A byte-order mark fails as an expected value, like any other stray character
// before the document.
TEST(ReadNativeManifest, RefusesWhatTheRecordRulesRefuse) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    // Completes a valid object after the name member, so each case varies only what comes before
    // it.
    const std::string tail = R"("path":"p","type":"stdio","allowed_origins":["o"]})";
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF{\"name\":\"n\"," + tail, "expected value"},
        {"name twice", R"({"name":"a","name":"b",)" + tail, "duplicate field `name`"},
        {"name null", R"({"name":null,)" + tail, "invalid type: null, expected a string"},
        {"path a number", R"({"name":"n","path":5,"type":"stdio"})", "invalid type: integer `5`, expected a string"},
        {"origin not a string", R"({"name":"n","path":"p","type":"t","allowed_origins":["o",5]})",
         "invalid type: integer `5`, expected a string"},
        {"origins null", R"({"name":"n","path":"p","type":"t","allowed_origins":null})",
         "invalid type: null, expected a sequence"},
        {"origins a map", R"({"name":"n","path":"p","type":"t","allowed_origins":{}})",
         "invalid type: map, expected a sequence"},
        {"path missing", R"({"name":"n","type":"t"})", "missing field `path`"},
        {"name and type missing", R"({"path":"p"})", "missing field `name`"},
        {"array form", R"(["com.tovenik.print","p","stdio",[]])",
         "invalid type: sequence, expected struct NativeManifest"},
        {"empty", "", "EOF while parsing a value"},
        {"two documents", R"({"name":"n",)" + tail + "{}", "trailing characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::expected<NativeManifest, tovenik::json::ReadError> manifest = read_native_manifest(c.text);
        ASSERT_FALSE(manifest.has_value());
        EXPECT_EQ(manifest.error().message, c.message);
    }
    // An object cut off after a key must also be refused; its message is not pinned.
    EXPECT_FALSE(read_native_manifest(R"({"name":"n","path":)").has_value());
}

// Name and type must match exactly, case and trailing space included. The origins must be the two
// expected_origins in either order, with no repeat and nothing added. A path of "p" passes.
TEST(NativeManifestContents, NeedTheNameTheTypeAndExactlyBothOrigins) {
    const std::string first(expected_origins[0]), second(expected_origins[1]);
    const NativeManifest good{"com.tovenik.print", "p", "stdio", {first, second}};
    struct Case {
        const char* name;
        std::function<void(NativeManifest&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"as written", [](NativeManifest&) {}, true},
        {"origins reversed", [&](NativeManifest& m) { m.allowed_origins = {second, first}; }, true},
        {"other name", [](NativeManifest& m) { m.name = "com.tovenik.print "; }, false},
        {"name in capitals", [](NativeManifest& m) { m.name = "Com.tovenik.print"; }, false},
        {"type in capitals", [](NativeManifest& m) { m.type = "STDIO"; }, false},
        {"one origin twice", [&](NativeManifest& m) { m.allowed_origins = {first, first}; }, false},
        {"a third origin", [&](NativeManifest& m) { m.allowed_origins.push_back("chrome-extension://x/"); }, false},
        {"only one origin", [&](NativeManifest& m) { m.allowed_origins = {second}; }, false},
        {"no origins", [](NativeManifest& m) { m.allowed_origins.clear(); }, false},
        {"origin differs in one byte", [&](NativeManifest& m) { m.allowed_origins[1].back() = '\\'; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of good, so changes never build up across cases.
        NativeManifest manifest = good;
        c.change(manifest);
        EXPECT_EQ(has_expected_contents(manifest), c.valid);
    }
}

}  // namespace
