// The installation's layout, the host manifest and the browsers' registrations, as the
// status worker checks them against real files and real registry values under
// HKEY_CURRENT_USER. The path rules and the manifest reader on their own are in
// path_text_test.cpp and manifest_test.cpp.
//
// The registry tests take over the five registration keys of the whole Wine prefix: they
// rely on the unit tests running one at a time in one process, and must never run beside
// another program that sets those keys.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/installation.hpp"
#include "common/text.hpp"
#include "support/environment.hpp"
#include "support/host_process.hpp"
#include "support/install_fixture.hpp"
#include "support/state_folder.hpp"
#include "support/unix_shell.hpp"

namespace {

using namespace tovenik::bridge;
using namespace std::string_view_literals;
using tovenik::testing::BrowserRegistrations;
using tovenik::testing::EXPECTED_ORIGINS;
using tovenik::testing::Installation;
using tovenik::testing::manifest_text;

// Builds UTF-8 one code point at a time, so inputs can be written as U"..." literals.
std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) tovenik::append_utf8(out, c);
    return out;
}

// Paths and wide texts become UTF-8 for traces and manifest text; the lossy conversion gives a
// result for any input.
std::string path_utf8(const std::filesystem::path& path) { return tovenik::wide_to_utf8_lossy(path.native()); }
std::string wide_utf8(std::wstring_view text) { return tovenik::wide_to_utf8_lossy(text); }

// Upper-cases only a to z and leaves every other character, so the result differs from the real
// path only in ASCII letters.
std::wstring ascii_upper(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return text;
}

// ---- Normalised registration paths -----------------------------------------------------

TEST(NormalizeRegisteredPath, TrimsQuotesAndNulsTurnsSlashesAndLowerCasesFully) {
    struct Case {
        std::u32string_view input, expected;
    };
    // Quotes and zeros come off both ends, repeatedly, but stay inside; forward slashes become
    // backslashes; letters are lower-cased by full Unicode mapping, beyond the 16-bit range too,
    // with a final sigma where a word ends.
    const Case cases[] = {
        {U"\"C:\\Users\\Ana\\com.tovenik.print.json\"", U"c:\\users\\ana\\com.tovenik.print.json"},
        {U"\"\"\0C:\\X\0\"\"\0"sv, U"c:\\x"},
        {U"\"a\"B\0c\""sv, U"a\"b\0c"sv},  // only the ends are trimmed
        {U"C:/Program Files/X", U"c:\\program files\\x"},
        {U" C:\\A ", U" c:\\a "},  // spaces stay
        {U"\\\\?\\C:\\A", U"\\\\?\\c:\\a"},
        {U"", U""},
        {U"\"\"", U""},
        {U"\uFFFD", U"\uFFFD"},
        // Beyond A to Z.
        {U"ÀÉÎÕÜÇÑØÆ", U"àéîõüçñøæ"},
        {U"ЖЁЩ", U"жёщ"},
        {U"ΑΒΓ", U"αβγ"},
        {U"\u1E9E\u01C5\u1F88", U"\u00DF\u01C6\u1F80"},  // capital sharp s, title-case letters
        {U"\U00010400\U00010427", U"\U00010428\U0001044F"},  // Deseret, outside the 16-bit range
        {U"İSTANBUL", U"i\u0307stanbul"},                     // the one longer full mapping
        // The capital sigma ends a word as the final sigma.
        {U"ΟΔΟΣ", U"οδος"},
        {U"C:\\ΟΔΟΣ\\Φ", U"c:\\οδος\\φ"},
        {U"ΣΑ", U"σα"},
        {U"Σ", U"σ"},
        {U"1Σ", U"1σ"},
        {U"ΑΣΑ", U"ασα"},
        {U"ΑΣΣ", U"ασς"},
        {U"aΣ", U"aς"},
        {U"ΑΣ 1", U"ας 1"},
        {U"ΟΔΟΣ.JSON", U"οδοσ.json"},  // a full stop inside a word is skipped
        {U"ΑΣ'", U"ας'"},
        {U"Α'Σ", U"α'ς"},
        {U"ΑΣ\u0301", U"ας\u0301"},  // combining marks are skipped
        {U"ΑΣ\u0301Β", U"ασ\u0301β"},
        {U"\U00010400Σ", U"\U00010428ς"},
        {U"ΑΣ\U00010400", U"ασ\U00010428"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.input));
        // Both sides are compared as UTF-8 bytes, with the input shown on failure.
        EXPECT_EQ(normalize_registered_path(utf8(c.input)), utf8(c.expected));
    }
}

