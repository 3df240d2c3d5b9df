// Any bytes as the status worker's output: a refusal names its line and column; an
// accepted snapshot, written again, reads back to the same snapshot and the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/snapshot.hpp"
#include "check.hpp"

namespace {

class StringOutput : public tovenik::bridge::ByteOutput {
public:
    std::expected<void, std::string> write(std::string_view bytes) override {
        text.append(bytes);
        return {};
    }
    std::string text;
};

std::string written(const tovenik::bridge::Snapshot& snapshot) {
    StringOutput out;
    auto result = tovenik::bridge::write_snapshot(out, snapshot);
    FUZZ_CHECK(result.has_value(), "a snapshot read from text can be written");
    return out.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovenik::bridge;
    auto snapshot = read_snapshot(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!snapshot) {
        FUZZ_CHECK(fuzz::ends_with_position(snapshot.error()), "a refusal names its line and column");
        return 0;
    }
    const std::string first = written(*snapshot);
    auto again = read_snapshot(first);
    FUZZ_CHECK(again.has_value(), "a written snapshot reads again");
    FUZZ_CHECK(*again == *snapshot, "a written snapshot reads to the same snapshot");
    FUZZ_CHECK(written(*again) == first, "write, read, write gives the same bytes");
    return 0;
}
