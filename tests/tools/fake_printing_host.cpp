// The print host with GDI printing that always succeeds (every document becomes job 42) and
// a spooler that reports job 42 of "Label queue" as printing: submits and get_job answer
// without any real queue.
#include "host/host_main.hpp"
#include "support/fake_gdi.hpp"
#include "support/fake_spooler.hpp"

int main() {
    static tovenik::testing::FakeGdi gdi;
    static tovenik::testing::FakeSpooler spooler;
    spooler.queues = {{.name = L"Label queue", .jobs = {{static_cast<DWORD>(gdi.job), JOB_STATUS_PRINTING}}}};
    tovenik::host::install_gdi(&gdi);
    tovenik::install_spooler(&spooler);
    return tovenik::host::host_main();
}
