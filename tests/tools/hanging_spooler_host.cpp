// The print host with a spooler whose EnumPrintersW never returns.
#include "host/host_main.hpp"
#include "support/fake_spooler.hpp"

int main() {
    static tovenik::testing::FakeSpooler spooler;
    spooler.hang = true;
    tovenik::install_spooler(&spooler);
    return tovenik::host::host_main();
}
