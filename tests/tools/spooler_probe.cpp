// Uses the spooler once and ends. Wine copies the CUPS queues into its own list when a
// process first uses the spooler while no other process of the prefix has it loaded; tests
// start this to bring that list up to date.
#include <windows.h>
#include <winspool.h>

int main() {
    DWORD needed = 0, returned = 0;
    ::EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &returned);
    return 0;
}
