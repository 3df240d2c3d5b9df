// The print host with a spooler whose EnumPrintersW never returns.
#include "host/host_main.hpp"
#include "support/fake_spooler.hpp"

int main() {
    static tovenik::testing::FakeSpooler spooler;
    spooler.enum_printers_hangs = true;
    tovenik::install_spooler(&spooler);
    return tovenik::host::host_main();
}
