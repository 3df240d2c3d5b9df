// The print host with a spooler whose GetJobW never returns, for the queue "Label queue".
#include "host/host_main.hpp"
#include "support/fake_spooler.hpp"

int main() {
    static tovenik::testing::FakeSpooler spooler;
    spooler.queues = {{.name = L"Label queue"}};
    spooler.get_job_hangs = true;
    tovenik::install_spooler(&spooler);
    return tovenik::host::host_main();
}
