// The status bridge with a spooler whose answer ends in a queue name without its
// terminating 0, listed between two good queues.
//
//   odd_queues_bridge.exe --tovenik-status-snapshot-worker
#include "bridge/bridge_main.hpp"
#include "support/fake_spooler.hpp"

int main() {
    using tovenik::testing::FakeQueue;
    static tovenik::testing::FakeSpooler spooler;
    spooler.queues = {
        {.name = L"zeta", .status = 0x80},
        {.name = L"cut", .placement = FakeQueue::Name::unterminated_at_buffer_end},
        {.name = L"alpha"},
    };
    tovenik::install_spooler(&spooler);
    return tovenik::bridge::bridge_main() ? 0 : 1;
}
