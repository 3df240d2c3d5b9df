// The status worker through the real bridge executable, started with pipes as the window
// starts it, from an installation laid out as the installer lays it out: what it reports
// about the installation, the registrations, the host's state files and the print queues.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "bridge/snapshot.hpp"
#include "common/os_error.hpp"
#include "common/state_folder.hpp"
#include "support/environment.hpp"
#include "support/host_process.hpp"
#include "support/install_fixture.hpp"
#include "support/state_folder.hpp"
#include "support/unix_shell.hpp"
#include "support/wine_queues.hpp"

namespace {

using namespace std::chrono_literals;
using tovenik::bridge::JobRecord;
using tovenik::bridge::PrinterQueue;
using tovenik::bridge::Snapshot;
using tovenik::testing::BrowserRegistrations;
using tovenik::testing::HostProcess;
using tovenik::testing::Installation;
using tovenik::testing::IsolatedProfile;
using tovenik::testing::manifest_text;
using tovenik::testing::ScopedVariable;
using tovenik::testing::UnixMadeFile;
using tovenik::testing::write_file;
namespace fs = std::filesystem;

// The switch given as the bridge's only argument so that it runs as the status worker and not as
// the window; every worker run in these tests goes through it.
const std::wstring WORKER_SWITCH = L"--tovenik-status-snapshot-worker";

// Writes back exactly the bytes it was given.
class TextOutput final : public tovenik::bridge::ByteOutput {
public:
    // Appends rather than replaces, so several write calls build one string, and it never reports
    // a failure of its own.
    std::expected<void, std::string> write(std::string_view bytes) override {
        text += bytes;
        return {};
    }
    std::string text;
};

// The document the worker writes for the snapshot.
std::string document(const Snapshot& snapshot) {
    TextOutput out;
    // EXPECT rather than ASSERT because this function returns a value; on a failed write the test
    // is marked failed and whatever was written so far is still returned.
    EXPECT_TRUE(write_snapshot(out, snapshot).has_value());
    return out.text;
}

// One worker run: the whole of its output, read back.
Snapshot run_worker(const Installation& installation) {
    // The bridge is started the way the window starts it, with pipes, and the 20 s wait keeps a
    // hung worker from hanging the test.
    HostProcess worker(installation.bridge_path().wstring(), {.arguments = WORKER_SWITCH});
    std::optional<DWORD> exit_code = worker.wait(20s);
    // An empty result from the wait fails this comparison too, since an empty optional never
    // equals 0.
    EXPECT_EQ(exit_code, 0u);
    // Any text on the error stream fails the run, so the worker must report every problem inside
    // the snapshot itself.
    EXPECT_EQ(worker.error_output(), "");
    std::string output = worker.unread_output();
    auto snapshot = tovenik::bridge::read_snapshot(output);
    EXPECT_TRUE(snapshot.has_value()) << snapshot.error() << "\n" << output;
    // The test has already failed here; a default Snapshot lets the caller's own checks run and
    // report instead of dereferencing an empty result.
    if (!snapshot) return {};
    // One compact document and nothing else: written again, the same bytes.
    EXPECT_EQ(document(*snapshot), output);
    return *snapshot;
}

// Each test gets its own profile, and so its own state folder, a fresh installation holding the
// real bridge from beside the test binary, and a set of browser registrations to change.
class StatusWorker : public ::testing::Test {
protected:
    StatusWorker() : installation_(manifest_text(), tovenik::testing::sibling_executable(L"tovenik-print-bridge.exe")) {}

    // Points every browser's registration at this installation's manifest; tests that never call
    // it run without registrations set up by this fixture.
    void register_all() { registrations_.set_all(installation_.manifest_path().wstring()); }
    fs::path state() const { return profile_.state_folder(); }
    // The folder is made here, by the test, because the worker itself must create nothing (see the
    // first test).
    void write_state_file(const wchar_t* name, std::string_view text) {
        fs::create_directories(state());
        write_file(state() / name, text);
    }

