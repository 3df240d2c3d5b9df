// The print host with a spooler that lists fixed queues in fixed states.
#include "host/host_main.hpp"
#include "support/fake_spooler.hpp"

int main() {
    static tovenik::testing::FakeSpooler spooler;
    spooler.queues = {
        {.name = L"labels", .status = 0x400},
        {.name = L"Office", .status = 0x80},
        {.name = L"gone", .opens = false},
    };
    spooler.default_printer = L"labels";
    tovenik::install_spooler(&spooler);
    return tovenik::host::host_main();
}
