// End-to-end cost of one message through the real host executable, with an empty ledger
// and with a full one. Run by hand under Wine (not by the tests); prints one line per
// figure. Uses an isolated profile, like the tests.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "host/ledger.hpp"
#include "host/state.hpp"
#include "support/host_process.hpp"
#include "support/ledger_samples.hpp"
#include "support/state_folder.hpp"

using namespace tovenik::host;
using tovenik::testing::HostProcess;
using Clock = std::chrono::steady_clock;

namespace {

const std::string HELLO = R"({"protocol":1,"request_id":"bench","type":"hello"})";

// Mean round trip of the fastest batch; `before` runs untimed ahead of each message.
double best_round_trip_ms(HostProcess& host, const std::function<void()>& before = [] {}) {
    double best = 1e300;
    for (int batch = 0; batch < 7; ++batch) {
        double total = 0;
        int runs = 0;
        for (auto start = Clock::now(); Clock::now() - start < std::chrono::milliseconds(400); ++runs) {
            before();
            auto t0 = Clock::now();
            auto answer = host.request(HELLO);
            total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (!answer || answer->find(R"("ok":true)") == std::string::npos) {
                std::fprintf(stderr, "unexpected answer: %s\n", answer.value_or("none").c_str());
                std::exit(1);
            }
        }
        best = std::min(best, total / runs);
    }
    return best;
}

}  // namespace

int main() {
    tovenik::testing::IsolatedProfile profile;
    HostProcess host;
    const auto folder = profile.state_folder();

    double empty = best_round_trip_ms(host);

    std::uint64_t now = now_unix_ms();
    HostLedger full = tovenik::testing::sample_ledger(5001, now, "Shipping Label Printer");
    std::string full_text = encode_ledger(full);
    HostLedger trimmed = full;
    apply_retention(trimmed, now);
    if (!save_ledger(folder, trimmed)) return 1;
    double settled = best_round_trip_ms(host);
    double with_save = best_round_trip_ms(host, [&] { (void)write_file_atomic(folder / LEDGER_FILE, full_text); });

    std::printf("hello round trip through the host: empty ledger %.3f ms, 5000 records %.3f ms (%.2fx), "
                "5001 records trimmed and saved %.3f ms (%.2fx); ledger %.2f MB\n",
                empty, settled, settled / empty, with_save, with_save / empty, full_text.size() / 1e6);
    host.close_input();
    return host.wait() == 0u ? 0 : 1;
}
