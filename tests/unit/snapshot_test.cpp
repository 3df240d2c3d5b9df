// The snapshot document: the exact bytes the worker writes, how a failing output or a host
// path that is not Unicode ends it, and what the window's reader accepts and refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bridge/snapshot.hpp"

namespace {

using namespace tovenik::bridge;

// Collects the pieces; optionally fails the write with the given number (from 0).
class RecordingOutput final : public ByteOutput {
public:
    // failing_write is the index, counted from 0, of the write that fails; nullopt means none
    // fails.
    explicit RecordingOutput(std::optional<std::size_t> failing_write = std::nullopt) : failing_(failing_write) {}

    std::expected<void, std::string> write(std::string_view bytes) override {
        // A failing write neither records its bytes nor advances the count, so every later write
        // fails as well.
        if (failing_ && writes_ == *failing_) return std::unexpected(std::string("pipe gone (os error 232)"));
        ++writes_;
        text += bytes;
        // The largest single piece, which the slicing test bounds.
        largest_write = std::max(largest_write, bytes.size());
        return {};
    }

    std::string text;
    std::size_t largest_write = 0;

private:
    std::optional<std::size_t> failing_;
    std::size_t writes_ = 0;
};

// Writes with no failure injected; if the writer still reports an error, that is a non-fatal
// failure and whatever text went out is returned anyway.
std::string written(const Snapshot& snapshot) {
    RecordingOutput out;
    auto result = write_snapshot(out, snapshot);
    EXPECT_TRUE(result.has_value()) << result.error();
    return out.text;
}

// Exercises each kind of character: quote, backslash, tab, slash, DEL, a two-byte UTF-8 letter and
// control byte 0x01, plus the largest u64 time, an empty os_job_id and a warning holding a line
// feed.
Snapshot full_snapshot() {
    Snapshot s;
    s.host_path = L"C:\\Program Files\\Tovenik\\bin\\tovenik-print-host.exe";
    s.host_installed = true;
    s.browser_registered = true;
    s.queues = {{"Label \"A\" \\ \t/ \x7f", true, "idle"}, {"Caf\xC3\xA9 \x01", false, "offline"}};
    s.jobs = {{"intent-2", "SUBMITTED", "Label", "17", 1700000000123, ""},
              {"intent-1", "FAILED", "Label", "", 18446744073709551615u, "MEDIA_UNSUPPORTED"}};
    s.last_contact_ms = 1700000000000;
    s.warning = std::string("Operating-system printer queues could not be read: x\nRecent job history could not be read: y");
    return s;
}

// Absent optionals are written as null, never left out.
TEST(SnapshotWriter, EmptySnapshotHasEmptyListsAndNulls) {
    EXPECT_EQ(written(Snapshot{}),
              R"({"host_path":"","host_installed":false,"browser_registered":false,"queues":[],"jobs":[],)"
              R"("last_contact_ms":null,"warning":null})");
}

TEST(SnapshotWriter, DeclaredOrderCompactAndOnlyTheRequiredEscapes) {
    EXPECT_EQ(written(full_snapshot()),
              R"({"host_path":"C:\\Program Files\\Tovenik\\bin\\tovenik-print-host.exe","host_installed":true,)"
              R"("browser_registered":true,"queues":[{"name":"Label \"A\" \\ \t/ )" "\x7f" R"(","enabled":true,"state":"idle"},)"
              R"({"name":"Café \u0001","enabled":false,"state":"offline"}],)"
              R"("jobs":[{"intent_id":"intent-2","state":"SUBMITTED","printer":"Label","os_job_id":"17",)"
              R"("updated_at_ms":1700000000123,"error_code":""},{"intent_id":"intent-1","state":"FAILED",)"
              R"("printer":"Label","os_job_id":"","updated_at_ms":18446744073709551615,"error_code":"MEDIA_UNSUPPORTED"}],)"
              R"("last_contact_ms":1700000000000,"warning":"Operating-system printer queues could not be read: x\n)"
              R"(Recent job history could not be read: y"})");
}

// The member name is written before the path is converted, so the output keeps {"host_path": and
// nothing after it.
TEST(SnapshotWriter, HostPathThatIsNotUnicodeEndsTheDocumentAfterItsName) {
    Snapshot s = full_snapshot();
    // A lone surrogate on Windows; bytes that are not UTF-8 where paths are bytes.
#if defined(_WIN32)
    s.host_path = std::wstring(L"C:\\bad") + wchar_t(0xD800) + L"\\tovenik-print-host.exe";
#else
    s.host_path = std::string("/bad\xFF/tovenik-print-host.exe");
#endif
    RecordingOutput out;
    auto result = write_snapshot(out, s);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(out.text, R"({"host_path":)");
}

