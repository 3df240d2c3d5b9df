// Whole-file replacement and whole-file reading of the state folder's files.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/files.hpp"
#include "common/handles.hpp"
#include "common/os_error.hpp"
#include "support/state_folder.hpp"

namespace {

using namespace tovenik;
using tovenik::testing::read_file;
using tovenik::testing::TempFolder;
using tovenik::testing::write_file;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds the temporary name these tests expect write_file_atomic to use beside the target, e.g.
// ".data.json.1234.tmp" for process 1234.
std::wstring temporary_name(std::wstring_view target) {
    return L"." + std::wstring(target) + L"." + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
}

// Shrinking a 100000-byte file to 3 bytes and then to 0 shows the file is replaced, not
// overwritten in place. Exactly one directory entry means no temporary is left.
TEST(WriteFileAtomic, ReplacesTheWholeFileAndLeavesNoTemporary) {
    TempFolder temp;
    fs::path target = temp.path() / "data.json";
    write_file(target, std::string(100'000, 'o'));
    ASSERT_TRUE(write_file_atomic(target, "new").has_value());
    EXPECT_EQ(read_file(target), "new");
    ASSERT_TRUE(write_file_atomic(target, "").has_value());
    EXPECT_EQ(read_file(target), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

// Three levels, a, b and c.json's folder, are missing before the write.
TEST(WriteFileAtomic, CreatesMissingParentFolders) {
    TempFolder temp;
    fs::path target = temp.path() / "a" / "b" / "c.json";
    ASSERT_TRUE(write_file_atomic(target, "x").has_value());
    EXPECT_EQ(read_file(target), "x");
}

// A failed replacement keeps the old target and removes its own temporary: nothing is left
// behind to pile up. Temporaries of other process identifiers are not this write's.
TEST(WriteFileAtomic, FailedMoveKeepsTheOldTargetAndRemovesTheTemporary) {
    // The two ways the final move onto the target is refused.
    struct Case {
        const char* name;
        bool target_is_folder;  // else a file held open without delete sharing
    };
    // Each round gets its own TempFolder, so leftovers from one case cannot affect the next.
    for (const Case& c : {Case{"held without delete sharing", false}, Case{"a folder", true}}) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path target = temp.path() / "data.json";
        const fs::path own = temp.path() / temporary_name(L"data.json");
        // A temporary named for process 1: the write must leave it as it is.
        const fs::path foreign = temp.path() / ".data.json.1.tmp";
        write_file(foreign, "foreign");
        // A stale temporary with this process's name: the write must reuse it and then remove it.
        write_file(own, "left by an earlier run of this process identifier");
        if (c.target_is_folder) {
            fs::create_directory(target);
        } else {
            write_file(target, "old");
        }
        {
            FileHandle holder;
            if (!c.target_is_folder) {
                // Sharing only read, not delete, so replacing the name while this handle is open
                // is refused.
                holder.reset(::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                           nullptr));
                ASSERT_TRUE(holder);
            }
            auto written = write_file_atomic(target, "new content");
            ASSERT_FALSE(written.has_value());
            // Both cases must report access denied.
            EXPECT_EQ(written.error().text(), os_error_description(ERROR_ACCESS_DENIED));
        }
        if (c.target_is_folder) {
            EXPECT_TRUE(fs::is_directory(target));
        } else {
            EXPECT_EQ(read_file(target), "old");
        }
        EXPECT_FALSE(fs::exists(own));
        EXPECT_EQ(read_file(foreign), "foreign");
    }
}

// A bare relative name has an empty parent path, which gets its own message instead of an OS
// error.
TEST(WriteFileAtomic, PathWithoutParentOrBlockedFolderFails) {
    auto no_parent = write_file_atomic("data.json", "x");
    ASSERT_FALSE(no_parent.has_value());
    EXPECT_EQ(no_parent.error().text(), "path has no parent");

    TempFolder temp;
    write_file(temp.path() / "file", "");
    // "file" is a regular file, so creating it as a folder reports ERROR_ALREADY_EXISTS.
    auto blocked = write_file_atomic(temp.path() / "file" / "data.json", "x");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().text(), os_error_description(ERROR_ALREADY_EXISTS));
}

// The second call on folders that already exist must also succeed.
TEST(CreateFolderWithParents, CreatesEveryMissingLevelAndAcceptsExistingFolders) {
    TempFolder temp;
    fs::path deep = temp.path() / "x" / "y" / "z";
    ASSERT_TRUE(create_folder_with_parents(deep).has_value());
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(create_folder_with_parents(deep).has_value());
}

// ---- replacing a file that a status reader has open ----

// The status worker's open: read access, sharing read, write and delete.
FileHandle open_like_a_reader(const fs::path& path) {
    // FILE_SHARE_DELETE is what lets a writer rename over the name while this handle stays open.
    return FileHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Whether this system renames over a target that another handle has open (POSIX semantics).
// Wine refuses the request; recent Windows grants it.
bool posix_rename_offered(const fs::path& folder) {
    // Probes in the test's own folder with throwaway names, then removes both, so the folder is
    // unchanged for the test.
    const fs::path target = folder / "probe.target";
    const fs::path source = folder / "probe.source";
    write_file(target, "");
    // Rename by handle needs DELETE access on the source; no sharing is granted.
    FileHandle file(::CreateFileW(source.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::wstring& name = target.native();
    // The size in bytes is the struct plus the name's UTF-16 bytes, rounded up to whole 8-byte
    // words, which also aligns the struct. The vector zero-fills the rest.
    std::vector<std::uint64_t> buffer((sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t) + 7) / 8);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_POSIX_SEMANTICS | FILE_RENAME_FLAG_REPLACE_IF_EXISTS;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    // No terminator is copied; FileNameLength gives the length in bytes.
    name.copy(info->FileName, name.size());
    // The return value is the answer. When the rename is granted the source really moves, which is
    // why both names are removed afterwards.
    const bool offered = ::SetFileInformationByHandle(file.get(), static_cast<FILE_INFO_BY_HANDLE_CLASS>(22), info,
                                                      static_cast<DWORD>(buffer.size() * 8));
    // Closed before removal, since an open handle shared with nobody would block deleting the
    // source.
    file.reset();
    fs::remove(source);
    fs::remove(target);
    return offered;
}

// Ties the retry limit to the 100 ms the next test's reader holds the file.
static_assert(REPLACE_RETRY_LIMIT_MS > 100, "a reader holding the file for 100 ms must not fail a write");

TEST(WriteFileAtomic, ReplacesTheTargetWhileAReaderBrieflyHoldsIt) {
    TempFolder temp;
    const fs::path target = temp.path() / "ledger.json";
    // A failed write counts only when the reader let go in time. Its thread, paused on a busy
    // machine, may let go after the retries are over: that round tells nothing, and another
    // is run.
    for (int round = 0; round < 5; ++round) {
        write_file(target, "old");
        FileHandle reader = open_like_a_reader(target);
        ASSERT_TRUE(reader);
        const auto start = Clock::now();
        Clock::time_point released_at;
        // Lets go of the reader's handle after 100 ms while write_file_atomic is retrying on the
        // main thread.
        std::thread release([&] {
            std::this_thread::sleep_for(100ms);
            reader.reset();
            released_at = Clock::now();
        });
        auto written = write_file_atomic(target, "new content");
        release.join();
        // A failure is ignored only when the handle was released at or after the retry limit; a
        // failure with an earlier release falls through and fails the assert.
        if (!written && released_at - start >= std::chrono::milliseconds(REPLACE_RETRY_LIMIT_MS)) continue;
        ASSERT_TRUE(written.has_value()) << written.error().text();
        EXPECT_EQ(read_file(target), "new content");
        // A successful replacement must not leave its temporary behind.
        EXPECT_FALSE(fs::exists(temp.path() / temporary_name(L"ledger.json")));
        return;
    }
    FAIL() << "the reader was never let go within the retries";
}

TEST(WriteFileAtomic, AReaderHoldingTheTargetLongerThanTheRetriesFailsTheWriteInTime) {
    TempFolder temp;
    const fs::path target = temp.path() / "ledger.json";
    write_file(target, "old");
    // Decides which outcome to expect, since the reader here never lets go during the write.
    const bool replaced_under_readers = posix_rename_offered(temp.path());
    {
        FileHandle reader = open_like_a_reader(target);
        ASSERT_TRUE(reader);
        const auto start = Clock::now();
        auto written = write_file_atomic(target, "new content");
        const auto waited = Clock::now() - start;
        if (replaced_under_readers) {
            // The name moved on; the reader keeps reading the old file through its handle.
            ASSERT_TRUE(written.has_value()) << written.error().text();
            EXPECT_EQ(read_file(target), "new content");
        } else {
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error().text(), os_error_description(ERROR_ACCESS_DENIED));
            // Allows one millisecond under the limit; the upper bound only shows the retries end.
            EXPECT_GE(waited, std::chrono::milliseconds(REPLACE_RETRY_LIMIT_MS - 1));
            EXPECT_LT(waited, 60s);  // gave up, did not hang
            EXPECT_EQ(read_file(target), "old");
            EXPECT_FALSE(fs::exists(temp.path() / temporary_name(L"ledger.json")));
        }
        // In both branches the reader's handle still reads the old content.
        char bytes[8] = {};
        DWORD got = 0;
        ASSERT_TRUE(::ReadFile(reader.get(), bytes, sizeof bytes, &got, nullptr));
        EXPECT_EQ(std::string(bytes, got), "old");
    }
    // Once the reader is closed, a plain write succeeds again.
    ASSERT_TRUE(write_file_atomic(target, "newer").has_value());
    EXPECT_EQ(read_file(target), "newer");
}

// ---- reading ----

TEST(ReadWholeFile, ReadsEveryByte) {
    TempFolder temp;
    std::string large(3'000'000, '\0');
    // Each byte is the low byte of i*7919>>3, e.g. 989 for i=1. The 3000000 bytes vary and include
    // NULs, so a text read or a short read would differ.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7919 >> 3);
    // Empty, tiny and large content are each read back byte for byte.
    for (const std::string& content : {std::string(), std::string("{}"), large}) {
        write_file(temp.path() / "f", content);
        auto read = read_whole_file(temp.path() / "f");
        ASSERT_TRUE(read.has_value()) << read.error().text();
        EXPECT_EQ(*read, content);
    }
}

TEST(ReadWholeFile, MissingFilesAreToldApartFromOtherFailures) {
    TempFolder temp;
    fs::create_directory(temp.path() / "folder");
    struct Case {
        fs::path path;
        bool missing;
    };
    // A missing file and a missing parent folder both count as missing; reading a folder fails for
    // another reason.
    for (const Case& c : {Case{temp.path() / "absent.json", true}, Case{temp.path() / "absent" / "ledger.json", true},
                          Case{temp.path() / "folder", false}}) {
        auto read = read_whole_file(c.path);
        ASSERT_FALSE(read.has_value()) << c.path;
        EXPECT_EQ(is_missing_file(read.error().os_error), c.missing) << c.path << ": " << read.error().text();
    }
}

TEST(ReadWholeFile, LetsAWriterReplaceTheFileWhileItIsOpen) {
    TempFolder temp;
    const fs::path target = temp.path() / "bridge-status.json";
    write_file(target, "old");
    // Writes racing reads: every read sees one whole version, and no write fails. The readers
    // let go of the file between reads, as any reader does; one that never does could keep
    // a writer out for longer than its retries under Wine.
    std::atomic<bool> writing{true};
    // Atomic because the two reader threads and the main thread all touch these counters.
    std::atomic<int> bad_reads{0}, reads{0};
    auto reader = [&] {
        for (; writing; std::this_thread::sleep_for(1ms)) {
            auto read = read_whole_file(target);
            ++reads;
            // A good read is "old" or only 'n's. A failed read is also counted as bad.
            if (!read || (*read != "old" && read->find_first_not_of('n') != std::string::npos)) ++bad_reads;
        }
    };
    std::thread first(reader), second(reader);
    int failed_writes = 0;
    // 100 writes of 1000 to 100000 'n' bytes, so a partial file would differ from every whole
    // version.
    for (int i = 1; i <= 100; ++i) {
        if (!write_file_atomic(target, std::string(static_cast<std::size_t>(i) * 1000, 'n'))) ++failed_writes;
    }
    // Stops the readers only after every write has returned.
    writing = false;
    first.join();
    second.join();
    EXPECT_EQ(failed_writes, 0);
    EXPECT_EQ(bad_reads.load(), 0);
    // Shows the readers ran, so zero bad reads means something.
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
