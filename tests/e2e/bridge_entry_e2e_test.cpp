// The real bridge executable started with pipes on its standard handles, as the window's
// refresh starts its worker: the mode chosen from the command line, the worker's document
// and exit status, and its failure line.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/handles.hpp"
#include "common/os_error.hpp"
#include "common/text.hpp"
#include "support/host_process.hpp"
#include "support/state_folder.hpp"

namespace {

using tovenik::testing::HostProcess;
using tovenik::testing::StartOptions;
using namespace std::chrono_literals;

constexpr std::wstring_view BRIDGE = L"tovenik-print-bridge.exe";
const std::string FAILURE_PREFIX = "Tovenik Diviz Odevud status worker failed: ";

// The worker reads the state folder: give it one of its own.
class BridgeEntry : public ::testing::Test {
    tovenik::testing::IsolatedProfile profile_;
};

struct ModeCase {
    const wchar_t* arguments;
    bool worker;
};

const ModeCase MODE_CASES[] = {
    {L"--tovenik-status-snapshot-worker", true},
    {L"\"--tovenik-status-snapshot-worker\"", true},
    {L"--tovenik-status-snapshot-worker extra \"more args\" --tovenik-status-snapshot-worker", true},
    {L"", false},
    {L"--TOVENIK-STATUS-SNAPSHOT-WORKER", false},
    {L"--tovenik-status-snapshot-worker=x", false},
    {L"other --tovenik-status-snapshot-worker", false},
    {L"\"--tovenik-status-snapshot-worker \"", false},
};

// Window mode ends with 0 and writes nothing to standard output; worker mode writes one
// compact JSON object with no line end. All cases run at once.
TEST_F(BridgeEntry, CommandLineChoosesTheMode) {
    std::vector<std::unique_ptr<HostProcess>> processes;
    for (const auto& c : MODE_CASES) {
        processes.push_back(std::make_unique<HostProcess>(BRIDGE, StartOptions{.arguments = c.arguments}));
    }
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const auto& c = MODE_CASES[i];
        auto& process = *processes[i];
        SCOPED_TRACE(tovenik::wide_to_utf8_lossy(c.arguments));
        EXPECT_EQ(process.wait(30s), 0u);
        EXPECT_EQ(process.error_output(), "");
        std::string out = process.unread_output();
        if (!c.worker) {
            EXPECT_EQ(out, "");
            continue;
        }
        ASSERT_FALSE(out.empty());
        EXPECT_TRUE(out.starts_with("{\"host_path\":")) << out;
        EXPECT_EQ(out.back(), '}') << "nothing may follow the document";
        auto parsed = nlohmann::json::parse(out, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << out;
        EXPECT_TRUE(parsed.is_object());
        // Compact: the writer's form of the same value is the output itself.
        EXPECT_EQ(nlohmann::ordered_json::parse(out).dump(), out);
    }
}

TEST_F(BridgeEntry, WorkerWhoseOutputIsClosedReportsTheSystemErrorAndFails) {
    HostProcess worker(BRIDGE, StartOptions{.arguments = L"--tovenik-status-snapshot-worker",
                                            .close_output_reader = true});
    ASSERT_EQ(worker.wait(30s), 1u);
    // A pipe without a reader refuses writes with 232, under Wine as on Windows.
    EXPECT_EQ(worker.error_output(), FAILURE_PREFIX + tovenik::os_error_description(ERROR_NO_DATA) + "\n");
}

TEST_F(BridgeEntry, WorkerWhoseErrorOutputIsClosedTooStillEndsWithOne) {
    HostProcess worker(BRIDGE, StartOptions{.arguments = L"--tovenik-status-snapshot-worker",
                                            .close_output_reader = true,
                                            .close_error_reader = true});
    EXPECT_EQ(worker.wait(30s), 1u);
}

TEST_F(BridgeEntry, WindowsStartWhileTheMutexIsHeld) {
    // Held here as a running window would hold it; two more windows start at once.
    tovenik::KernelHandle mutex(::CreateMutexW(nullptr, TRUE, L"TovenikDivizOdevudStatusApp"));
    ASSERT_TRUE(mutex);
    HostProcess first(BRIDGE, StartOptions{});
    HostProcess second(BRIDGE, StartOptions{});
    for (HostProcess* window : {&first, &second}) {
        EXPECT_EQ(window->wait(30s), 0u);
        EXPECT_EQ(window->error_output(), "");
        EXPECT_EQ(window->unread_output(), "");
    }
}

}  // namespace
