// Any bytes as ledger.json: a refusal names its line and column; an accepted ledger,
// encoded, reads again to the same ledger and encodes to the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "common/host_ledger.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovenik;
    auto ledger = read_host_ledger(std::string(reinterpret_cast<const char*>(data), size));
    if (!ledger) {
        FUZZ_CHECK(!ledger.error().message.empty(), "an error has a message");
        FUZZ_CHECK(fuzz::ends_with_position(ledger.error().text()), "a refusal names its line and column");
        return 0;
    }
    const std::string first = encode_ledger(*ledger);
    auto again = read_host_ledger(first);
    FUZZ_CHECK(again.has_value(), "an encoded ledger reads again");
    FUZZ_CHECK(*again == *ledger, "an encoded ledger reads to the same records");
    const std::string second = encode_ledger(*again);
    FUZZ_CHECK(second == first, "encode, read, encode gives the same bytes");
    return 0;
}
