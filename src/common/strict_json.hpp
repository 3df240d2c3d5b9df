#pragma once
// Strict JSON reading on top of nlohmann's SAX parser.
//
// The readers of this project refuse what nlohmann lets through on its own: a leading
// UTF-8 byte-order mark, nesting deeper than MAX_JSON_DEPTH, and (through number policy
// in each handler) anything but unsigned integers where integers are required. nlohmann
// already refuses invalid UTF-8, unpaired surrogate escapes, unescaped control characters
// and anything but white space after the value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovenik {

// The outermost value counts as the first level.
inline constexpr std::size_t MAX_JSON_DEPTH = 127;

using JsonSax = nlohmann::json_sax<nlohmann::json>;

// Runs handler over text. Returns false on a byte-order mark, on malformed JSON and when
// the handler refused an event. Never throws.
bool strict_sax_parse(std::string_view text, JsonSax& handler);

// Builds a generic JSON value from SAX events; a repeated object member keeps its last
// value. Feed it the events of one value, starting with that value's first event; done()
// tells when the value is complete.
class JsonValueBuilder {
public:
    bool null();
    bool boolean(bool value);
    bool number_integer(std::int64_t value);
    bool number_unsigned(std::uint64_t value);
    bool number_float(double value);
    bool string(std::string& value);
    bool start_object();
    bool key(std::string& name);
    bool start_array();
    bool end_container();

    bool done() const { return done_; }
    nlohmann::json take() { return std::move(root_); }

private:
    bool put(nlohmann::json&& value);

    nlohmann::json root_;
    std::vector<nlohmann::json*> stack_;
    nlohmann::json* pending_member_ = nullptr;
    bool done_ = false;
};

}  // namespace tovenik
