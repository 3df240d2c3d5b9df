// Saves that fail after their temporary file was written, seen from outside the real host:
// the temporary goes with the failure instead of piling up in the state folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/handles.hpp"
#include "common/host_ledger.hpp"
#include "common/os_error.hpp"
#include "common/state_folder.hpp"
#include "host/ledger.hpp"
#include "host/ledger_rules.hpp"
#include "host/state.hpp"
#include "support/host_process.hpp"
#include "support/ledger_samples.hpp"
#include "support/state_folder.hpp"

namespace {

using namespace tovenik;
using namespace tovenik::host;
using tovenik::os_error_description;
using tovenik::testing::HostProcess;
using tovenik::testing::IsolatedProfile;
using tovenik::testing::read_file;
using tovenik::testing::write_file;
namespace fs = std::filesystem;

const std::string HELLO = R"({"protocol":1,"request_id":"h1","type":"hello"})";
// Left by another process identifier: not this host's to remove.
const std::wstring FOREIGN_TEMPORARY = L".ledger.json.1.tmp";

std::set<std::wstring> temporaries_in(const fs::path& folder) {
    std::set<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == L".tmp") names.insert(entry.path().filename().wstring());
    }
    return names;
}

class FailedSave : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(state());
        write_file(state() / FOREIGN_TEMPORARY, "foreign");
    }
    fs::path state() const { return profile_.state_folder(); }
    fs::path ledger_file() const { return state() / LEDGER_FILE; }

    IsolatedProfile profile_;
};

// The preparation must save (an attempt was left in DISPATCHING), with a full ledger so the
// temporary is as large as it gets, while a reader keeps the ledger open without delete
// sharing for longer than the replacement retries.
TEST_F(FailedSave, LedgerThatCannotBeReplacedLeavesNoTemporary) {
    const std::uint64_t now = now_unix_ms();
    HostLedger ledger = tovenik::testing::sample_ledger(LEDGER_MAX_RECORDS, now, "Label Queue");
    ledger.jobs.begin()->second.state = job_state::DISPATCHING;
    const std::string before = encode_ledger(ledger);
    write_file(ledger_file(), before);

    HostProcess host;
    {
        tovenik::FileHandle holder(
            ::CreateFileW(ledger_file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        for (int message = 0; message < 2; ++message) {
            auto answer = host.request(HELLO);
            ASSERT_TRUE(answer);
            const nlohmann::json error = nlohmann::json::parse(*answer)["error"];
            EXPECT_EQ(error["code"], "STATE_UNAVAILABLE");
            EXPECT_EQ(error["message"], "Cannot save print-helper state: " + os_error_description(ERROR_ACCESS_DENIED));
            EXPECT_EQ(temporaries_in(state()), std::set<std::wstring>{FOREIGN_TEMPORARY});
        }
    }
    EXPECT_EQ(read_file(ledger_file()), before);

    // Once the reader let go, the same save goes through and still leaves nothing behind.
    auto answer = host.request(HELLO);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find(R"("ok":true)"), std::string::npos) << *answer;
    EXPECT_NE(read_file(ledger_file()), before);
    EXPECT_EQ(temporaries_in(state()), std::set<std::wstring>{FOREIGN_TEMPORARY});
    EXPECT_EQ(read_file(state() / FOREIGN_TEMPORARY), "foreign");
}

// The activity file's write fails silently; its temporary goes all the same.
TEST_F(FailedSave, ActivityFileThatCannotBeReplacedLeavesNoTemporary) {
    fs::create_directory(state() / BRIDGE_STATUS_FILE);
    HostProcess host;
    for (int message = 0; message < 2; ++message) {
        auto answer = host.request(HELLO);
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->find(R"("ok":true)"), std::string::npos) << *answer;
        EXPECT_EQ(temporaries_in(state()), std::set<std::wstring>{FOREIGN_TEMPORARY});
    }
    EXPECT_TRUE(fs::is_directory(state() / BRIDGE_STATUS_FILE));
}

}  // namespace
