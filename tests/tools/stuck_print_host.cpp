// The print host with GDI printing that never returns from StartPage: the document has
// been started, so the attempt is on disk in DISPATCHING while the host hangs.
#include "host/host_main.hpp"
#include "support/fake_gdi.hpp"

int main() {
    static tovenik::testing::FakeGdi gdi;
    gdi.hang_call = "StartPage";
    tovenik::host::install_gdi(&gdi);
    return tovenik::host::host_main();
}
