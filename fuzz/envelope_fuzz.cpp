// Any bytes as a request body: never a crash, and an accepted envelope hands over UTF-8
// texts and a payload that is one well-formed value inside the body. Written out again as
// JSON, it reads back to the same members.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "check.hpp"
#include "common/text.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "host/envelope.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovenik;
    // A body the reader rejects ends the run at once; only an accepted envelope has members whose
    // properties can be checked.
    auto request = host::parse_request(std::span<const std::uint8_t>(data, size));
    if (!request) return 0;
    FUZZ_CHECK(tovenik::is_valid_utf8(request->request_id), "request_id is valid UTF-8");
    FUZZ_CHECK(tovenik::is_valid_utf8(request->type), "type is valid UTF-8");

    const std::string_view payload = request->payload;
    FUZZ_CHECK(!payload.empty(), "payload is never empty");
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(fuzz::lies_within(payload, body) || payload == "null", "payload points into the body");
    // Reading the slice as a whole document, with a callback that only skips one value, checks
    // that the payload stands alone as JSON without looking at its contents.
    auto whole = json::read_document(payload, [](json::Reader& r) { return r.skip_value(); });
    FUZZ_CHECK(whole.has_value(), "payload is one well-formed value");
    // front() and back() are reached only with a non-empty payload, because the emptiness check
    // above aborts first.
    const char first = payload.front();
    const char last = payload.back();
    FUZZ_CHECK(first != ' ' && first != '\t' && first != '\n' && first != '\r', "payload has no leading white space");
    FUZZ_CHECK(last != ' ' && last != '\t' && last != '\n' && last != '\r', "payload has no trailing white space");

    // The envelope is rebuilt from its parsed members: the two texts are re-quoted with
    // json::quote, and the payload is copied byte for byte. The round trip therefore tests quoting
    // of whatever UTF-8 the reader handed over.
    const std::string written = "{\"protocol\":" + std::to_string(request->protocol) +
                                ",\"request_id\":" + json::quote(request->request_id) +
                                ",\"type\":" + json::quote(request->type) + ",\"payload\":" + std::string(payload) + "}";
    auto again = host::parse_request(std::span(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()));
    FUZZ_CHECK(again.has_value(), "a written envelope reads again");
    // again is dereferenced only after the check above has confirmed it holds a value.
    FUZZ_CHECK(again->protocol == request->protocol && again->request_id == request->request_id &&
                   again->type == request->type && again->payload == payload,
               "a written envelope reads back the same members");
    return 0;
}