    IsolatedProfile profile_;
    Installation installation_;
    BrowserRegistrations registrations_;
};

// With no state files at all the snapshot still reports a complete installation: missing files
// mean no jobs, no last contact and no warning, not an error.
TEST_F(StatusWorker, ReportsACompleteInstallationOfAUserWhoNeverPrinted) {
    register_all();
    Snapshot snapshot = run_worker(installation_);
    EXPECT_EQ(snapshot.host_path, installation_.host_path());
    EXPECT_TRUE(snapshot.host_installed);
    EXPECT_TRUE(snapshot.browser_registered);
    EXPECT_TRUE(snapshot.jobs.empty());
    EXPECT_EQ(snapshot.last_contact_ms, std::nullopt);
    EXPECT_EQ(snapshot.warning, std::nullopt);
    EXPECT_FALSE(fs::exists(state())) << "the worker creates nothing";
}

// A registration or manifest variant, set up on a complete installation.
struct InstallCase {
    // Shown as the test's name and in failure output.
    const char* name;
    // Applied after register_all, so each case alters an otherwise complete, fully registered
    // installation.
    std::function<void(BrowserRegistrations&, const Installation&)> change;
    // The values the worker must report after the change.
    bool host_installed;
    bool browser_registered;
};
// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class StatusWorkerInstallations : public StatusWorker, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(StatusWorkerInstallations, TellTheTruthAboutTheLayout) {
    // Inherited by the worker: the expandable value below names the installation through it.
    ScopedVariable install_folder(L"TOVENIK_TEST_INSTALL", installation_.folder().native());
    // The variable is set before the registrations and stays set until the test ends, because it
    // is read only when the worker runs.
    register_all();
    GetParam().change(registrations_, installation_);
    Snapshot snapshot = run_worker(installation_);
    // The host path is expected in every case, even when the registrations or the host file are
    // wrong.
    EXPECT_EQ(snapshot.host_path, installation_.host_path());
    EXPECT_EQ(snapshot.host_installed, GetParam().host_installed);
    EXPECT_EQ(snapshot.browser_registered, GetParam().browser_registered);
}

std::wstring manifest(const Installation& installation) { return installation.manifest_path().wstring(); }

// Used to register Edge's path in capitals, showing that the path match ignores case.
std::wstring upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(::towupper(c));
    return text;
}

std::wstring short_form(const fs::path& path) {
    // 32768 wide characters covers the longest extended-length path, so the call does not fail for
    // want of room.
    std::wstring buffer(32768, L'\0');
    // On failure GetShortPathNameW returns 0, which yields an empty string; the caller treats that
    // as no short name.
    DWORD n = ::GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    return buffer.substr(0, n);
}

// The two origins the manifest must allow, used below to build manifests with them reordered,
// repeated or joined by a third.
const std::string_view ORIGIN_1 = tovenik::testing::EXPECTED_ORIGINS[0];
const std::string_view ORIGIN_2 = tovenik::testing::EXPECTED_ORIGINS[1];

