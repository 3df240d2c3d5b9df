#include "support/wine_queues.hpp"

#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "common/handles.hpp"
#include "common/text.hpp"
#include "support/host_process.hpp"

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
        HostProcess probe(L"spooler_probe.exe");
        probe.wait();
        std::this_thread::sleep_for(250ms);
    }
}

}  // namespace tovenik::testing
