// Host processes saving their state while status workers and readers read ledger.json and
// bridge-status.json the way the status worker does: no answer fails for the readers, no
// read sees a partial file, and no attempt is left without a known outcome.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/snapshot.hpp"
#include "common/files.hpp"
#include "common/host_ledger.hpp"
#include "common/state_folder.hpp"
#include "host/ledger.hpp"
#include "host/ledger_rules.hpp"
#include "host/state.hpp"
#include "support/host_process.hpp"
#include "support/png_writer.hpp"
#include "support/problems.hpp"
#include "support/state_folder.hpp"

namespace {

using namespace std::chrono_literals;
using tovenik::testing::HostProcess;
using tovenik::testing::IsolatedProfile;
using tovenik::testing::Problems;
namespace fs = std::filesystem;
namespace host = tovenik::host;
using Clock = std::chrono::steady_clock;

std::string request(std::string_view request_id, std::string_view type, const nlohmann::json& payload) {
    return nlohmann::json{{"protocol", 1}, {"request_id", request_id}, {"type", type}, {"payload", payload}}.dump();
}

std::string submit_message(const std::string& intent_id, const std::string& base64) {
    nlohmann::json payload = {
        {"intent_id", intent_id},
        {"printer", "Label queue"},
        {"title", "Label"},
        {"dpi", 203},
        {"payload", {{"format", "png"}, {"base64", base64}, {"width_px", 40}, {"height_px", 30}}},
    };
    return request(intent_id + "-submit", "submit", payload);
}

// "" for a successful answer; BUSY when the lock stayed taken; otherwise what went wrong.
constexpr std::string_view BUSY = "busy";
std::string answer_problem(const std::optional<std::string>& answer) {
    if (!answer) return "no answer in time";
    auto json = nlohmann::json::parse(*answer, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return "not JSON: " + *answer;
    if (json.value("ok", false)) return "";
    if (json["error"].value("code", "") == host::error_code::BRIDGE_BUSY) return std::string(BUSY);
    return *answer;
}

TEST(StatusReadersDuringSaves, NoAnswerFailsAndEveryAttemptKeepsItsOutcome) {
    constexpr int HOSTS = 4;
    constexpr int ROUNDS = 15;
    IsolatedProfile profile;
    const fs::path folder = profile.state_folder();
    const std::string label = tovenik::test::to_base64(tovenik::test::rgba_png(40, 30));

    Problems problems;
    std::atomic<bool> running{true};
    std::atomic<int> reads{0};

    // Read, parse, read again: the status worker's read, with no pause between reads. A file
    // missing before its first appearance is the host not having written it yet.
    auto reader = [&](fs::path file) {
        bool seen = false;
        while (running) {
            auto text = tovenik::read_whole_file(file);
            if (!text) {
                if (!seen && tovenik::is_missing_file(text.error().os_error)) continue;
                problems.add(file.filename().string() + " unreadable: " + text.error().text());
                continue;
            }
            seen = true;
            ++reads;
            if (nlohmann::json::parse(*text, nullptr, false).is_discarded()) {
                problems.add(file.filename().string() + " not JSON (" + std::to_string(text->size()) + " bytes)");
            }
        }
    };
    std::vector<std::thread> readers;
    readers.emplace_back(reader, folder / tovenik::LEDGER_FILE);
    readers.emplace_back(reader, folder / tovenik::BRIDGE_STATUS_FILE);
    // And the real status worker, run after run as a window that refreshes without pause: it
    // must always deliver a whole snapshot without a history warning.
    std::atomic<int> worker_runs{0};
    readers.emplace_back([&] {
        while (running) {
            HostProcess worker(L"tovenik-print-bridge.exe", {.arguments = L"--tovenik-status-snapshot-worker"});
            std::optional<DWORD> code = worker.wait(20s);
            auto snapshot = tovenik::bridge::read_snapshot(worker.unread_output());
            if (code != 0u || !snapshot) {
                problems.add("worker ended " + std::to_string(code.value_or(0xFFFFFFFF)) + ": " + worker.unread_output());
            } else if (snapshot->warning) {
                problems.add("worker warned: " + *snapshot->warning);
            }
            ++worker_runs;
        }
    });

    // Each host submits attempts and asks for their jobs, so every message saves the ledger or
    // the activity file or both. Bounded in time as well, should the machine be slow.
    const auto deadline = Clock::now() + 15s;
    std::mutex submitted_mutex;
    std::vector<std::string> submitted;
    std::atomic<int> answers{0}, busy{0};
    std::vector<std::thread> hosts;
    for (int h = 0; h < HOSTS; ++h) {
        hosts.emplace_back([&, h] {
            HostProcess process(L"fake_printing_host.exe");
            for (int round = 0; round < ROUNDS && Clock::now() < deadline; ++round) {
                const std::string intent = std::to_string(h) + "-" + std::to_string(round);
                auto check = [&](std::string_view what, const std::optional<std::string>& answer) {
                    ++answers;
                    std::string problem = answer_problem(answer);
                    if (problem == BUSY) ++busy;
                    else if (!problem.empty()) problems.add(std::string(what) + " " + intent + ": " + problem);
                    return problem.empty();
                };
                // An attempt turned away busy was never recorded: nothing to ask about.
                if (!check("submit", process.request(submit_message(intent, label)))) continue;
                {
                    std::lock_guard lock(submitted_mutex);
                    submitted.push_back(intent);
                }
                check("get_job", process.request(request(intent + "-get", "get_job", {{"intent_id", intent}})));
            }
            process.close_input();
            if (process.wait() != 0u) problems.add("a host did not end normally");
        });
    }
    for (auto& t : hosts) t.join();
    running = false;
    for (auto& t : readers) t.join();

    std::printf("%d answers (%d busy), %d reads, %d worker runs, %zu problems\n", answers.load(), busy.load(),
                reads.load(), worker_runs.load(), problems.count());
    EXPECT_EQ(problems.count(), 0u) << problems.text();
    EXPECT_GT(reads.load(), 100);
    EXPECT_GT(worker_runs.load(), 0);
    EXPECT_GE(submitted.size(), static_cast<std::size_t>(HOSTS * ROUNDS) / 2);

    auto text = tovenik::read_whole_file(folder / tovenik::LEDGER_FILE);
    ASSERT_TRUE(text.has_value());
    auto ledger = host::parse_ledger(*text);
    ASSERT_TRUE(ledger.has_value()) << ledger.error().message;
    for (const std::string& intent : submitted) EXPECT_TRUE(ledger->jobs.contains(intent)) << intent;
    // Every attempt on record, also those whose answer failed, reached the spooler as far as
    // the host knows; none was left open or unknown.
    for (const auto& [intent, record] : ledger->jobs) {
        EXPECT_TRUE(record.state == tovenik::job_state::SUBMITTED || record.state == tovenik::job_state::OBSERVED)
            << intent << " ended " << record.state << " " << record.error_code;
    }
}

}  // namespace