INSTANTIATE_TEST_SUITE_P(
    Layouts, StatusWorkerInstallations,
    ::testing::Values(
        InstallCase{"OnlyChromeAndEdge",
                    [](BrowserRegistrations& r, const Installation&) {
                        // Removing only three of the registrations already makes
                        // browser_registered false while host_installed stays true.
                        for (std::size_t b : {BrowserRegistrations::CHROMIUM, BrowserRegistrations::VIVALDI,
                                              BrowserRegistrations::BRAVE}) {
                            r.remove(b);
                        }
                    },
                    true, false},
        InstallCase{"NoneRegistered",
                    [](BrowserRegistrations& r, const Installation&) {
                        // Removes every key by its index in KEYS.
                        for (std::size_t b = 0; b < BrowserRegistrations::KEYS.size(); ++b) r.remove(b);
                    },
                    true, false},
        InstallCase{"QuotedSlashedAndInCapitals",
                    [](BrowserRegistrations& r, const Installation& i) {
                        std::wstring path = manifest(i);
                        // Quotes around the path, forward slashes and capitals are all expected to
                        // still count as this installation's manifest.
                        r.set(BrowserRegistrations::CHROME, L"\"" + path + L"\"");
                        std::wstring slashed = path;
                        std::ranges::replace(slashed, L'\\', L'/');
                        r.set(BrowserRegistrations::VIVALDI, slashed);
                        r.set(BrowserRegistrations::EDGE, upper(path));
                    },
                    true, true},
        InstallCase{"ExpandableValue",
                    [](BrowserRegistrations& r, const Installation&) {
                        // Stored as REG_EXPAND_SZ, so the worker has to expand the variable before
                        // comparing paths.
                        r.set(BrowserRegistrations::BRAVE, L"%TOVENIK_TEST_INSTALL%\\com.tovenik.print.json",
                              REG_EXPAND_SZ);
                    },
                    true, true},
        InstallCase{"TrailingSpace",
                    [](BrowserRegistrations& r, const Installation& i) {
                        // One trailing space is enough to make the path no longer match.
                        r.set(BrowserRegistrations::CHROMIUM, manifest(i) + L" ");
                    },
                    true, false},
        InstallCase{"NotAString",
                    [](BrowserRegistrations& r, const Installation&) {
                        // Four bytes of type REG_DWORD are not a path: that browser counts as
                        // unregistered, and the snapshot is still written.
                        r.set_bytes(BrowserRegistrations::CHROME, REG_DWORD, std::string(4, '\1'));
                    },
                    true, false},
        InstallCase{"HugeValue",
                    [](BrowserRegistrations& r, const Installation&) {
                        // A value of 1 << 20, that is 1,048,576 characters, must be rejected as a
                        // registration without breaking the rest of the report.
                        r.set(BrowserRegistrations::CHROME, std::wstring(1 << 20, L'x'));
                    },
                    true, false},
        InstallCase{"OriginsReversed",
                    [](BrowserRegistrations&, const Installation& i) {
                        // Origin order does not matter.
                        i.write_manifest(manifest_text(tovenik::testing::RELATIVE_HOST_PATH, {ORIGIN_2, ORIGIN_1}));
                    },
                    true, true},
        InstallCase{"OriginTwice",
                    [](BrowserRegistrations&, const Installation& i) {
                        // Two copies of the first origin leave the second one out, so the manifest
                        // is not accepted.
                        i.write_manifest(manifest_text(tovenik::testing::RELATIVE_HOST_PATH, {ORIGIN_1, ORIGIN_1}));
                    },
                    true, false},
        InstallCase{"ThirdOrigin",
                    [](BrowserRegistrations&, const Installation& i) {
                        // An origin beyond the two expected ones is not accepted either.
                        i.write_manifest(manifest_text(tovenik::testing::RELATIVE_HOST_PATH,
                                                       {ORIGIN_1, ORIGIN_2, "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"}));
                    },
                    true, false},
        InstallCase{"NoOrigins",
                    [](BrowserRegistrations&, const Installation& i) {
                        // A manifest with name, path and type but no origins at all.
                        i.write_manifest(R"({"name":"com.tovenik.print","path":"bin\\tovenik-print-host.exe","type":"stdio"})");
                    },
                    true, false},
        InstallCase{"ManifestWithByteOrderMark",
                    [](BrowserRegistrations&, const Installation& i) { i.write_manifest("\xEF\xBB\xBF" + manifest_text()); },
                    true, false},
        InstallCase{"ManifestWithUnknownMember",
                    [](BrowserRegistrations&, const Installation& i) {
                        // The unknown member is inserted at offset 1, right after the opening
                        // brace, with a nested value; unknown members are tolerated.
                        std::string text = manifest_text();
                        text.insert(1, R"("description":{"any":[1,2]},)");
                        i.write_manifest(text);
                    },
                    true, true},
        InstallCase{"ManifestPathAbsolute",
                    [](BrowserRegistrations&, const Installation& i) {
                        // An absolute host path in the manifest is accepted as long as it names
                        // the installed host.
                        i.write_manifest(manifest_text(i.host_path().string()));
                    },
                    true, true},
        InstallCase{"ManifestPathWithSlashes",
                    [](BrowserRegistrations&, const Installation& i) { i.write_manifest(manifest_text("bin/tovenik-print-host.exe")); },
                    true, true},
        InstallCase{"ManifestNamingAnotherFile",
                    [](BrowserRegistrations&, const Installation& i) {
                        // A working copy of the host under another name is still not this
                        // installation's host.
                        fs::copy_file(i.host_path(), i.folder() / "bin" / "other.exe");
                        i.write_manifest(manifest_text("bin\\other.exe"));
                    },
                    true, false},
        InstallCase{"ManifestMissing",
                    [](BrowserRegistrations&, const Installation& i) { fs::remove(i.manifest_path()); },
                    true, false},
        InstallCase{"FolderNamedLikeTheHost",
                    [](BrowserRegistrations&, const Installation& i) {
                        // A folder where the host file should be makes host_installed false, and
                        // browser_registered false with it.
                        fs::remove(i.host_path());
                        fs::create_directory(i.host_path());
                    },
                    false, false}),
    [](const ::testing::TestParamInfo<InstallCase>& info) { return std::string(info.param.name); });

