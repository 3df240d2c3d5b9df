// Takes the ledger lock of the current user's state folder the way the host does and holds
// it. Reads one frame: the hold time in milliseconds, or 0 to hold until the input ends.
// Answers the frames "locked" once it holds the lock, then "released <unix ms>" read just
// after the lock went.
#include <windows.h>

#include <string>

#include "common/clock.hpp"
#include "host/state.hpp"
#include "host/transport.hpp"

using namespace tovenik;
using namespace tovenik::host;

int main() {
    NativeInput input(::GetStdHandle(STD_INPUT_HANDLE));
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    auto frame = read_native_message(input);
    if (!frame || !*frame) return 2;
    unsigned long hold_ms = std::stoul(std::string((*frame)->begin(), (*frame)->end()));

    auto folder = state_folder_path();
    if (!folder) return 3;
    std::uint64_t released_ms = 0;
    {
        auto lock = lock_state(*folder);
        if (!lock) {
            (void)write_native_response(output, "failed " + lock.error().message);
            return 4;
        }
        (void)write_native_response(output, "locked");
        if (hold_ms > 0) {
            ::Sleep(hold_ms);
        } else {
            while (auto next = read_native_message(input)) {
                if (!*next) break;
            }
        }
    }
    released_ms = now_unix_ms();
    (void)write_native_response(output, "released " + std::to_string(released_ms));
    return 0;
}