// Fails the write at each index in turn, from 0: each failing run leaves a proper prefix of the
// whole text and the output's own error. The first index past the last write lets the run succeed,
// so stopping there with failing above 3 means the document took at least four writes.
TEST(SnapshotWriter, StopsAtTheFirstFailedWriteAndKeepsWhatWentOut) {
    const std::string whole = written(full_snapshot());
    for (std::size_t failing = 0;; ++failing) {
        RecordingOutput out(failing);
        auto result = write_snapshot(out, full_snapshot());
        if (result) {
            EXPECT_EQ(out.text, whole);
            EXPECT_GT(failing, 3u) << "the document goes out in pieces";
            break;
        }
        EXPECT_EQ(result.error(), "pipe gone (os error 232)");
        EXPECT_TRUE(whole.starts_with(out.text));
        EXPECT_LT(out.text.size(), whole.size());
    }
}

// A ledger may hold texts of many megabytes: they go out in slices, never in one write,
// and escapes that fall on a slice's edge come out whole.
TEST(SnapshotWriter, LongTextsGoOutInSlicesAndReadBackWhole) {
    // Quotes at MEGABYTE - 1, MEGABYTE and 2 * MEGABYTE + 1 and a line feed at MEGABYTE + 1 put
    // two-byte escapes on megabyte edges; the bound of a megabyte plus 128 bytes shows neither the
    // 3 MB printer nor the 2 MB warning went out in one write.
    constexpr std::size_t MEGABYTE = 1024 * 1024;
    std::string printer(3 * MEGABYTE + 5, 'p');
    for (std::size_t edge : {MEGABYTE - 1, MEGABYTE, 2 * MEGABYTE + 1}) printer[edge] = '"';
    printer[MEGABYTE + 1] = '\n';
    Snapshot s = full_snapshot();
    s.jobs[0].printer = printer;
    s.warning = std::string(2 * MEGABYTE, 'w');
    RecordingOutput out;
    ASSERT_TRUE(write_snapshot(out, s).has_value());
    EXPECT_LE(out.largest_write, MEGABYTE + 128);
    auto read = read_snapshot(out.text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, s);
}

// Writer and reader agree both on an empty snapshot and on the escapes and u64 extreme of the full
// one.
TEST(SnapshotReader, ReadsBackWhatTheWriterWrote) {
    for (const Snapshot& s : {Snapshot{}, full_snapshot()}) {
        auto read = read_snapshot(written(s));
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, s);
    }
}

// The window reads each snapshot over an earlier one, whose attempts lend their memory: what
// they held never shows through, whether there were more of them, fewer, or other texts.
TEST(SnapshotReader, ReadsOverARecycledSnapshotAsOverNothing) {
    // Recycled snapshots with three jobs, longer texts, a single job, nothing, or the very same
    // content; each is read under three documents, and a recycled value showing through would
    // break the equality.
    Snapshot more = full_snapshot();
    more.jobs.push_back({"intent-0", "OBSERVED", "Other", "99", 1, "E"});
    Snapshot longer_texts = full_snapshot();
    for (JobRecord& job : longer_texts.jobs) job.printer += std::string(5000, 'x');
    Snapshot fewer = full_snapshot();
    fewer.jobs.resize(1);
    for (const Snapshot& recycled : {Snapshot{}, full_snapshot(), more, longer_texts, fewer}) {
        for (const Snapshot& s : {full_snapshot(), Snapshot{}, longer_texts}) {
            auto read = read_snapshot(written(s), recycled);
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(*read, s);
        }
        // Optional texts that the document leaves out come out empty.
        auto read = read_snapshot("{" + std::string(R"("host_path":"p","host_installed":true,"browser_registered":false)") +
                                      R"(,"queues":[],"jobs":[{"intent_id":"i","state":"s","printer":"p","updated_at_ms":1}]})",
                                  recycled);
        ASSERT_TRUE(read.has_value()) << read.error();
        ASSERT_EQ(read->jobs.size(), 1u);
        // The document omits os_job_id, error_code, last_contact_ms and warning; even where a
        // recycled first job carried os_job_id "17", the result holds "".
        EXPECT_EQ(read->jobs[0], (JobRecord{"i", "s", "p", "", 1, ""}));
    }
}

// The second read is handed the first result; an unchanged data pointer for the
// 3,000,000-character printer means its buffer was reused rather than reallocated.
TEST(SnapshotReader, AHugeTextReadAgainKeepsItsMemory) {
    Snapshot s = full_snapshot();
    s.jobs[1].printer = std::string(3'000'000, 'p');
    auto first = read_snapshot(written(s));
    ASSERT_TRUE(first.has_value()) << first.error();
    const char* memory = first->jobs[1].printer.data();
    auto again = read_snapshot(written(s), std::move(*first));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, s);
    EXPECT_EQ(again->jobs[1].printer.data(), memory);
}

