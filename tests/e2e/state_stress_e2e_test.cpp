// The ledger under several host processes at once and under processes killed mid-save.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/host_ledger.hpp"
#include "common/os_error.hpp"
#include "common/state_folder.hpp"
#include "common/text.hpp"
#include "host/ledger.hpp"
#include "host/ledger_rules.hpp"
#include "host/state.hpp"
#include "support/host_process.hpp"
#include "support/ledger_samples.hpp"
#include "support/problems.hpp"
#include "support/state_folder.hpp"

namespace {

using namespace tovenik;
using namespace tovenik::host;
using namespace std::chrono_literals;
using tovenik::testing::HostProcess;
using tovenik::testing::IsolatedProfile;
using tovenik::testing::Problems;
using tovenik::testing::read_file;
using tovenik::testing::sample_ledger;
using tovenik::testing::write_file;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Message {
    std::string body;
    std::string request_id;           // what the answer must echo
    std::string_view expected_code;   // "" for a result; "*" for a result or any error
};

std::string envelope(int protocol, const std::string& request_id, std::string_view type, std::string_view payload) {
    nlohmann::json body{{"protocol", protocol}, {"request_id", request_id}, {"type", type}};
    if (!payload.empty()) body["payload"] = nlohmann::json::parse(payload);
    return body.dump();
}

// One message of each kind, with identifiers unique to this host and round.
Message message_for(int host, int round) {
    std::string id = "h";
    id += std::to_string(host);
    id += '-';
    id += std::to_string(round);
    switch (round % 5) {
        case 0: return {envelope(1, id, "hello", ""), id, ""};
        case 1: return {"{\"protocol\":1,", "", error_code::BAD_REQUEST};
        case 2: return {envelope(2, id, "hello", ""), id, error_code::PROTOCOL_MISMATCH};
        case 3: return {envelope(1, id, "get_job", R"({"intent_id":"injected-1"})"), id, "*"};
        default: return {envelope(1, id + " x", "hello", ""), id + " x", error_code::BAD_REQUEST};
    }
}

// The answer when a save meets a reader that has the ledger open: the replacement is
// refused while the old file is open, and the message fails with the state error.
std::string save_refused_by_reader() {
    return "Cannot save print-helper state: " + tovenik::os_error_description(ERROR_ACCESS_DENIED);
}

// Well-formed, echoing the request_id, and the expected outcome (or the lock being busy,
// or a save refused while the watcher reads).
std::string check_answer(const Message& message, const std::optional<std::string>& answer) {
    if (!answer) return "no answer in time to " + message.body;
    auto json = nlohmann::json::parse(*answer, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return "not JSON: " + *answer;
    if (json.value("protocol", 0) != 1 || json.value("request_id", std::string("?")) != message.request_id) {
        return "wrong envelope: " + *answer;
    }
    if (json.value("ok", false)) {
        bool result_expected = message.expected_code == "" || message.expected_code == "*";
        if (!json.contains("result") || !result_expected) return "unexpected result: " + *answer;
        return "";
    }
    const auto& error = json.value("error", nlohmann::json());
    if (!error.is_object() || !error.contains("code") || !error["code"].is_string() || !error.contains("message") ||
        !error["message"].is_string()) {
        return "malformed error: " + *answer;
    }
    std::string code = error["code"].get<std::string>();
    if (code == error_code::BRIDGE_BUSY || message.expected_code == "*" || code == message.expected_code) return "";
    if (code == error_code::STATE_UNAVAILABLE && error["message"] == save_refused_by_reader()) return "";
    return "unexpected error: " + *answer;
}

// The seed of the random delays: TOVENIK_STRESS_SEED when set, to replay a run, else a fresh
// one. Printed either way, so that a failed run can be replayed.
std::uint32_t random_seed() {
    const char* given = std::getenv("TOVENIK_STRESS_SEED");
    const std::uint32_t seed =
        given != nullptr && *given != '\0' ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    std::printf("random seed %lu (replay with TOVENIK_STRESS_SEED=%lu)\n", static_cast<unsigned long>(seed),
                static_cast<unsigned long>(seed));
    ::testing::Test::RecordProperty("random_seed", std::to_string(seed));
    return seed;
}

class LedgerUnderStress : public ::testing::Test {
protected:
    fs::path ledger_file() const { return profile_.state_folder() / LEDGER_FILE; }

    IsolatedProfile profile_;
};

TEST_F(LedgerUnderStress, ManyHostsAtOnceKeepTheLedgerWholeAndReconcileEachAttemptOnce) {
    constexpr int HOSTS = 6, ROUNDS = 25, INJECTIONS = 30;
    constexpr std::size_t SETTLED = 800;  // enough to make each load and save take a while
    std::uint64_t now = now_unix_ms();
    HostLedger initial = sample_ledger(SETTLED, now, "Queue");
    for (int i = 0; i < 30; ++i) {
        std::string key = "left-" + std::to_string(i);
        initial.jobs[key] = JobRecord{key, std::string(64, 'd'), "DISPATCHING", "Queue", "", now, now, "", ""};
    }
    fs::create_directories(profile_.state_folder());
    write_file(ledger_file(), encode_ledger(initial));

    Problems problems;
    std::atomic<bool> running{true};
    std::atomic<int> reads{0};

    // Reads the file without the lock, as the status window does, all through the run.
    std::thread watcher([&] {
        std::map<std::string, std::uint64_t> reconciled_at;
        for (; running; std::this_thread::sleep_for(2ms)) {
            auto text = read_file(ledger_file());
            auto ledger = parse_ledger(text.value_or(""));
            ++reads;
            if (!ledger) {
                problems.add("ledger.json not whole (" + std::to_string(text.value_or("").size()) + " bytes)");
                continue;
            }
            for (const auto& [key, record] : ledger->jobs) {
                if (record.state == job_state::DISPATCHING) continue;
                if (record.error_code != error_code::HOST_RESTARTED) continue;
                auto [seen, fresh] = reconciled_at.emplace(key, record.updated_at_ms);
                if (!fresh && seen->second != record.updated_at_ms) problems.add(key + " reconciled twice");
            }
        }
    });

    // Leaves new unfinished attempts under the lock, as a host that then died would.
    std::thread injector([&] {
        for (int i = 1; i <= INJECTIONS; ++i) {
            std::this_thread::sleep_for(20ms);
            auto lock = lock_state(profile_.state_folder());
            if (!lock) {
                --i;  // busy: try again
                continue;
            }
            auto ledger = load_ledger(profile_.state_folder());
            if (!ledger) {
                problems.add("injector could not load: " + ledger.error().message);
                return;
            }
            std::string key = "injected-" + std::to_string(i);
            std::uint64_t at = now_unix_ms();
            ledger->jobs[key] = JobRecord{key, std::string(64, 'e'), "DISPATCHING", "Queue", "", at, at, "", ""};
            ledger->updated_at_ms = at;
            // A save the watcher's read gets in the way of is tried again, still under the lock.
            int tries = 0;
            while (!save_ledger(profile_.state_folder(), *ledger) && ++tries < 100) std::this_thread::sleep_for(1ms);
            if (tries == 100) problems.add("injector could not save");
        }
    });

    // Bounded in time as well, should the machine be slow.
    const auto deadline = Clock::now() + 8s;
    std::vector<std::thread> hosts;
    for (int h = 0; h < HOSTS; ++h) {
        hosts.emplace_back([&, h] {
            HostProcess host;
            for (int round = 0; round < ROUNDS && Clock::now() < deadline; ++round) {
                Message message = message_for(h, round);
                if (auto problem = check_answer(message, host.request(message.body)); !problem.empty()) {
                    problems.add(problem);
                }
            }
            host.close_input();
            if (host.wait() != 0u) problems.add("a host did not end normally");
        });
    }
    for (auto& t : hosts) t.join();
    injector.join();
    running = false;
    watcher.join();
    {
        // One more message, with no reader in the way, settles whatever is left.
        HostProcess host;
        Message last = message_for(9, 0);
        if (auto problem = check_answer(last, host.request(last.body)); !problem.empty()) problems.add(problem);
    }

    EXPECT_EQ(problems.count(), 0u) << problems.text();
    EXPECT_GT(reads.load(), 10);
    auto final_ledger = parse_ledger(read_file(ledger_file()).value_or(""));
    ASSERT_TRUE(final_ledger.has_value());
    // Nothing lost to a racing writer, and every unfinished attempt settled.
    EXPECT_EQ(final_ledger->jobs.size(), SETTLED + 30u + INJECTIONS);
    for (const auto& [key, record] : final_ledger->jobs) {
        bool was_unfinished = key.starts_with("left-") || key.starts_with("injected-");
        EXPECT_EQ(record.state, was_unfinished ? "UNKNOWN" : "COMPLETED") << key;
        EXPECT_EQ(record.error_code, was_unfinished ? "HOST_RESTARTED" : "") << key;
    }
}

TEST_F(LedgerUnderStress, ProcessKilledWhileSavingLeavesTheOldOrTheNewLedger) {
    constexpr std::size_t RECORDS = 5000;
    constexpr int WORKERS = 4;
    std::uint64_t now = now_unix_ms();
    // Savers alternate between these two; each file starts as the first.
    const std::string first = encode_ledger(sample_ledger(RECORDS, now, "Printer A"));
    const std::string second = encode_ledger(sample_ledger(RECORDS, now, "The Other Printer B"));

    // Several savers at once, each in a folder of its own, to kill often in a short time.
    // Worker 0 uses the host's own state folder, so a host can check what it leaves.
    Problems problems;
    std::atomic<int> kills{0}, temporaries_left{0};
    const std::uint32_t seed = random_seed();
    const auto deadline = Clock::now() + 5s;
    auto worker = [&](int w) {
        fs::path folder = w == 0 ? profile_.state_folder() : profile_.local_app_data() / ("saver-" + std::to_string(w));
        fs::create_directories(folder);
        write_file(folder / LEDGER_FILE, first);
        std::mt19937 random(seed + static_cast<std::uint32_t>(w));
        std::uniform_int_distribution<int> delay_ms(0, 40);
        // The first round always runs, however slow the start: each worker kills at least once.
        for (int round = 0; round < 12 && (round == 0 || Clock::now() < deadline); ++round) {
            DWORD pid = 0;
            {
                HostProcess saver(L"ledger_saver.exe");
                pid = saver.pid();
                saver.send(std::to_string(RECORDS) + " " + std::to_string(now) + " " + tovenik::wide_to_utf8_lossy(folder.native()));
                if (saver.read_frame() != "ready") return problems.add("a saver did not start");
                std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
                saver.kill();
                if (!saver.wait()) return problems.add("a killed saver did not end");
            }
            ++kills;
            auto text = read_file(folder / LEDGER_FILE);
            if (!text || (*text != first && *text != second)) {
                return problems.add("a mixture of " + std::to_string(text.value_or("").size()) + " bytes");
            }
            // Killed between creating its temporary and moving it over the ledger.
            if (fs::exists(folder / (L".ledger.json." + std::to_wstring(pid) + L".tmp"))) ++temporaries_left;

            if (w == 0 && round % 4 == 3) {
                // The next host takes the lock the killed process held and reads the ledger.
                HostProcess host;
                auto answer = host.request(R"({"protocol":1,"request_id":"after","type":"hello"})");
                if (!answer || answer->find(R"("ok":true)") == std::string::npos) {
                    return problems.add("the next host failed: " + answer.value_or("no answer"));
                }
            }
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < WORKERS; ++w) workers.emplace_back(worker, w);
    for (auto& t : workers) t.join();

    EXPECT_EQ(problems.count(), 0u) << problems.text();
    EXPECT_GE(kills.load(), WORKERS);
    RecordProperty("kills", std::to_string(kills.load()));
    RecordProperty("kills_during_replacement", std::to_string(temporaries_left.load()));
    std::printf("%d kills, %d of them between creating the temporary and the move\n", kills.load(),
                temporaries_left.load());
}

}  // namespace