TEST_F(StatusWorker, ShortFolderNameInARegistrationDoesNotMatch) {
    std::wstring shortened = short_form(installation_.manifest_path());
    // Skipped where the system makes no short names, or where the short name is the same text as
    // the long one.
    if (shortened.empty() || shortened == manifest(installation_)) GTEST_SKIP() << "no short name for this folder";
    register_all();
    registrations_.set(BrowserRegistrations::CHROME, shortened);
    // The short name reaches the same file, yet it does not count: the comparison is by path text,
    // not by file identity.
    EXPECT_FALSE(run_worker(installation_).browser_registered);
}

// A record as the host writes it.
std::string host_record(std::string_view id, std::uint64_t updated_at_ms) {
    // Only the id and the update time vary; the hash is 64 'a' characters and every other field is
    // fixed, with the layout and indentation of the host's own file.
    return "{\n      \"intent_id\": \"" + std::string(id) +
           "\",\n      \"payload_sha256\": \"" + std::string(64, 'a') +
           "\",\n      \"state\": \"SUBMITTED\",\n      \"printer\": \"Label\",\n      \"os_job_id\": \"7\","
           "\n      \"created_at_ms\": 1,\n      \"updated_at_ms\": " + std::to_string(updated_at_ms) +
           ",\n      \"error_code\": \"\",\n      \"error_message\": \"\"\n    }";
}

std::string ledger(std::string_view schema, const std::vector<std::pair<std::string, std::uint64_t>>& records) {
    std::string jobs;
    // The first record is written without a leading comma and every later one with one, so the
    // jobs object stays valid JSON.
    for (const auto& [id, time] : records) jobs += (jobs.empty() ? "\n    \"" : ",\n    \"") + id + "\": " + host_record(id, time);
    // The schema is spliced in as raw JSON text, so callers pass "1" or "2" unquoted.
    return "{\n  \"schema\": " + std::string(schema) + ",\n  \"updated_at_ms\": 9,\n  \"jobs\": {" + jobs + "\n  }\n}";
}

