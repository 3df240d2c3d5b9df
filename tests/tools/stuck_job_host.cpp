// The print host with a spooler whose GetJobW never returns, for the queue "Label queue".
#include "host/host_main.hpp"
#include "support/job_spooler.hpp"

int main() {
    static tovenik::testing::JobSpooler spooler;
    spooler.hang = true;
    tovenik::install_spooler(&spooler);
    return tovenik::host::host_main();
}
