// Any input read as a small record: a refused one is reported with its position, and an
// accepted one, written back out, reads again to the same values.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "common/text.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"

namespace {

using namespace tovenik;

// The record shape the reader is tested on: two required scalars, two optional members read into
// std::optional, and a required sequence of strings. The defaulted equality lets the round trip
// compare every member at once.
struct Sample {
    std::string name;
    std::uint64_t count = 0;
    std::optional<std::string> note;
    std::optional<std::uint64_t> limit;
    std::vector<std::string> tags;

    friend bool operator==(const Sample&, const Sample&) = default;
};

std::expected<Sample, json::ReadError> read_sample(std::string_view text) {
    using json::Reader;
    Sample sample;
    auto name = [&](Reader& r) { return r.read_string(sample.name); };
    auto count = [&](Reader& r) { return r.read_u64(sample.count); };
    auto note = [&](Reader& r) { return r.read_optional_string(sample.note); };
    auto limit = [&](Reader& r) { return r.read_optional_u64(sample.limit); };
    // Each element read appends a fresh string and fills it in place, so tags grows by one per
    // element, in document order.
    auto tag = [&](Reader& r) { return r.read_string(sample.tags.emplace_back()); };
    auto tags = [&](Reader& r) { return r.read_sequence("a sequence", tag); };
    // Every lambda writes into the one local sample, and the sample is returned only when the
    // whole document reads, so a partly filled sample never leaves on failure.
    auto read = json::read_document(text, [&](Reader& r) {
        return r.read_record("struct Sample", {
            json::required("name", name),
            json::required("count", count),
            json::optional("note", note),
            json::optional("limit", limit),
            json::required("tags", tags),
        });
    });
    if (!read) return std::unexpected(read.error());
    return sample;
}

// Writes the members in a fixed order, with null for an absent optional. Tags go through
// append_string while the other strings use quote, so text from both writers must read back.
std::string write_sample(const Sample& sample) {
    std::string out = "{\"name\":" + json::quote(sample.name) + ",\"count\":" + std::to_string(sample.count);
    out += ",\"note\":" + (sample.note ? json::quote(*sample.note) : std::string("null"));
    out += ",\"limit\":" + (sample.limit ? std::to_string(*sample.limit) : std::string("null"));
    out += ",\"tags\":[";
    for (std::size_t i = 0; i < sample.tags.size(); ++i) {
        if (i > 0) out += ',';
        json::append_string(out, sample.tags[i]);
    }
    return out + "]}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto sample = read_sample(text);
    if (!sample) {
        const json::ReadError& error = sample.error();
        const std::string suffix =
            " at line " + std::to_string(error.line) + " column " + std::to_string(error.column);
        const std::string shown = error.text();
        FUZZ_CHECK(!error.message.empty(), "an error has a message");
        FUZZ_CHECK(shown.size() > suffix.size() && shown.ends_with(suffix), "error text ends with its position");
        std::size_t line_feeds = 0;
        for (char c : text) line_feeds += c == '\n';
        FUZZ_CHECK(error.line >= 1 && error.line <= line_feeds + 1, "error line within the input");
        FUZZ_CHECK(error.column <= size, "error column within the input");
        return 0;
    }
    // Accepted strings must be valid UTF-8, whatever the raw input bytes were.
    FUZZ_CHECK(tovenik::is_valid_utf8(sample->name), "name is valid UTF-8");
    if (sample->note) FUZZ_CHECK(tovenik::is_valid_utf8(*sample->note), "note is valid UTF-8");
    for (const auto& tag : sample->tags) FUZZ_CHECK(tovenik::is_valid_utf8(tag), "tag is valid UTF-8");

    // Reading the written text must give equal values, which holds the reader's unescaping to the
    // writers' escaping.
    const std::string written = write_sample(*sample);
    auto again = read_sample(written);
    FUZZ_CHECK(again.has_value(), "a written record reads again");
    FUZZ_CHECK(*again == *sample, "a written record reads to the same values");
    return 0;
}
