#include "host/host_main.hpp"

#include <windows.h>

#include <string>

#include "host/message_cycle.hpp"

namespace tovenik::host {

int host_main() {
    auto outcome = run_host_loop();
    if (outcome) return 0;
    // Only the code: the message may carry system text the browser's log need not hold.
    std::string line = "tovenik-print-host: " + std::string(outcome.error().code) + "\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return 1;
}

}  // namespace tovenik::host