// Traced: job-0 to job-3 have time 500 and job-4 to job-9 have 104 to 109; newest first gives the
// four ties in key order, then 109, 108, 107, 106, and job-5 and job-4 fall beyond the eighth.
TEST_F(StatusWorker, ShowsTheEightNewestAttemptsWithTiesInKeyOrderWhateverTheSchema) {
    std::vector<std::pair<std::string, std::uint64_t>> records;
    for (int i = 0; i < 10; ++i) records.emplace_back("job-" + std::to_string(i), i < 4 ? 500 : 100 + i);
    write_state_file(tovenik::LEDGER_FILE, ledger("2", records));
    Snapshot snapshot = run_worker(installation_);
    std::vector<std::string> ids;
    for (const JobRecord& job : snapshot.jobs) ids.push_back(job.intent_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"job-0", "job-1", "job-2", "job-3", "job-9", "job-8", "job-7", "job-6"}));
    // The snapshot keeps fewer fields than the host's record: no payload hash and no creation
    // time.
    EXPECT_EQ(snapshot.jobs.front(), (JobRecord{"job-0", "SUBMITTED", "Label", "7", 500, ""}));
    EXPECT_EQ(snapshot.warning, std::nullopt);
}

TEST_F(StatusWorker, ABrokenLedgerIsAWarningWithItsPositionAndNoHistory) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"schema":1,"jobs":null})",
         "Recent job history could not be read: invalid type: null, expected a map at line 1 column 23"},
        {"{\"schema\":1,\"jobs\":{\"a\":{\"intent_id\":\"a\",\"state\":\"FAILED\",\"printer\":\"p\"}}}",
         "Recent job history could not be read: missing field `updated_at_ms` at line 1 column 72"},
    };
    // Each case overwrites the same ledger file in the same state folder before a fresh worker
    // run.
    for (const auto& [text, warning] : cases) {
        write_state_file(tovenik::LEDGER_FILE, text);
        Snapshot snapshot = run_worker(installation_);
        EXPECT_TRUE(snapshot.jobs.empty());
        // The warning carries the parser's own message and position, and no partial history is
        // shown alongside it.
        EXPECT_EQ(snapshot.warning, warning);
    }
}

TEST_F(StatusWorker, ReadsTheLastContactAndIgnoresABrokenActivityFile) {
    // A number is read; a quoted number or a negative one gives no last contact, and unlike the
    // ledger it raises no warning.
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {"{\n  \"schema\": 1,\n  \"version\": \"1.0.0\",\n  \"protocol\": 1,\n  \"last_contact_ms\": 1765700000123\n}",
         1765700000123},
        {R"({"last_contact_ms":"1765700000123"})", std::nullopt},
        {R"({"last_contact_ms":-5})", std::nullopt},
    };
    for (const auto& [text, contact] : cases) {
        write_state_file(tovenik::BRIDGE_STATUS_FILE, text);
        Snapshot snapshot = run_worker(installation_);
        EXPECT_EQ(snapshot.last_contact_ms, contact) << text;
        EXPECT_EQ(snapshot.warning, std::nullopt);
    }
}

TEST_F(StatusWorker, NoLocalApplicationDataFolderStillListsEverythingElse) {
    register_all();
    // The profile now names a folder that does not exist, so the worker cannot even reach the
    // state folder.
    profile_.point_at(installation_.folder() / "no-such-folder");
    Snapshot snapshot = run_worker(installation_);
    EXPECT_TRUE(snapshot.browser_registered);
    EXPECT_TRUE(snapshot.jobs.empty());
    EXPECT_EQ(snapshot.last_contact_ms, std::nullopt);
    EXPECT_EQ(snapshot.warning, std::nullopt);
}

// Built from the same OsError text the worker reports, so the expected message follows the
// system's wording for that error.
const std::string OUT_OF_MEMORY = tovenik::OsError{ERROR_NOT_ENOUGH_MEMORY}.description();
// Run on the Unix side, truncate gives the file a 40 GiB size without writing its contents.
const std::string LARGER_THAN_MEMORY = "truncate -s 40G";

