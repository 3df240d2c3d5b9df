#pragma once

namespace tovenik::host {

// The program entry: runs the request loop and returns the process exit code.
int host_main();

}  // namespace tovenik::host
