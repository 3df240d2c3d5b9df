/*
 * Program entry; the exit status is whatever host_main returns.
 */
#include "host/host_main.hpp"

int main() { return tovenik::host::host_main(); }
