// How soon a host that waits for the ledger lock gets it after the holder lets it go: the
// pace of its retries seen from outside. A lock holder (lock_holder.exe) keeps the lock for
// 300 ms while the host's hello waits; the gap is from the holder's release to the host's
// stamp of the activity file, both on the wall clock in milliseconds. Run by hand under
// Wine; prints one line per figure. Uses an isolated profile, like the tests.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/state_folder.hpp"
#include "host/state.hpp"
#include "support/host_process.hpp"
#include "support/state_folder.hpp"

using namespace tovenik;
using namespace tovenik::host;
using tovenik::testing::HostProcess;

namespace {

const std::string HELLO = R"({"protocol":1,"request_id":"bench","type":"hello"})";

std::uint64_t number_after(const std::string& text, const std::string& word) {
    auto at = text.find(word);
    if (at == std::string::npos) {
        std::fprintf(stderr, "no '%s' in: %s\n", word.c_str(), text.c_str());
        std::exit(1);
    }
    return std::stoull(text.substr(at + word.size()));
}

}  // namespace

int main() {
    constexpr int RUNS = 20;
    tovenik::testing::IsolatedProfile profile;
    HostProcess host;
    if (!host.request(HELLO)) return 1;  // the state folder exists from here on

    std::vector<std::uint64_t> gaps;
    for (int run = 0; run < RUNS; ++run) {
        HostProcess holder(L"lock_holder.exe");
        holder.send("300");
        if (holder.read_frame() != "locked") return 1;
        auto answer = host.request(HELLO);
        if (!answer || answer->find(R"("ok":true)") == std::string::npos) {
            std::fprintf(stderr, "unexpected answer: %s\n", answer.value_or("none").c_str());
            return 1;
        }
        auto released = holder.read_frame();
        auto status = tovenik::testing::read_file(profile.state_folder() / BRIDGE_STATUS_FILE);
        if (!released || !status) return 1;
        std::uint64_t released_ms = number_after(*released, "released ");
        std::uint64_t stamped_ms = number_after(*status, "\"last_contact_ms\": ");
        gaps.push_back(stamped_ms >= released_ms ? stamped_ms - released_ms : 0);
    }
    std::sort(gaps.begin(), gaps.end());
    std::printf("lock handover over %d runs (release to the waiting host's stamp): median %llu ms, max %llu ms\n", RUNS,
                static_cast<unsigned long long>(gaps[gaps.size() / 2]),
                static_cast<unsigned long long>(gaps.back()));
    return 0;
}