TEST(InstallPaths, LieBesideTheExecutable) {
    struct Case {
        std::wstring_view executable;
        std::optional<std::wstring_view> folder;  // what host and manifest names follow
    };
    // The folder is the executable's path through its last separator; a doubled separator before
    // the name counts once, forward slashes stay, and a path with no folder or no file name gives
    // nothing.
    const Case cases[] = {
        {L"C:\\inst\\tovenik-print-bridge.exe", L"C:\\inst\\"},
        {L"C:\\bridge.exe", L"C:\\"},
        {L"C:/inst/bridge.exe", L"C:/inst\\"},
        {L"C:\\inst\\\\bridge.exe", L"C:\\inst\\"},
        {L"\\\\srv\\share\\bridge.exe", L"\\\\srv\\share\\"},
        {L"\\\\?\\C:\\inst\\bridge.exe", L"\\\\?\\C:\\inst\\"},
        {L"bridge.exe", std::nullopt},
        {L"", std::nullopt},
        {L"C:\\", std::nullopt},
        {L"\\\\srv\\share", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wide_utf8(std::wstring(c.executable)));
        std::optional<InstallPaths> paths = install_paths(std::wstring(c.executable));
        // ASSERT stops the case before paths is dereferenced when only one side has a value.
        ASSERT_EQ(paths.has_value(), c.folder.has_value());
        if (!paths) continue;
        // For C:\inst\tovenik-print-bridge.exe the host is C:\inst\bin\tovenik-print-host.exe and
        // the manifest C:\inst\com.tovenik.print.json.
        EXPECT_EQ(paths->host_path.native(), std::wstring(*c.folder) + L"bin\\tovenik-print-host.exe");
        EXPECT_EQ(paths->manifest_path.native(), std::wstring(*c.folder) + L"com.tovenik.print.json");
    }
}

TEST(CurrentInstallPaths, NamesTheHostInBinBesideTheRunningExecutable) {
    // The expected path comes from the running test executable, so the host is looked for under
    // bin beside it.
    EXPECT_EQ(current_install_paths().native(), tovenik::testing::sibling_executable(L"bin\\tovenik-print-host.exe"));
}

// ---- The installation on disk ----------------------------------------------------------

TEST(CheckInstallation, WantsAFileThatIsNoFolder) {
    Installation installation;
    EXPECT_TRUE(check_installation(installation.host_path()));
    EXPECT_TRUE(check_installation(installation.manifest_path())) << "any file counts";
    // The fixture's bin is a folder, so it checks that a folder does not count.
    EXPECT_FALSE(check_installation(installation.folder() / L"bin"));
    EXPECT_FALSE(check_installation({}));
    // The real host path followed by a zero and x: the check must not cut the name at the zero and
    // accept the host.
    EXPECT_FALSE(check_installation(installation.host_path().native() + std::wstring(1, L'\0') + L"x"))
        << "a 0 unit names nothing";

    std::filesystem::remove(installation.host_path());
    EXPECT_FALSE(check_installation(installation.host_path()));
    // The file is removed and a folder of the same name put in its place.
    std::filesystem::create_directory(installation.host_path());
    EXPECT_FALSE(check_installation(installation.host_path())) << "a folder named like the host";
}

// Each case changes a freshly made installation and states whether check_native_manifest should
// then accept it.
struct ManifestCase {
    const char* name;
    std::function<void(const Installation&)> change;
    bool valid;
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }

class NativeManifestOnDisk : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(NativeManifestOnDisk, IsValidWhenItNamesTheHost) {
    Installation installation;
    // The change runs on an installation that passes as made, before the check.
    GetParam().change(installation);
    InstallPaths paths{installation.host_path(), installation.manifest_path()};
    EXPECT_EQ(check_native_manifest(paths, installation.host_path()), GetParam().valid);
}

// Drops the first two characters, the drive letter and colon of a path such as C:\..., leaving a
// path rooted on the current drive.
std::string without_drive(const std::filesystem::path& path) { return path_utf8(path).substr(2); }

