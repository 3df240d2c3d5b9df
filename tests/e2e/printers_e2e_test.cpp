// list_printers through the real host loop: the watchdog with spoolers that hang or answer
// at once, and the real Wine spooler listing CUPS queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/host_process.hpp"
#include "support/state_folder.hpp"
#include "support/wine_queues.hpp"

namespace {

using namespace std::chrono_literals;
using tovenik::testing::HostProcess;
using tovenik::testing::IsolatedProfile;

const std::string LIST_PRINTERS = R"({"protocol":1,"request_id":"q1","type":"list_printers"})";
const std::string HELLO = R"({"protocol":1,"request_id":"h1","type":"hello"})";
const std::string HELLO_RESPONSE =
    R"({"protocol":1,"request_id":"h1","ok":true,"result":{"arch":"x86_64","capabilities":)"
    R"(["list_printers","submit_png","get_job","durable_idempotency"],"platform":"windows",)"
    R"("protocol":1,"version":"1.0.0"}})";

TEST(PrintersWatchdog, EndsTheHostWhenTheSpoolerHangsAndFreesTheLock) {
    IsolatedProfile profile;
    HostProcess host(L"hanging_spooler_host.exe");
    auto sent = std::chrono::steady_clock::now();
    host.send(LIST_PRINTERS);
    EXPECT_EQ(host.wait(30s), 70u);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 12s);
    EXPECT_EQ(host.error_output(), "tovenik-print-host: PLATFORM_TIMEOUT (list_printers)\n");
    EXPECT_EQ(host.unread_output(), "") << "no response for the message that timed out";

    // The lock went with the process: the next host is not kept waiting.
    HostProcess next;
    EXPECT_EQ(next.request(HELLO), HELLO_RESPONSE);
}

TEST(PrintersWatchdog, ReleasedWatchdogNeverFires) {
    IsolatedProfile profile;
    HostProcess host(L"fixed_queues_host.exe");
    EXPECT_EQ(host.request(LIST_PRINTERS),
              R"({"protocol":1,"request_id":"q1","ok":true,"result":{"default_printer":"labels","printers":[)"
              R"({"enabled":false,"name":"Office","state":"offline","uri":"winspool"},)"
              R"({"enabled":false,"name":"gone","state":"unavailable","uri":"winspool"},)"
              R"({"enabled":true,"name":"labels","state":"printing","uri":"winspool"}]}})");
    EXPECT_FALSE(host.wait(13s)) << "the host ended after its list_printers had been answered";
    EXPECT_EQ(host.request(HELLO), HELLO_RESPONSE);
    host.close_input();
    EXPECT_EQ(host.wait(), 0u);
    EXPECT_EQ(host.error_output(), "");
}

// Real queues on the machine's CUPS scheduler, created before these tests by the
// cups_queues fixture (scripts/cups-test-queues) with this build's token in their names.
// Their names differ in byte order from any case-blind or locale order.
const std::string TOKEN = TOVENIK_TEST_QUEUE_TOKEN;
const std::string UPPER_QUEUE = "Zeta-tovenik-test-" + TOKEN;
const std::string LOWER_QUEUE = "alpha-tovenik-test-" + TOKEN;
const std::string NON_ASCII_QUEUE = "\xC3\x84rger-tovenik-test-" + TOKEN;

// Wine reads the CUPS queues, and the default, when a process of the prefix loads the
// spooler while no other has it loaded; this test runs alone so that the host is that
// process. Wine's processes take the Unix environment of their parent, not the Windows
// block, so the default is chosen by the test's own environment: tests/CMakeLists.txt sets
// LPDEST to the lower-case queue.
TEST(ListPrintersCups, ListsTheTestQueuesInByteOrderAsIdleWithTheChosenDefault) {
    ASSERT_EQ(::GetModuleHandleW(L"winspool.drv"), nullptr)
        << "this test program must not load the spooler itself, or the host would not read CUPS afresh";
    IsolatedProfile profile;
    HostProcess host;
    auto response = host.request(LIST_PRINTERS);
    ASSERT_TRUE(response);
    auto json = nlohmann::json::parse(*response);
    ASSERT_EQ(json["ok"], true) << *response;
    const auto& result = json["result"];
    EXPECT_EQ(result["default_printer"], LOWER_QUEUE) << "LPDEST in the test's environment names it";

    std::vector<std::string> names;
    for (const auto& printer : result["printers"]) names.push_back(printer["name"].get<std::string>());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << *response;
    std::vector<std::size_t> positions;
    for (const std::string& queue : {UPPER_QUEUE, LOWER_QUEUE, NON_ASCII_QUEUE}) {
        auto at = std::find(names.begin(), names.end(), queue);
        ASSERT_NE(at, names.end()) << queue << " is missing from " << *response;
        std::size_t index = at - names.begin();
        positions.push_back(index);
        nlohmann::json expected = {{"enabled", true}, {"name", queue}, {"state", "idle"}, {"uri", "winspool"}};
        EXPECT_EQ(result["printers"][index], expected);
    }
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << *response;
    // Beside its own, the fixture adds queues of foreign names: every queue of this build
    // comes through as CUPS spells it.
    std::vector<std::string> of_this_build;
    std::ranges::copy_if(names, std::back_inserter(of_this_build),
                         [](const std::string& name) { return name.find(TOKEN) != std::string::npos; });
    EXPECT_EQ(of_this_build, tovenik::testing::cups_queues_containing(TOKEN)) << *response;

    host.close_input();
    EXPECT_EQ(host.wait(), 0u);
}

}  // namespace
