// Ledger costs: the strict reader against a plain DOM parse of the same bytes, and the
// per-message state steps (lock, load, prepare, activity file) with an empty ledger
// against a full one, whose file holds the bytes of the last reading or new ones. Run by
// hand under Wine; prints one line per figure.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/files.hpp"
#include "common/host_ledger.hpp"
#include "common/json_reader.hpp"
#include "common/state_folder.hpp"
#include "host/ledger.hpp"
#include "host/ledger_rules.hpp"
#include "host/state.hpp"

namespace {

using namespace tovenik;
using namespace tovenik::host;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Records shaped like the host's own: a UUID-like key, a digest, a queue name, times.
HostLedger full_ledger(std::size_t count, std::uint64_t now) {
    HostLedger ledger{1, now, {}};
    for (std::size_t i = 0; i < count; ++i) {
        char key[64];
        std::snprintf(key, sizeof key, "%08zx-4b1d-4c2e-9f3a-%012zx", i * 2654435761u % 0xFFFFFFFFu, i);
        std::string sha;
        for (int d = 0; d < 8; ++d) {
            char part[9];
            std::snprintf(part, sizeof part, "%08zx", (i + 1) * (d + 7) * 0x9E3779B1u % 0xFFFFFFFFu);
            sha += part;
        }
        JobRecord record{key, sha, i % 10 == 0 ? "FAILED" : "COMPLETED", "Shipping Label Printer " + std::to_string(i % 4),
                         std::to_string(100 + i), now - 1000 - i, now - 500 - i, "", ""};
        if (i % 10 == 0) {
            record.error_code = "SUBMISSION_REJECTED";
            record.error_message = "Windows rejected the print job: The printer is out of paper. (os error 28)";
            record.os_job_id.clear();
        }
        ledger.jobs.emplace(key, std::move(record));
    }
    return ledger;
}

// Time per call: the mean of the fastest of several batches, so that other work on the
// machine disturbs the figure as little as possible.
double best_ms(const std::function<void()>& call, int batches = 7,
               std::chrono::milliseconds batch = std::chrono::milliseconds(250)) {
    call();  // warm caches and the file system
    double best = 1e300;
    for (int b = 0; b < batches; ++b) {
        int runs = 0;
        auto start = Clock::now();
        do {
            call();
            ++runs;
        } while (Clock::now() - start < batch);
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs);
    }
    return best;
}

// The state steps of one message as the host runs them, minus locating the folder.
void state_steps(const fs::path& folder) {
    auto lock = lock_state(folder);
    if (!lock) std::abort();
    auto ledger = prepare_ledger(folder);
    if (!ledger) std::abort();
    write_bridge_status(folder);
}

}  // namespace

int main() {
    const std::uint64_t now = now_unix_ms();
    HostLedger ledger = full_ledger(5001, now);
    const std::string text = encode_ledger(ledger);
    const double mb = static_cast<double>(text.size()) / 1e6;
    std::printf("ledger: %zu records, %.2f MB\n", ledger.jobs.size(), mb);

    volatile std::size_t sink = 0;
    // Alternating batches, so both readers see the same machine.
    double strict = 1e300, dom = 1e300;
    for (int b = 0; b < 7; ++b) {
        strict = std::min(strict, best_ms([&] { sink = sink + parse_ledger(text).value().jobs.size(); }, 1));
        dom = std::min(dom, best_ms([&] { sink = sink + nlohmann::json::parse(text)["jobs"].size(); }, 1));
    }
    std::printf("reader: strict %.2f ms (%.0f MB/s), plain DOM parse %.2f ms (%.0f MB/s), strict/DOM time %.2f\n",
                strict, mb / strict * 1e3, dom, mb / dom * 1e3, strict / dom);
    // What a message whose file holds the bytes of the last reading builds instead.
    const HostLedger read = parse_ledger(text).value();
    double share = best_ms([&] { sink = sink + read.jobs.share().size(); });
    std::printf("sharing the records of the last reading: %.3f ms\n", share);
    double encode = best_ms([&] { sink = sink + encode_ledger(ledger).size(); });
    std::printf("writer: encode %.2f ms (%.0f MB/s)\n", encode, mb / encode * 1e3);
    // The floor of any strict reading: every byte checked, nothing kept.
    double scan = best_ms([&] {
        if (!tovenik::json::read_document(text, [](tovenik::json::Reader& r) { return r.skip_value(); })) std::abort();
    });
    std::printf("scan alone: %.2f ms (%.0f MB/s)\n", scan, mb / scan * 1e3);

    wchar_t temp[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    fs::path folder = fs::path(std::wstring(temp, n)) / (L"tovenik-ledger-bench-" + std::to_wstring(::GetCurrentProcessId()));
    fs::create_directories(folder);

    double empty = best_ms([&] { state_steps(folder); });

    if (!write_file_atomic(folder / LEDGER_FILE, text)) return 1;
    std::string buffer;
    double reading = best_ms([&] {
        if (!tovenik::read_whole_file(folder / LEDGER_FILE, buffer)) std::abort();
        sink = sink + buffer.size();
    });
    std::printf("reading the file into a used buffer: %.3f ms\n", reading);

    // Mean time of the state steps, the fastest of several batches, with `before` run
    // untimed ahead of each.
    auto timed_steps = [&](const std::function<void()>& before) {
        double best = 1e300;
        for (int b = 0; b < 7; ++b) {
            double total = 0;
            int runs = 0;
            for (auto start = Clock::now(); Clock::now() - start < std::chrono::milliseconds(400); ++runs) {
                before();
                auto t0 = Clock::now();
                state_steps(folder);
                total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            }
            best = std::min(best, total / runs);
        }
        return best;
    };

    // 5000 records: what every message after a trim reads; nothing to save. Mostly the
    // file holds the bytes of the last reading; after any save it holds new ones.
    HostLedger trimmed = ledger;
    apply_retention(trimmed, now);
    const std::string trimmed_texts[2] = {encode_ledger(trimmed), [&] {
                                              HostLedger other = trimmed;
                                              other.updated_at_ms += 1;
                                              return encode_ledger(other);
                                          }()};
    if (!write_file_atomic(folder / LEDGER_FILE, trimmed_texts[0])) return 1;
    double unchanged = timed_steps([] {});
    int next = 1;
    double changed = timed_steps([&] {
        if (!write_file_atomic(folder / LEDGER_FILE, trimmed_texts[next])) std::abort();
        next = 1 - next;
    });
    // 5001 records: the message after a submit trims one and saves.
    double with_save = timed_steps([&] {
        if (!save_ledger(folder, ledger)) std::abort();
    });

    std::printf("state steps per message: empty ledger %.3f ms; 5000 records %.3f ms (%.2fx) as last read, "
                "%.3f ms (%.2fx) changed since; 5001 records trimmed and saved %.3f ms (%.2fx)\n",
                empty, unchanged, unchanged / empty, changed, changed / empty, with_save, with_save / empty);

    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return sink == 0;
}
