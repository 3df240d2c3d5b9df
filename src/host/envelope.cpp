#include "host/envelope.hpp"

#include <limits>

#include "common/strict_json.hpp"

namespace tovenik::host {
namespace {

// Reads the envelope in one pass: the members at the first level are checked as they
// arrive, the payload is built as a generic value, other members are skipped.
class RequestReader final : public JsonSax {
public:
    Request request;

    bool complete() const { return have_protocol_ && have_request_id_ && have_type_; }

    bool null() override { return scalar([&] { return builder_.null(); }); }
    bool boolean(bool v) override { return scalar([&] { return builder_.boolean(v); }); }
    bool number_integer(number_integer_t v) override {
        return scalar([&] { return builder_.number_integer(v); });
    }
    bool number_float(number_float_t v, const string_t&) override {
        return scalar([&] { return builder_.number_float(v); });
    }
    bool number_unsigned(number_unsigned_t v) override {
        if (depth_ == 1 && member_slot() == Slot::Protocol) {
            if (v > std::numeric_limits<std::uint32_t>::max()) return false;
            request.protocol = static_cast<std::uint32_t>(v);
            have_protocol_ = true;
            return end_member();
        }
        return scalar([&] { return builder_.number_unsigned(v); });
    }
    bool string(string_t& v) override {
        if (depth_ == 1) {
            Slot slot = member_slot();
            if (slot == Slot::RequestId || slot == Slot::Type) {
                (slot == Slot::RequestId ? request.request_id : request.type) = std::move(v);
                (slot == Slot::RequestId ? have_request_id_ : have_type_) = true;
                return end_member();
            }
        }
        return scalar([&] { return builder_.string(v); });
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (depth_ > 1) return building_ ? builder_.key(name) : true;
        bool* seen = nullptr;
        if (name == "protocol") {
            slot_ = Slot::Protocol, seen = &seen_protocol_;
        } else if (name == "request_id") {
            slot_ = Slot::RequestId, seen = &seen_request_id_;
        } else if (name == "type") {
            slot_ = Slot::Type, seen = &seen_type_;
        } else if (name == "payload") {
            slot_ = Slot::Payload, seen = &seen_payload_;
        } else {
            slot_ = Slot::Skip;
            return true;
        }
        if (*seen) return false;  // a member given twice
        *seen = true;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    enum class Slot { Protocol, RequestId, Type, Payload, Skip };

    // The slot of the first-level value that starts now. In the array form the position
    // decides it, and a fifth element is refused (the Skip sentinel below).
    Slot member_slot() const {
        if (!array_form_) return slot_;
        static constexpr Slot BY_POSITION[] = {Slot::Protocol, Slot::RequestId, Slot::Type, Slot::Payload};
        return index_ < 4 ? BY_POSITION[index_] : Slot::Skip;
    }

    bool end_member() {
        if (array_form_) ++index_;
        return true;
    }

    // Scalars other than those the envelope members take directly: built inside the
    // payload, ignored inside skipped members; at the first level only the payload and
    // skipped members take them.
    template <typename Build>
    bool scalar(Build build) {
        if (depth_ == 0) return false;  // the envelope must be an object or an array
        if (depth_ > 1) return building_ ? build() : true;
        if (array_form_ && index_ >= 4) return false;
        switch (member_slot()) {
            case Slot::Payload:
                build();
                request.payload = builder_.take();
                builder_ = {};
                return end_member();
            case Slot::Skip:
                return end_member();
            default:
                return false;  // wrong type for protocol, request_id or type
        }
    }

    bool open(bool object) {
        if (++depth_ > MAX_JSON_DEPTH) return false;
        if (depth_ == 1) {
            array_form_ = !object;
            return true;
        }
        if (depth_ == 2) {
            if (array_form_ && index_ >= 4) return false;
            Slot slot = member_slot();
            if (slot != Slot::Payload && slot != Slot::Skip) return false;
            building_ = slot == Slot::Payload;
        }
        if (!building_) return true;
        return object ? builder_.start_object() : builder_.start_array();
    }

    bool close() {
        if (building_) {
            builder_.end_container();
        }
        --depth_;
        if (depth_ == 0) return !array_form_ || index_ >= 3;
        if (depth_ == 1) {
            if (building_) {
                request.payload = builder_.take();
                builder_ = {};
                building_ = false;
            }
            return end_member();
        }
        return true;
    }

    JsonValueBuilder builder_;
    std::size_t depth_ = 0;
    bool array_form_ = false;
    std::size_t index_ = 0;  // position of the next element in the array form
    Slot slot_ = Slot::Skip;
    bool building_ = false;
    bool seen_protocol_ = false, seen_request_id_ = false, seen_type_ = false, seen_payload_ = false;
    bool have_protocol_ = false, have_request_id_ = false, have_type_ = false;
};

}  // namespace
}  // namespace tovenik::host

namespace tovenik::host {

std::expected<Request, UnreadableEnvelope> parse_request(std::span<const std::uint8_t> body) {
    RequestReader reader;
    std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    if (!strict_sax_parse(text, reader) || !reader.complete()) return std::unexpected(UnreadableEnvelope{});
    return std::move(reader.request);
}

std::expected<std::string, HelperError> encode_response(const Response& response) {
    // dump() refuses text that is not UTF-8; such a response cannot be sent.
    try {
        std::string out = R"({"protocol":1,"request_id":)";
        out += nlohmann::json(response.request_id).dump();
        if (const auto* result = std::get_if<nlohmann::json>(&response.outcome)) {
            out += R"(,"ok":true,"result":)";
            out += result->dump();
        } else {
            const auto& error = std::get<HelperError>(response.outcome);
            out += R"(,"ok":false,"error":{"code":)";
            out += nlohmann::json(error.code).dump();
            out += R"(,"message":)";
            out += nlohmann::json(error.message).dump();
            out += '}';
        }
        out += '}';
        return out;
    } catch (const std::exception& e) {
        return std::unexpected(HelperError{error_code::IO_ERROR, e.what()});
    }
}

std::expected<void, HelperError> validate_identifier(std::string_view name, std::string_view value,
                                                     std::size_t max_bytes) {
    bool ok = !value.empty() && value.size() <= max_bytes;
    for (char c : value) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == ':' || c == '_';
        ok = ok && allowed;
    }
    if (ok) return {};
    return std::unexpected(
        HelperError{error_code::BAD_REQUEST, std::string(name) + " contains unsupported characters."});
}

nlohmann::json handle_hello() {
    return nlohmann::json{
        {"arch", "x86_64"},
        {"capabilities", nlohmann::json::array({"list_printers", "submit_png", "get_job", "durable_idempotency"})},
        {"platform", "windows"},
        {"protocol", PROTOCOL_VERSION},
        {"version", HOST_VERSION},
    };
}

}  // namespace tovenik::host
