/*
 * Exits 0 when the bridge entry succeeds; otherwise prints its error and exits 1.
 */
#include "bridge/bridge_main.hpp"

int main() {
    auto outcome = tovenik::bridge::bridge_main();
    if (outcome) return 0;
    tovenik::bridge::write_standard_error("Error: " + outcome.error().description + "\n");
    return 1;
}
