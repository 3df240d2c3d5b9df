#pragma once
// Wine keeps its own copy of the CUPS queues in the registry. It copies them afresh when a
// process first uses the spooler while no other process of the prefix has it loaded; tests
// that add or remove a queue wait here until the copy has caught up.

#include <string>
#include <vector>

namespace tovenik::testing {

// Whether Wine's copy lists the queue.
bool wine_lists_queue(const std::string& name);

// Starts a short-lived program that uses the spooler (spooler_probe.exe, beside the tests)
// until Wine's copy lists the queue, or no longer does; throws after two minutes.
void wait_until_wine_lists(const std::string& name, bool listed);

// The names of the CUPS scheduler's queues that contain `part`, as CUPS spells them, in
// byte order: what the spooler must list of them, whatever else the machine has.
std::vector<std::string> cups_queues_containing(const std::string& part);

}  // namespace tovenik::testing