// Accepted: the host named in any spelling that reaches the same file, and the two expected
// origins in either order. Rejected: an origin missing, repeated or extra, a byte order mark, text
// that is not JSON, and any path that is not the host file itself.
INSTANTIATE_TEST_SUITE_P(
    Layouts, NativeManifestOnDisk,
    ::testing::Values(
        ManifestCase{"RelativePath", [](const Installation&) {}, true},
        ManifestCase{"AbsolutePath",
                     [](const Installation& i) { i.write_manifest(manifest_text(path_utf8(i.host_path()))); }, true},
        ManifestCase{"ForwardSlashes",
                     [](const Installation& i) { i.write_manifest(manifest_text("bin/tovenik-print-host.exe")); },
                     true},
        ManifestCase{"AbsoluteWithForwardSlashes",
                     [](const Installation& i) {
                         std::string path = path_utf8(i.host_path());
                         std::replace(path.begin(), path.end(), '\\', '/');
                         i.write_manifest(manifest_text(path));
                     },
                     true},
        ManifestCase{"DotAndRepeatedSeparators",
                     [](const Installation& i) { i.write_manifest(manifest_text(".\\bin\\\\tovenik-print-host.exe")); },
                     true},
        ManifestCase{"UpThroughTheParent",
                     [](const Installation& i) {
                         // Goes up out of the installation folder and back in by its own name.
                         i.write_manifest(manifest_text("..\\" + path_utf8(i.folder().filename()) +
                                                        "\\bin\\tovenik-print-host.exe"));
                     },
                     true},
        ManifestCase{"RootedWithoutDrive",
                     [](const Installation& i) { i.write_manifest(manifest_text(without_drive(i.host_path()))); },
                     true},
        ManifestCase{"OtherLetterCase",
                     [](const Installation& i) { i.write_manifest(manifest_text("BIN\\TOVENIK-PRINT-HOST.EXE")); },
                     true},
        ManifestCase{"OriginsReversed",
                     [](const Installation& i) {
                         i.write_manifest(manifest_text(tovenik::testing::RELATIVE_HOST_PATH,
                                                        {EXPECTED_ORIGINS[1], EXPECTED_ORIGINS[0]}));
                     },
                     true},
        ManifestCase{"OneOriginTwice",
                     [](const Installation& i) {
                         // Two entries are not enough: each expected origin must be present.
                         i.write_manifest(manifest_text(tovenik::testing::RELATIVE_HOST_PATH,
                                                        {EXPECTED_ORIGINS[0], EXPECTED_ORIGINS[0]}));
                     },
                     false},
        ManifestCase{"AThirdOrigin",
                     [](const Installation& i) {
                         i.write_manifest(manifest_text(tovenik::testing::RELATIVE_HOST_PATH,
                                                        {EXPECTED_ORIGINS[0], EXPECTED_ORIGINS[1],
                                                         "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}));
                     },
                     false},
        ManifestCase{"OnlyOneOrigin",
                     [](const Installation& i) {
                         i.write_manifest(manifest_text(tovenik::testing::RELATIVE_HOST_PATH, {EXPECTED_ORIGINS[1]}));
                     },
                     false},
        ManifestCase{"WithoutOrigins",
                     [](const Installation& i) {
                         // Written by hand because it has no origins member at all.
                         i.write_manifest(R"({"name":"com.tovenik.print","path":"bin\\tovenik-print-host.exe",)"
                                          R"("type":"stdio"})");
                     },
                     false},
        ManifestCase{"ByteOrderMark", [](const Installation& i) { i.write_manifest("\xEF\xBB\xBF" + manifest_text()); },
                     false},
        ManifestCase{"NotJson", [](const Installation& i) { i.write_manifest("com.tovenik.print"); }, false},
        ManifestCase{"NamesItself",
                     [](const Installation& i) { i.write_manifest(manifest_text("com.tovenik.print.json")); }, false},
        ManifestCase{"NamesACopyOfTheHost",
                     [](const Installation& i) {
                         // A byte-for-byte copy is still another file, so the manifest must name
                         // the host itself, not equal contents.
                         std::filesystem::copy_file(i.host_path(), i.folder() / L"bin" / L"copy.exe");
                         i.write_manifest(manifest_text("bin\\copy.exe"));
                     },
                     false},
        ManifestCase{"NamesAMissingFile",
                     [](const Installation& i) { i.write_manifest(manifest_text("bin\\missing.exe")); }, false},
        ManifestCase{"NamesTheFolder", [](const Installation& i) { i.write_manifest(manifest_text("bin")); }, false},
        ManifestCase{"EmptyPath", [](const Installation& i) { i.write_manifest(manifest_text("")); }, false},
        ManifestCase{"PathWithAZeroCharacter",
                     [](const Installation& i) {
                         // The length 28 keeps the zero and the x after the 26-character path, so
                         // the name holds a zero inside.
                         i.write_manifest(manifest_text(std::string("bin\\tovenik-print-host.exe\0x", 28)));
                     },
                     false},
        ManifestCase{"HostMissing", [](const Installation& i) { std::filesystem::remove(i.host_path()); }, false},
        ManifestCase{"HostAFolder",
                     [](const Installation& i) {
                         // A folder takes the host's name, so the manifest names something that
                         // exists but is no file.
                         std::filesystem::remove(i.host_path());
                         std::filesystem::create_directory(i.host_path());
                     },
                     false},
        ManifestCase{"ManifestMissing", [](const Installation& i) { std::filesystem::remove(i.manifest_path()); },
                     false},
        ManifestCase{"ManifestAFolder",
                     [](const Installation& i) {
                         // Likewise the manifest's own name becomes a folder, which must not count
                         // as a manifest.
                         std::filesystem::remove(i.manifest_path());
                         std::filesystem::create_directory(i.manifest_path());
                     },
                     false}),
    [](const ::testing::TestParamInfo<ManifestCase>& info) { return std::string(info.param.name); });

// The host that counts is the second argument: a copy passed there fails though paths still names
// the real host, and an empty path fails.
TEST(NativeManifestOnDiskHost, IsTheHostPathGivenByTheCaller) {
    Installation installation;
    InstallPaths paths{installation.host_path(), installation.manifest_path()};
    // Another spelling of the same file: the final paths agree.
    EXPECT_TRUE(check_native_manifest(paths, ascii_upper(installation.host_path().native())));
    std::filesystem::path other = installation.folder() / L"other.exe";
    std::filesystem::copy_file(installation.host_path(), other);
    EXPECT_FALSE(check_native_manifest(paths, other));
    EXPECT_FALSE(check_native_manifest(paths, {}));
}

// Wine follows Unix symbolic links and reports the target as the final path.
TEST(NativeManifestOnDiskHost, ReachesTheHostThroughALink) {
    using tovenik::testing::to_unix_path;
    Installation installation;
    // to_unix_path gives the host's path on the Unix side, or empty where there is none; the link
    // needs that Unix target.
    std::string target = to_unix_path(installation.host_path());
    if (target.empty()) GTEST_SKIP() << "links are made from the Unix side, which needs Wine";
    // The link is made with ln -s from the Unix side, so Wine sees a real symbolic link named
    // link.exe in bin.
    tovenik::testing::UnixMadeFile link(installation.folder() / L"bin" / L"link.exe", "ln -s '" + target + "'");
    installation.write_manifest(manifest_text("bin\\link.exe"));
    InstallPaths paths{installation.host_path(), installation.manifest_path()};
    // The manifest names the link and the caller names the real file; both reach the same final
    // path, so the check passes.
    EXPECT_TRUE(check_native_manifest(paths, installation.host_path()));
    // check_installation follows the link to the regular file.
    EXPECT_TRUE(check_installation(installation.folder() / L"bin" / L"link.exe"));

    std::filesystem::remove(installation.host_path());  // the link dangles
    // With its target gone the link reaches no file and no longer counts.
    EXPECT_FALSE(check_installation(installation.folder() / L"bin" / L"link.exe"));
}

// ---- Registry --------------------------------------------------------------------------

using tovenik::testing::ScopedVariable;

// Gives the raw bytes of a wide text, sizeof(wchar_t) per unit, with no terminator unless the view
// holds one; used to store exact byte sequences as registry data.
std::string wide_bytes(std::wstring_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

TEST(ReadRegisteredPath, TakesTheTextBeforeTheFirstZeroOfAStringValue) {
    // Sets the variable that the expandable string case refers to.
    ScopedVariable variable(L"TOVENIK_TEST_EXPANDED", L"C:\\expanded");
    // Index 0 in the cases writes the value read through this first key.
    const std::string key(REGISTRATION_KEYS[0]);
    struct Case {
        const char* name;
        std::function<void(BrowserRegistrations&)> set;
        std::optional<std::string> value;
    };
    // Only REG_SZ and REG_EXPAND_SZ give text, the latter expanded from this process's
    // environment; other types and a value with no bytes give nothing, a lone terminator gives an
    // empty text, and the text ends at the first zero unit or the data's end.
    const Case cases[] = {
        {"string", [](BrowserRegistrations& r) { r.set(0, L"C:\\x\\m.json"); }, "C:\\x\\m.json"},
        {"non-ASCII", [](BrowserRegistrations& r) { r.set(0, L"C:\\\u03A9\u03BC\\m.json"); },
         utf8(U"C:\\\u03A9\u03BC\\m.json")},
        {"expandable string",
         [](BrowserRegistrations& r) { r.set(0, L"%TOVENIK_TEST_EXPANDED%\\m.json", REG_EXPAND_SZ); },
         "C:\\expanded\\m.json"},
        {"missing", [](BrowserRegistrations&) {}, std::nullopt},
        {"number", [](BrowserRegistrations& r) { r.set_bytes(0, REG_DWORD, std::string(4, '\1')); }, std::nullopt},
        {"binary", [](BrowserRegistrations& r) { r.set_bytes(0, REG_BINARY, wide_bytes(L"C:\\x")); }, std::nullopt},
        {"string list", [](BrowserRegistrations& r) { r.set_bytes(0, REG_MULTI_SZ, wide_bytes({L"C:\\x\0\0", 6})); },
         std::nullopt},
        {"no bytes", [](BrowserRegistrations& r) { r.set_bytes(0, REG_SZ, ""); }, std::nullopt},
        {"empty text", [](BrowserRegistrations& r) { r.set(0, L""); }, ""},
        {"odd size", [](BrowserRegistrations& r) { r.set_bytes(0, REG_SZ, wide_bytes(L"abc").substr(0, 5)); }, "abc"},
        {"unterminated", [](BrowserRegistrations& r) { r.set_bytes(0, REG_SZ, wide_bytes(L"abcd")); }, "abcd"},
        {"zero inside", [](BrowserRegistrations& r) { r.set_bytes(0, REG_SZ, wide_bytes({L"ab\0cd\0", 6})); }, "ab"},
        {"unpaired surrogate", [](BrowserRegistrations& r) { r.set(0, std::wstring{wchar_t(0xD800), L'x'}); },
         "\xEF\xBF\xBDx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh registration set for each case, so no value carries over.
        BrowserRegistrations registrations;
        c.set(registrations);
        EXPECT_EQ(read_registered_path(key), c.value);
    }
}

TEST(ReadRegisteredPath, ReadsAHugeValueWhole) {
    BrowserRegistrations registrations;
    // 1 << 20 is 1,048,576 wide units, set through EDGE and read as the fifth key; the reader must
    // return all of them, not a cut prefix.
    registrations.set(BrowserRegistrations::EDGE, std::wstring(1 << 20, L'a'));
    std::optional<std::string> value = read_registered_path(REGISTRATION_KEYS[4]);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->size(), std::size_t{1} << 20);
}

// A case sets the five values from the manifest path and states whether the registration should
// count.
struct RegistrationCase {
    const char* name;
    // Given the manifest path, sets the five values.
    std::function<void(BrowserRegistrations&, const std::wstring&)> set;
    bool registered;
};
void PrintTo(const RegistrationCase& c, std::ostream* os) { *os << c.name; }

class BrowserRegistration : public ::testing::TestWithParam<RegistrationCase> {};

TEST_P(BrowserRegistration, NeedsAllFiveKeysNamingTheManifest) {
    Installation installation;
    // The installation folder goes into the environment for the expandable case.
    ScopedVariable variable(L"TOVENIK_TEST_INSTALL", installation.folder().native());
    BrowserRegistrations registrations;
    GetParam().set(registrations, installation.manifest_path().native());
    EXPECT_EQ(check_browser_registration(installation.manifest_path()), GetParam().registered);
}

std::wstring short_name(const std::wstring& path) {
    // 32768 wide units is the longest path the Windows API takes; the call returns the length
    // without terminator on success, a larger size when the buffer is short, and 0 on failure.
    std::wstring buffer(32768, L'\0');
    DWORD n = ::GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // A result that did not fit, or a failure, leaves an empty text, which makes the test skip.
    buffer.resize(n < buffer.size() ? n : 0);
    return buffer;
}

TEST(BrowserRegistrationShortName, DoesNotMatch) {
    Installation installation;
    std::wstring manifest = installation.manifest_path().native();
    std::wstring short_path = short_name(manifest);
    if (short_path.empty() || short_path == manifest) GTEST_SKIP() << "the file system gives no short name here";
    BrowserRegistrations registrations;
    // The short name reaches the same file but is another text, so it must not match; the full
    // path afterwards shows the keys themselves work.
    registrations.set_all(short_path);
    EXPECT_FALSE(check_browser_registration(installation.manifest_path()));
    registrations.set_all(manifest);
    EXPECT_TRUE(check_browser_registration(installation.manifest_path()));
}

using Browsers = BrowserRegistrations;

// A registration counts only when all five keys hold text naming the manifest after normalisation;
// quotes, forward slashes, other case, expansion and text after a zero are accepted, a trailing
// space or verbatim prefix is not.
INSTANTIATE_TEST_SUITE_P(
    Values, BrowserRegistration,
    ::testing::Values(
        RegistrationCase{"AllFive", [](Browsers& r, const std::wstring& m) { r.set_all(m); }, true},
        RegistrationCase{"NoneOfThem", [](Browsers&, const std::wstring&) {}, false},
        RegistrationCase{"OnlyChromeAndEdge",
                         [](Browsers& r, const std::wstring& m) {
                             r.set(Browsers::CHROME, m);
                             r.set(Browsers::EDGE, m);
                         },
                         false},
        RegistrationCase{"AllButChrome",
                         [](Browsers& r, const std::wstring& m) {
                             r.set_all(m);
                             r.remove(Browsers::CHROME);
                         },
                         false},
        RegistrationCase{"AllButEdge",
                         [](Browsers& r, const std::wstring& m) {
                             r.set_all(m);
                             r.remove(Browsers::EDGE);
                         },
                         false},
        RegistrationCase{"OneNamesAnotherPath",
                         [](Browsers& r, const std::wstring& m) {
                             r.set_all(m);
                             // One key naming another file fails the whole check.
                             r.set(Browsers::VIVALDI, m + L".old");
                         },
                         false},
        RegistrationCase{"OneIsANumber",
                         [](Browsers& r, const std::wstring& m) {
                             r.set_all(m);
                             // A number where text belongs fails like a missing key.
                             r.set_bytes(Browsers::BRAVE, REG_DWORD, std::string(4, '\0'));
                         },
                         false},
        RegistrationCase{"Quoted", [](Browsers& r, const std::wstring& m) { r.set_all(L"\"" + m + L"\""); }, true},
        RegistrationCase{"ForwardSlashes",
                         [](Browsers& r, const std::wstring& m) {
                             std::wstring slashed = m;
                             std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
                             r.set_all(slashed);
                         },
                         true},
        RegistrationCase{"OtherLetterCase", [](Browsers& r, const std::wstring& m) { r.set_all(ascii_upper(m)); },
                         true},
        RegistrationCase{"EachInAnotherAcceptedForm",
                         [](Browsers& r, const std::wstring& m) {
                             std::wstring slashed = m;
                             std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
                             // Each key holds its own accepted form, showing the keys are
                             // normalised one by one.
                             r.set(Browsers::CHROME, m);
                             r.set(Browsers::CHROMIUM, L"\"" + m + L"\"");
                             r.set(Browsers::VIVALDI, slashed);
                             r.set(Browsers::BRAVE, ascii_upper(m));
                             // Only the text before the first zero counts, so the junk after it is
                             // ignored.
                             r.set_bytes(Browsers::EDGE, REG_SZ, wide_bytes(m + std::wstring(1, L'\0') + L"junk"));
                         },
                         true},
        RegistrationCase{"Expandable",
                         [](Browsers& r, const std::wstring&) {
                             // Expanded from this process's environment: the installation folder.
                             r.set_all(L"%TOVENIK_TEST_INSTALL%\\com.tovenik.print.json", REG_EXPAND_SZ);
                         },
                         true},
        RegistrationCase{"TrailingSpace", [](Browsers& r, const std::wstring& m) { r.set_all(m + L" "); }, false},
        RegistrationCase{"VerbatimPrefix", [](Browsers& r, const std::wstring& m) { r.set_all(L"\\\\?\\" + m); },
                         false}),
    [](const ::testing::TestParamInfo<RegistrationCase>& info) { return std::string(info.param.name); });

}  // namespace
