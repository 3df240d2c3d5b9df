// What hostile frames cost the real host executable: the time to answer a frame holding one
// long number, and the peak working set of a fresh host process that answers one 8 MiB
// frame. Run by hand under Wine; prints one line per figure. Uses an isolated profile, like
// the tests.
//
//   hostile_input_bench.exe                 all figures
//   hostile_input_bench.exe digits N...     the long-number times only, for N digits each
//   hostile_input_bench.exe memory          the peak working sets only
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/handles.hpp"
#include "common/os_error.hpp"
#include "host/transport.hpp"
#include "support/host_process.hpp"
#include "support/state_folder.hpp"

namespace {

using tovenik::testing::HostProcess;
using Clock = std::chrono::steady_clock;

constexpr std::size_t FRAME_BYTES = tovenik::host::MAX_REQUEST_BYTES;
const std::string HELLO = R"({"protocol":1,"request_id":"a","type":"hello"})";

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The envelope of a hello whose member `name` holds `value`.
std::string hello_with(std::string_view name, std::string_view value) {
    return R"({"protocol":1,"request_id":"a","type":"hello",")" + std::string(name) + "\":" + std::string(value) + "}";
}

// A hello whose `name` member is an array of `element`s, padded with white space to exactly
// one full frame.
std::string full_frame_of(std::string_view name, std::string_view element) {
    const std::string head = R"({"protocol":1,"request_id":"a","type":"hello",")" + std::string(name) + "\":[";
    std::string body = head;
    body.reserve(FRAME_BYTES);
    while (body.size() + element.size() + 1 + 2 <= FRAME_BYTES) {
        if (body.size() > head.size()) body += ',';
        body += element;
    }
    body += "]}";
    body.append(FRAME_BYTES - body.size(), ' ');
    return body;
}

std::string digits(std::size_t count) {
    std::string text(count, '7');
    text.front() = '1';
    return text;
}

// A number of `count` significant digits that still lies within the range of a double.
std::string fraction(std::size_t count) { return "0." + digits(count); }

// Sends one body and waits (up to an hour) for its answer, which must hold `expect`;
// returns the seconds it took.
double answer_seconds(HostProcess& host, const std::string& body, std::string_view expect,
                      std::string* answer_out = nullptr) {
    auto start = Clock::now();
    auto answer = host.request(body, std::chrono::hours(1));
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (answer && answer_out) *answer_out = *answer;
    if (!answer || answer->find(expect) == std::string::npos) {
        std::fprintf(stderr, "unexpected answer: %.200s\n", answer.value_or("none").c_str());
        std::exit(1);
    }
    return seconds;
}

void long_numbers(const std::vector<std::size_t>& counts) {
    HostProcess host;
    answer_seconds(host, HELLO, R"("ok":true)");  // the process is up
    for (std::size_t count : counts) {
        double skipped = answer_seconds(host, hello_with("x", fraction(count)), R"("ok":true)");
        std::string array = fraction(count);
        array.insert(array.begin(), '[');
        array += ']';
        double in_payload = answer_seconds(host, hello_with("payload", array), R"("ok":true)");
        std::printf("number 0.D of %zu digits: skipped member answered in %.3f s, in payload %.3f s\n", count, skipped,
                    in_payload);
    }
}

// Peak working set of a fresh host that answered one hello and then `body`.
void peak_for(const char* name, const std::string& body, std::string_view expect) {
    HostProcess host;
    answer_seconds(host, HELLO, R"("ok":true)");
    tovenik::KernelHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, host.pid()));
    PROCESS_MEMORY_COUNTERS before{};
    if (!process || !::GetProcessMemoryInfo(process.get(), &before, sizeof before)) {
        std::fprintf(stderr, "cannot read the host's memory counters: %s\n", tovenik::OsError::last().description().c_str());
        std::exit(1);
    }
    std::string answer;
    double seconds = answer_seconds(host, body, expect, &answer);
    PROCESS_MEMORY_COUNTERS after{};
    ::GetProcessMemoryInfo(process.get(), &after, sizeof after);
    const bool ok = answer.find(R"("ok":true)") != std::string::npos;
    const std::size_t grown = after.PeakWorkingSetSize - before.PeakWorkingSetSize;
    std::printf("%s (%.2f MiB body): answered %s in %.3f s; peak working set %.1f MiB (%.1f MiB after a hello, "
                "grew by %.1f MiB = %.2fx the body)\n",
                name, mib(body.size()), ok ? "ok" : "with an error", seconds, mib(after.PeakWorkingSetSize),
                mib(before.PeakWorkingSetSize), mib(grown), static_cast<double>(grown) / static_cast<double>(body.size()));
}

void memory() {
    peak_for("nested [[{}],...] in payload", full_frame_of("payload", "[{}]"), R"("ok":true)");
    peak_for("numbers 1e400 in payload", full_frame_of("payload", "1e400"), "");
    peak_for("strings in payload", full_frame_of("payload", R"("abcdefghij\n")"), R"("ok":true)");
    const std::string id_head = R"({"protocol":1,"type":"hello","request_id":")";
    std::string id = id_head + std::string(FRAME_BYTES - id_head.size() - 2, 'a') + "\"}";
    peak_for("request_id of 8 MiB, echoed", id, "request_id contains unsupported characters.");
    std::string label = R"({"protocol":1,"request_id":"s","type":"submit","payload":{"intent_id":"i",)"
                        R"("printer":"p","title":"t","dpi":203,"payload":{"format":"png","width_px":16,)"
                        R"("height_px":16,"base64":")" + std::string(6'990'520, 'A') + "\"}}}";
    label.append(FRAME_BYTES - label.size(), ' ');
    peak_for("submit of the longest Base64 text (decodes to 5 MB)", label, "The PNG label exceeds the helper limit.");
    // Last: a host that converts numbers takes most of an hour over this one.
    const std::string head = R"({"protocol":1,"request_id":"a","type":"hello","x":)";
    std::string number = head + fraction(FRAME_BYTES - head.size() - 3) + "}";
    peak_for("one number of 8 MiB digits in a skipped member", number, R"("ok":true)");
}

}  // namespace

int main(int argc, char** argv) {
    tovenik::testing::IsolatedProfile profile;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "digits") {
        std::vector<std::size_t> counts;
        for (int i = 2; i < argc; ++i) counts.push_back(std::strtoull(argv[i], nullptr, 10));
        long_numbers(counts);
    } else if (mode == "memory") {
        memory();
    } else {
        long_numbers({100'000, 1'000'000});
        memory();
    }
    return 0;
}
