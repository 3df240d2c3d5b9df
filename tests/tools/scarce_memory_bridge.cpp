// The status bridge where memory runs out: no single allocation above 64 MiB succeeds, so a
// state file that never ends (a link to /dev/zero) exhausts it in a fraction of a second.
//
//   scarce_memory_bridge.exe --tovenik-status-snapshot-worker
#include "bridge/bridge_main.hpp"
#include "support/allocation_limit.hpp"

int main() {
    tovenik::testing::largest_allocation = std::size_t{64} << 20;
    return tovenik::bridge::bridge_main() ? 0 : 1;
}
