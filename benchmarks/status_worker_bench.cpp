// One status worker run end to end (process start to exit), from a complete installation
// with five print queues, with a full ledger (5001 records) against none, and the ledger
// reading alone inside the worker's code. Run by hand under Wine (needs the CUPS scheduler,
// scripts/cups-setup); prints one line per figure.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bridge/collection.hpp"
#include "bridge/snapshot.hpp"
#include "common/clock.hpp"
#include "common/state_folder.hpp"
#include "support/host_process.hpp"
#include "support/install_fixture.hpp"
#include "support/ledger_samples.hpp"
#include "support/state_folder.hpp"
#include "support/unix_shell.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace tovenik::testing;

constexpr int QUEUES = 5;
constexpr int RUNS = 15;

std::string queue_name(int i) { return "bench-tovenik-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(i); }

// Start to exit of one worker; the queue count it reported, through `queues`.
double worker_ms(const Installation& installation, std::size_t& queues) {
    auto start = Clock::now();
    HostProcess worker(installation.bridge_path().wstring(), {.arguments = L"--tovenik-status-snapshot-worker"});
    auto code = worker.wait(std::chrono::seconds(30));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    auto snapshot = tovenik::bridge::read_snapshot(worker.unread_output());
    if (code != 0u || !snapshot) {
        std::fprintf(stderr, "worker failed\n");
        std::exit(1);
    }
    queues = snapshot->queues.size();
    return ms;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}  // namespace

int main() {
    for (int i = 0; i < QUEUES; ++i) {
        UnixResult made = run_unix_shell("lpadmin -p '" + queue_name(i) +
                                         "' -E -v file:///dev/null -m drv:///sample.drv/generic.ppd 2>/dev/null");
        if (made.exit_code != 0) {
            std::fprintf(stderr, "cannot create a CUPS queue: %s\n", made.output.c_str());
            return 1;
        }
    }

    {
        IsolatedProfile profile;
        Installation installation(manifest_text(), sibling_executable(L"tovenik-print-bridge.exe"));
        BrowserRegistrations registrations;
        registrations.set_all(installation.manifest_path().wstring());
        fs::create_directories(profile.state_folder());
        const fs::path ledger_file = profile.state_folder() / tovenik::LEDGER_FILE;
        const std::string full = tovenik::encode_ledger(sample_ledger(5001, tovenik::now_unix_ms(), "Shipping Label Printer"));

        // Alternating runs, so that both see the same machine.
        std::vector<double> empty, with_ledger;
        std::size_t queues = 0;
        worker_ms(installation, queues);  // warm the file cache and the spooler
        for (int run = 0; run < RUNS; ++run) {
            fs::remove(ledger_file);
            empty.push_back(worker_ms(installation, queues));
            write_file(ledger_file, full);
            with_ledger.push_back(worker_ms(installation, queues));
        }
        std::printf("worker start to exit, %zu queues listed: no ledger median %.1f ms (best %.1f), "
                    "5001-record ledger (%.2f MB) median %.1f ms (best %.1f), ratio of medians %.3f\n",
                    queues, median(empty), *std::ranges::min_element(empty), full.size() / 1e6, median(with_ledger),
                    *std::ranges::min_element(with_ledger), median(with_ledger) / median(empty));

        // The worker's own ledger step, in this process: read, parse, sort, keep eight.
        std::vector<double> reads;
        for (int run = 0; run < 30; ++run) {
            auto start = Clock::now();
            auto recent = tovenik::bridge::read_recent_jobs(profile.state_folder());
            reads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (recent.jobs.size() != 8 || recent.warning) return 1;
        }
        std::printf("read_recent_jobs of the 5001-record ledger: median %.2f ms (best %.2f)\n", median(reads),
                    *std::ranges::min_element(reads));
    }

    for (int i = 0; i < QUEUES; ++i) run_unix_shell("lpadmin -x '" + queue_name(i) + "'");
    return 0;
}