struct HugeFileCase {
    // Shown as the test's name.
    const char* name;
    // Chooses which file to make huge, from the state folder or the installation.
    std::function<fs::path(const fs::path& state_folder, const Installation&)> file;
    std::function<void(Snapshot&)> expect;  // what becomes of the snapshot of the normal files
};
void PrintTo(const HugeFileCase& c, std::ostream* os) { *os << c.name; }

// Each of the three files the worker reads, in turn far larger than memory: the worker still
// writes its whole snapshot, with only that file's part missing.
class StatusWorkerWithAHugeFile : public StatusWorker, public ::testing::WithParamInterface<HugeFileCase> {};

TEST_P(StatusWorkerWithAHugeFile, StillReportsEverythingElse) {
    register_all();
    write_state_file(tovenik::LEDGER_FILE, ledger("1", {{"job-1", 700}}));
    write_state_file(tovenik::BRIDGE_STATUS_FILE, R"({"last_contact_ms":1765700000123})");
    // The snapshot as it reads with all three files normal, before the case's change is applied.
    Snapshot expected;
    expected.host_path = installation_.host_path();
    expected.host_installed = true;
    expected.browser_registered = true;
    expected.jobs = {JobRecord{"job-1", "SUBMITTED", "Label", "7", 700, ""}};
    expected.last_contact_ms = 1765700000123;
    GetParam().expect(expected);

    // The chosen file is made huge through the Unix shell after the normal files are in place.
    UnixMadeFile huge(GetParam().file(state(), installation_), LARGER_THAN_MEMORY);
    Snapshot snapshot = run_worker(installation_);
    // The spooler is not under this test's control, so queues are taken from the result and every
    // other field is compared.
    expected.queues = snapshot.queues;  // whatever the machine's spooler holds
    EXPECT_EQ(snapshot, expected) << "  got: " << document(snapshot) << "\nwanted: " << document(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StatusWorkerWithAHugeFile,
    ::testing::Values(
        HugeFileCase{"Ledger", [](const fs::path& state, const Installation&) { return state / tovenik::LEDGER_FILE; },
                     [](Snapshot& s) {
                         s.jobs.clear();
                         // Only the ledger's failure produces a warning; a huge activity file just
                         // loses the last contact, and a huge manifest just makes
                         // browser_registered false.
                         s.warning = "Recent job history could not be read: " + OUT_OF_MEMORY;
                     }},
        HugeFileCase{"ActivityFile",
                     [](const fs::path& state, const Installation&) { return state / tovenik::BRIDGE_STATUS_FILE; },
                     [](Snapshot& s) { s.last_contact_ms = std::nullopt; }},
        HugeFileCase{"Manifest", [](const fs::path&, const Installation& i) { return i.manifest_path(); },
                     [](Snapshot& s) { s.browser_registered = false; }}),
    [](const ::testing::TestParamInfo<HugeFileCase>& info) { return std::string(info.param.name); });

TEST_F(StatusWorker, TheHostAnswersALedgerLargerThanMemoryWithTheSameSystemText) {
    fs::create_directories(state());
    UnixMadeFile huge(state() / tovenik::LEDGER_FILE, LARGER_THAN_MEMORY);
    // The host is started directly, without the worker, to show that it reports the same system
    // text for the same file.
    HostProcess host;
    auto answer = host.request(R"({"protocol":1,"request_id":"h","type":"hello"})");
    ASSERT_TRUE(answer.has_value());
    // The message is searched for inside the hello answer's JSON, so the quotes around it are part
    // of the search.
    EXPECT_NE(answer->find("\"Cannot read print-helper state: " + OUT_OF_MEMORY + "\""), std::string::npos) << *answer;
}

// State files that never end (links to a device of endless zeros), read by a worker that
// may allocate no more than 64 MiB at once: it stops when the buffer can grow no further.
TEST_F(StatusWorker, StateFilesWithoutEndAreReadOnlyAsFarAsMemoryLasts) {
    // A separate installation holding the bridge build that allocates at most 64 MiB at once.
    Installation scarce(manifest_text(), tovenik::testing::sibling_executable(L"scarce_memory_bridge.exe"));
    fs::create_directories(state());
    // Both state files become links to an endless source of zeros, so no read of them ever reaches
    // end of file.
    UnixMadeFile ledger_file(state() / tovenik::LEDGER_FILE, "ln -s /dev/zero");
    UnixMadeFile activity_file(state() / tovenik::BRIDGE_STATUS_FILE, "ln -s /dev/zero");
    Snapshot snapshot = run_worker(scarce);
    EXPECT_TRUE(snapshot.jobs.empty());
    EXPECT_EQ(snapshot.last_contact_ms, std::nullopt);
    // Only the ledger reports its failure; the activity file's failure is silent here too.
    EXPECT_EQ(snapshot.warning, "Recent job history could not be read: " + OUT_OF_MEMORY);
}

// A spooler whose answer ends in a queue name without its 0 (odd_queues_bridge.exe): that
// queue is left out, the others are listed, and nothing is reported.
TEST_F(StatusWorker, AQueueNameWithoutItsZeroLeavesOutOnlyThatQueue) {
    Installation odd(manifest_text(), tovenik::testing::sibling_executable(L"odd_queues_bridge.exe"));
    Snapshot snapshot = run_worker(odd);
    // Of the odd bridge's queues, only these two are listed.
    EXPECT_EQ(snapshot.queues, (std::vector<PrinterQueue>{{"alpha", true, "idle"}, {"zeta", false, "offline"}}));
    EXPECT_EQ(snapshot.warning, std::nullopt);
    EXPECT_TRUE(snapshot.host_installed);
}

// Real queues on the machine's CUPS scheduler, made by the cups_queues fixture before this
// runs (scripts/cups-test-queues); this test runs alone, so that the worker is the process
// that loads the spooler and reads the queues afresh.
TEST(StatusWorkerCups, ListsTheTestQueuesOnceEachInByteOrderWithTheirState) {
    // A plain test without the fixture: its own profile, and no browser registrations set up.
    IsolatedProfile profile;
    Installation installation(manifest_text(), tovenik::testing::sibling_executable(L"tovenik-print-bridge.exe"));
    Snapshot snapshot = run_worker(installation);
    // The token marks the queues of this build, so queues from other builds or users are ignored.
    const std::string token = TOVENIK_TEST_QUEUE_TOKEN;
    std::vector<PrinterQueue> ours;
    for (const PrinterQueue& queue : snapshot.queues) {
        if (queue.name.ends_with("-tovenik-test-" + token)) ours.push_back(queue);
    }
    // Byte order, not alphabetical: 'Z' is below 'a', and the third name's first byte 0xC3 is
    // above every ASCII byte.
    EXPECT_EQ(ours, (std::vector<PrinterQueue>{{"Zeta-tovenik-test-" + token, true, "idle"},
                                               {"alpha-tovenik-test-" + token, true, "idle"},
                                               {"\xC3\x84rger-tovenik-test-" + token, true, "idle"}}));
    // std::string compares its characters as unsigned bytes, so this checks the same byte order
    // over every queue listed.
    EXPECT_TRUE(std::ranges::is_sorted(snapshot.queues, {}, &PrinterQueue::name));
    EXPECT_EQ(snapshot.warning, std::nullopt);
    // Beside its own, the fixture adds queues of foreign names: every queue of this build
    // comes through as CUPS spells it.
    std::vector<std::string> of_this_build;
    for (const PrinterQueue& queue : snapshot.queues) {
        if (queue.name.find(token) != std::string::npos) of_this_build.push_back(queue.name);
    }
    // Compared against what CUPS itself lists for the token, in the same order, so each name must
    // come through exactly as CUPS spells it.
    EXPECT_EQ(of_this_build, tovenik::testing::cups_queues_containing(token));
}

}  // namespace
