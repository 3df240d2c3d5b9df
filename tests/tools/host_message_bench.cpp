// End-to-end cost of one message through the real host executable, with an empty ledger
// and with a full one. Run by hand under Wine (not by the tests); prints one line per
// figure. Uses an isolated profile, like the tests.
//
// Per message: the 40 hello messages after the first of each host process, timed one by
// one as the browser would see them.
// Full paths of other host executables given as arguments (an older build, say) are
// measured in turn with the one beside this program, so that all see the same machine.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/child_process.hpp"
#include "common/clock.hpp"
#include "common/files.hpp"
#include "common/handles.hpp"
#include "common/host_ledger.hpp"
#include "common/state_folder.hpp"
#include "host/ledger.hpp"
#include "host/ledger_rules.hpp"
#include "host/state.hpp"
#include "support/host_process.hpp"
#include "support/ledger_samples.hpp"
#include "support/state_folder.hpp"

using namespace tovenik;
using namespace tovenik::host;
using tovenik::FileHandle;
using Clock = std::chrono::steady_clock;

namespace {

const std::string HELLO = R"({"protocol":1,"request_id":"bench","type":"hello"})";
constexpr int MESSAGES = 41;
constexpr int RUNS = 5;
constexpr int ROUNDS = 3;

[[noreturn]] void give_up(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// A host process spoken to as a browser does, one request at a time. The answer is read
// blocking: the tests' harness looks at its pipes every 10 ms, which would hide most of
// what is measured here.
class BlockingHost {
public:
    explicit BlockingHost(const std::wstring& executable) {
        auto input = tovenik::make_child_pipe(tovenik::PipeDirection::to_child);
        auto output = tovenik::make_child_pipe(tovenik::PipeDirection::from_child);
        if (!input || !output) give_up("CreatePipe failed");
        auto nul = tovenik::open_null_device_for_child(GENERIC_WRITE);
        if (!nul) give_up("the null device could not be opened");
        to_host_ = std::move(input->ours);
        from_host_ = std::move(output->ours);
        auto started = tovenik::start_child_process(
            executable, {}, {input->child.get(), output->child.get(), nul->get()}, CREATE_NO_WINDOW);
        if (!started) give_up("CreateProcessW failed");
        process_ = std::move(*started);
    }

    // Sends the body and returns the next answer's body.
    std::string request(std::string_view body) {
        const std::string bytes = tovenik::testing::frame(body);
        if (!tovenik::write_all(to_host_.get(), bytes)) give_up("writing to the host failed");
        unsigned char length[4];
        read_exactly(length, sizeof length);
        std::string answer(length[0] | length[1] << 8 | length[2] << 16 | std::size_t{length[3]} << 24, '\0');
        read_exactly(answer.data(), answer.size());
        return answer;
    }

    // Ends the input and waits for the exit; the exit code.
    DWORD finish() {
        to_host_.reset();
        DWORD code = 1;
        if (::WaitForSingleObject(process_.get().hProcess, 20'000) != WAIT_OBJECT_0 ||
            !::GetExitCodeProcess(process_.get().hProcess, &code)) {
            give_up("the host did not end");
        }
        return code;
    }

private:
    void read_exactly(void* into, std::size_t size) {
        auto* bytes = static_cast<char*>(into);
        while (size > 0) {
            DWORD got = 0;
            if (!::ReadFile(from_host_.get(), bytes, static_cast<DWORD>(size), &got, nullptr) || got == 0) {
                give_up("reading from the host failed");
            }
            bytes += got;
            size -= got;
        }
    }

    FileHandle to_host_, from_host_;
    tovenik::ProcessInformation process_;
};

void expect_hello(const std::string& answer) {
    if (answer.find(R"("ok":true)") == std::string::npos) {
        std::fprintf(stderr, "unexpected answer: %s\n", answer.c_str());
        std::exit(1);
    }
}

// The time of each message as the browser sees it: host processes answer 41 hello
// messages each, and the 40 after the first are timed (which leaves out starting, the
// first message and ending).
std::vector<double> message_times_ms(const std::wstring& executable) {
    std::vector<double> times;
    for (int run = 0; run < RUNS; ++run) {
        BlockingHost host(executable);
        expect_hello(host.request(HELLO));
        for (int i = 1; i < MESSAGES; ++i) {
            auto start = Clock::now();
            expect_hello(host.request(HELLO));
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        if (host.finish() != 0) give_up("the host failed");
    }
    return times;
}

// The fastest message and the median one: every message also writes the activity file
// through the disk, whose time varies far more than the rest on a busy machine.
struct Figures {
    double fastest = 0;
    double median = 0;
};

Figures figures(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return Figures{times.front(), times[times.size() / 2]};
}

// Mean round trip of the fastest batch in one host process; `before` runs untimed ahead of
// each message.
double best_round_trip_ms(BlockingHost& host, const std::function<void()>& before) {
    double best = 1e300;
    for (int batch = 0; batch < 7; ++batch) {
        double total = 0;
        int runs = 0;
        for (auto start = Clock::now(); Clock::now() - start < std::chrono::milliseconds(400); ++runs) {
            before();
            auto t0 = Clock::now();
            std::string answer = host.request(HELLO);
            total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            expect_hello(answer);
        }
        best = std::min(best, total / runs);
    }
    return best;
}

}  // namespace

int main() {
    std::vector<std::wstring> hosts{tovenik::testing::sibling_executable(L"tovenik-print-host.exe")};
    {
        int count = 0;
        LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
        for (int i = 1; arguments && i < count; ++i) hosts.emplace_back(arguments[i]);
        ::LocalFree(arguments);
    }
    tovenik::testing::IsolatedProfile profile;
    const auto folder = profile.state_folder();
    const std::uint64_t now = now_unix_ms();
    const HostLedger full = tovenik::testing::sample_ledger(LEDGER_MAX_RECORDS + 1, now, "Shipping Label Printer");
    const std::string full_text = encode_ledger(full);
    HostLedger trimmed = full;
    apply_retention(trimmed, now);
    const std::string trimmed_text = encode_ledger(trimmed);

    // Alternating the ledgers and the executables, so that all see the same machine.
    std::vector<std::vector<double>> empty(hosts.size()), settled(hosts.size());
    for (int round = 0; round < ROUNDS; ++round) {
        for (std::size_t h = 0; h < hosts.size(); ++h) {
            std::error_code ignored;
            std::filesystem::remove(folder / LEDGER_FILE, ignored);
            std::vector<double> times = message_times_ms(hosts[h]);
            empty[h].insert(empty[h].end(), times.begin(), times.end());
            if (!write_file_atomic(folder / LEDGER_FILE, trimmed_text)) return 1;
            times = message_times_ms(hosts[h]);
            settled[h].insert(settled[h].end(), times.begin(), times.end());
        }
    }
    for (std::size_t h = 0; h < hosts.size(); ++h) {
        const Figures without = figures(empty[h]), with = figures(settled[h]);
        std::printf("%ls\n  per hello message, median: empty ledger %.3f ms, 5000 records %.3f ms (%.2fx)\n"
                    "  per hello message, fastest: empty ledger %.3f ms, 5000 records %.3f ms (%.2fx)\n",
                    hosts[h].c_str(), without.median, with.median, with.median / without.median, without.fastest,
                    with.fastest, with.fastest / without.fastest);
    }
    std::printf("ledger of 5000 records: %.2f MB\n", trimmed_text.size() / 1e6);

    // The message after a submit: 5001 records, one trimmed and the ledger saved.
    for (const std::wstring& executable : hosts) {
        BlockingHost host(executable);
        double with_save =
            best_round_trip_ms(host, [&] { (void)write_file_atomic(folder / LEDGER_FILE, full_text); });
        if (host.finish() != 0) return 1;
        std::printf("%ls\n  hello round trip, 5001 records trimmed and saved: %.3f ms\n", executable.c_str(),
                    with_save);
    }
    return 0;
}
