/*
 * Checks Wine's registry copy of the printer queues and waits for it to agree with CUPS, and lists
 * CUPS queue names through the Unix shell. wine_lists_queue only tests whether the queue's key
 * under the Print\Printers branch opens. wait_until_wine_lists polls that test, running a probe
 * between checks. cups_queues_containing filters `lpstat -e` output.
 */
#include "support/wine_queues.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/handles.hpp"
#include "common/text.hpp"
#include "support/host_process.hpp"
#include "support/unix_shell.hpp"

namespace tovenik::testing {

using namespace std::chrono_literals;

bool wine_lists_queue(const std::string& name) {
    const std::wstring path = L"System\\CurrentControlSet\\Control\\Print\\Printers\\" + tovenik::utf8_to_wide(name);
    RegistryKey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

void wait_until_wine_lists(const std::string& name, bool listed) {
    for (auto deadline = std::chrono::steady_clock::now() + 120s; wine_lists_queue(name) != listed;) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("Wine's copy of the CUPS queues never caught up");
        }
        // Each probe run is a fresh process that loads the spooler, giving Wine a chance to recopy
        // the queues; it is waited for before the next check.
        HostProcess probe(L"spooler_probe.exe");
        probe.wait();
        std::this_thread::sleep_for(250ms);
    }
}

std::vector<std::string> cups_queues_containing(const std::string& part) {
    UnixResult listed = run_unix_shell("lpstat -e");
    if (listed.exit_code != 0) throw std::runtime_error("lpstat -e: " + listed.output);
    std::vector<std::string> names;
    std::istringstream lines(listed.output);
    // `lpstat -e` prints one queue name per line; a name is kept on a plain substring match, so
    // "bel" keeps "Label queue".
    for (std::string name; std::getline(lines, name);) {
        if (name.find(part) != std::string::npos) names.push_back(name);
    }
    // Sorting std::string compares bytes, so "Z" sorts before "a".
    std::ranges::sort(names);
    return names;
}

}  // namespace tovenik::testing