// Same form as the ledger cases: an empty error means the document must read.
struct ReaderCase {
    const char* name;
    std::string text;
    std::string error;  // "" when it reads
};
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class SnapshotReaderRules : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(SnapshotReaderRules, AcceptOrRefuse) {
    auto read = read_snapshot(GetParam().text);
    if (GetParam().error.empty()) {
        EXPECT_TRUE(read.has_value()) << read.error();
    } else {
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), GetParam().error);
    }
}

// 64 characters long, which fixes the error columns below.
const std::string REQUIRED_HEAD = R"("host_path":"p","host_installed":true,"browser_registered":false)";

// Places the given text inside the jobs array, whose first job starts at column 87.
std::string with_jobs(std::string_view jobs) {
    return "{" + REQUIRED_HEAD + R"(,"queues":[],"jobs":[)" + std::string(jobs) + "]}";
}

// Members may come in any order, unknown ones are skipped and one trailing line feed is allowed,
// but a second document, a repeated member or a null os_job_id is refused. Columns follow from the
// 64-character head: QueueNotAnObject's "q" ends at column 79, JobNotAnObject's 7 sits at 87, and
// the second document's brace at 89.
INSTANTIATE_TEST_SUITE_P(
    Documents, SnapshotReaderRules,
    ::testing::Values(
        ReaderCase{"AnyOrderUnknownSkippedLineFeedAfter",
                   R"({"jobs":[],"x":{"a":[1,{}]},"queues":[],)" + REQUIRED_HEAD + "}\n", ""},
        ReaderCase{"WarningNullAndAbsentAlike", "{" + REQUIRED_HEAD + R"(,"queues":[],"jobs":[],"warning":null})", ""},
        ReaderCase{"TwoQueuesMembers", "{" + REQUIRED_HEAD + R"(,"queues":[],"queues":[],"jobs":[]})",
                   "duplicate field `queues` at line 1 column 87"},
        ReaderCase{"MissingHostInstalledAndJobs", R"({"host_path":"p","browser_registered":true,"queues":[]})",
                   "missing field `host_installed` at line 1 column 55"},
        ReaderCase{"EmptyOutput", "", "EOF while parsing a value at line 1 column 0"},
        ReaderCase{"JobWithoutOsJobIdAndErrorCode",
                   with_jobs(R"({"intent_id":"i","state":"UNKNOWN","printer":"p","updated_at_ms":5})"), ""},
        ReaderCase{"HostRecordWithItsOtherMembers",
                   with_jobs(R"({"intent_id":"i","payload_sha256":"ab","state":"FAILED","printer":"p","os_job_id":"",)"
                             R"("created_at_ms":1,"updated_at_ms":5,"error_code":"E","error_message":"m"})"),
                   ""},
        ReaderCase{"OsJobIdNull",
                   with_jobs(R"({"intent_id":"i","state":"UNKNOWN","printer":"p","os_job_id":null,"updated_at_ms":5})"),
                   "invalid type: null, expected a string at line 1 column 151"},
        ReaderCase{"JobWithoutUpdatedAt", with_jobs(R"({"intent_id":"i","state":"UNKNOWN","printer":"p"})"),
                   "missing field `updated_at_ms` at line 1 column 135"},
        ReaderCase{"JobNotAnObject", with_jobs("7"), "invalid type: integer `7`, expected struct JobRecord at line 1 column 87"},
        ReaderCase{"QueueNotAnObject", "{" + REQUIRED_HEAD + R"(,"queues":["q"],"jobs":[]})",
                   "invalid type: string \"q\", expected struct PrinterQueue at line 1 column 79"},
        ReaderCase{"QueueMissingState", "{" + REQUIRED_HEAD + R"(,"queues":[{"name":"q","enabled":true}],"jobs":[]})",
                   "missing field `state` at line 1 column 103"},
        ReaderCase{"ContactNegative", "{" + REQUIRED_HEAD + R"(,"queues":[],"jobs":[],"last_contact_ms":-1})",
                   "invalid value: integer `-1`, expected u64 at line 1 column 108"},
        ReaderCase{"ContactFraction", "{" + REQUIRED_HEAD + R"(,"queues":[],"jobs":[],"last_contact_ms":1.5})",
                   "invalid type: floating point `1.5`, expected u64 at line 1 column 109"},
        ReaderCase{"HostPathNotAString", R"({"host_path":7})", "invalid type: integer `7`, expected path string at line 1 column 14"},
        ReaderCase{"FlagNotABoolean", R"({"host_path":"p","host_installed":"yes"})",
                   "invalid type: string \"yes\", expected a boolean at line 1 column 39"},
        ReaderCase{"ArrayDocument", "[]", "invalid type: sequence, expected struct Snapshot at line 1 column 1"},
        ReaderCase{"TwoDocuments", "{" + REQUIRED_HEAD + R"(,"queues":[],"jobs":[]}{})",
                   "trailing characters at line 1 column 89"}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

}  // namespace
