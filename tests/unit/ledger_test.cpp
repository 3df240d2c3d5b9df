// The host's ledger file: the load/save round trip and the per-message preparation
// through real files.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "common/clock.hpp"
#include "common/host_ledger.hpp"
#include "common/os_error.hpp"
#include "common/state_folder.hpp"
#include "host/ledger.hpp"
#include "host/state.hpp"
#include "support/ledger_texts.hpp"
#include "support/state_folder.hpp"

namespace {

using namespace tovenik;
using namespace tovenik::host;
using namespace tovenik::testing::ledger_texts;
using tovenik::testing::read_file;
using tovenik::testing::TempFolder;
using tovenik::testing::write_file;

// A read ledger's texts point into the file's text, and the memory of a dropped ledger
// serves the next reading on the thread: nothing of one may show through in another.
TEST(LedgerReader, TextsStayWithTheirLedgerWhileOthersAreReadAndDropped) {
    TempFolder first_folder, second_folder;
    HostLedger first_written{1, 5, {}};
    first_written.jobs["a\"1"] = JobRecord{"a\"1", SHA, "SUBMITTED", "First \u00e9 queue", "7", 1, 2, "", ""};
    first_written.jobs["b"] = record("b", "COMPLETED", 3);
    HostLedger second_written{1, 6, {}};
    for (int i = 0; i < 50; ++i) second_written.jobs["z" + std::to_string(i)] = record("other", "FAILED", 9);
    write_file(first_folder.path() / LEDGER_FILE, encode_ledger(first_written));
    write_file(second_folder.path() / LEDGER_FILE, encode_ledger(second_written));

    auto first = load_ledger(first_folder.path());
    ASSERT_TRUE(first.has_value());
    HostLedger moved = std::move(*first);
    JobRecord copied = moved.jobs.at("b");
    for (int round = 0; round < 3; ++round) {
        auto second = load_ledger(second_folder.path());
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(*second, second_written);
    }
    EXPECT_EQ(moved, first_written);
    EXPECT_EQ(moved.jobs.at("a\"1").printer, "First \u00e9 queue");

    moved = HostLedger{};  // drops the first file's text
    auto again = load_ledger(second_folder.path());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(copied, record("b", "COMPLETED", 3));
}

TEST(LedgerFile, MissingFileOrFolderIsAnEmptyLedgerAndNothingIsWritten) {
    TempFolder temp;
    for (const auto& folder : {temp.path(), temp.path() / "absent"}) {
        std::uint64_t before = now_unix_ms();
        auto ledger = load_ledger(folder);
        ASSERT_TRUE(ledger.has_value());
        EXPECT_EQ(ledger->schema, 1u);
        EXPECT_TRUE(ledger->jobs.empty());
        EXPECT_GE(ledger->updated_at_ms, before);
        EXPECT_LE(ledger->updated_at_ms, now_unix_ms());
    }
    ASSERT_TRUE(prepare_ledger(temp.path()).has_value());
    EXPECT_FALSE(std::filesystem::exists(temp.path() / LEDGER_FILE));
}

// A file of the same bytes as the last one read gives the same ledger without reading it
// again: every load still sees the file as it is now, and what a message changed in its
// ledger never shows in the next one.
TEST(LedgerFile, EveryLoadSeesTheFileAsItIsNow) {
    TempFolder temp;
    const std::filesystem::path file = temp.path() / LEDGER_FILE;
    HostLedger first{1, 5, {}};
    first.jobs["a"] = record("a", "COMPLETED", 3);
    first.jobs["b"] = record("b", "SUBMITTED", 4);
    HostLedger second = first;
    second.jobs["a"].state = "COMPLETEZ";  // the same size, one byte apart
    ASSERT_EQ(encode_ledger(first).size(), encode_ledger(second).size());

    write_file(file, encode_ledger(first));
    for (int message = 0; message < 2; ++message) {
        auto loaded = load_ledger(temp.path());
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, first);
        loaded->jobs["a"].state = "CHANGED IN MEMORY";
        loaded->jobs.erase("b");
        loaded->updated_at_ms = 99;
    }
    write_file(file, encode_ledger(second));
    EXPECT_EQ(load_ledger(temp.path()).value(), second);
    write_file(file, encode_ledger(first));
    EXPECT_EQ(load_ledger(temp.path()).value(), first);
    write_file(file, encode_ledger(first) + "x");
    for (int message = 0; message < 2; ++message) {
        EXPECT_EQ(load_ledger(temp.path()).error().code, error_code::STATE_CORRUPT);
    }
    std::filesystem::remove(file);
    EXPECT_TRUE(load_ledger(temp.path()).value().jobs.empty());
}

TEST(LedgerFile, UnreadableFileIsStateUnavailable) {
    TempFolder temp;
    std::filesystem::create_directory(temp.path() / LEDGER_FILE);
    auto ledger = load_ledger(temp.path());
    ASSERT_FALSE(ledger.has_value());
    EXPECT_EQ(ledger.error(), (HelperError{error_code::STATE_UNAVAILABLE,
                                           "Cannot read print-helper state: " + tovenik::os_error_description(5)}));
}

TEST(LedgerFile, PreparationSavesOnlyWhatChanged) {
    TempFolder temp;
    // Hand-written compact files: rewritten only when the preparation changes something.
    auto file_with = [&](std::string_view state) {
        return ledger_json(R"("d":{"intent_id":"d","payload_sha256":"s","state":")" + std::string(state) +
                           R"(","printer":"p","created_at_ms":1,"updated_at_ms":)" + std::to_string(now_unix_ms()) +
                           R"(,"unknown":1})");
    };
    std::string settled = file_with("SUBMITTED");
    write_file(temp.path() / LEDGER_FILE, settled);
    ASSERT_TRUE(prepare_ledger(temp.path()).has_value());
    EXPECT_EQ(read_file(temp.path() / LEDGER_FILE), settled);

    write_file(temp.path() / LEDGER_FILE, file_with("DISPATCHING"));
    auto prepared = prepare_ledger(temp.path());
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->jobs.at("d").state, "UNKNOWN");
    EXPECT_EQ(read_file(temp.path() / LEDGER_FILE), encode_ledger(*prepared));
}

TEST(LedgerFile, FailedSaveIsStateUnavailableAndKeepsTheOldFile) {
    TempFolder temp;
    HostLedger ledger{1, 5, {}};
    ledger.jobs["a"] = record("a", "DISPATCHING", 5);
    std::string old = encode_ledger(ledger);
    write_file(temp.path() / LEDGER_FILE, old);
    // Held open without delete sharing, the file cannot be replaced.
    tovenik::FileHandle holder(::CreateFileW((temp.path() / LEDGER_FILE).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    auto prepared = prepare_ledger(temp.path());
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().code, error_code::STATE_UNAVAILABLE);
    EXPECT_EQ(prepared.error().message, "Cannot save print-helper state: " + tovenik::os_error_description(5));
    holder.reset();
    EXPECT_EQ(read_file(temp.path() / LEDGER_FILE), old);
}

}  // namespace
