#include "host/message_cycle.hpp"

#include <windows.h>

#include "host/transport.hpp"

namespace tovenik::host {
namespace {

HelperError unreadable_envelope() {
    return HelperError{error_code::BAD_REQUEST, "The native message is not valid protocol JSON."};
}

HelperError protocol_mismatch() {
    return HelperError{error_code::PROTOCOL_MISMATCH, "Expected protocol " + std::to_string(PROTOCOL_VERSION) + "."};
}

HelperError unknown_message() {
    return HelperError{error_code::UNKNOWN_MESSAGE, "The print helper does not support that message type."};
}

std::variant<nlohmann::json, HelperError> dispatch(const Request& request) {
    if (request.type == "hello") return handle_hello();
    return unknown_message();
}

}  // namespace

Response handle_message(std::span<const std::uint8_t> body) {
    auto request = parse_request(body);
    if (!request) return Response{"", unreadable_envelope()};

    Response response{request->request_id, nlohmann::json()};
    if (request->protocol != PROTOCOL_VERSION) {
        response.outcome = protocol_mismatch();
        return response;
    }
    if (auto valid = validate_identifier("request_id", request->request_id, REQUEST_ID_MAX_BYTES); !valid) {
        response.outcome = valid.error();
        return response;
    }
    response.outcome = dispatch(*request);
    return response;
}

std::expected<void, HelperError> run_host_loop() {
    NativeInput input(::GetStdHandle(STD_INPUT_HANDLE));
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    for (;;) {
        auto message = read_native_message(input);
        if (!message) return std::unexpected(message.error());
        if (!*message) return {};

        std::string encoded;
        {
            Response response = handle_message(**message);
            message->reset();  // the body is not needed once the response is built
            auto bytes = encode_response(response);
            if (!bytes) return std::unexpected(bytes.error());
            encoded = std::move(*bytes);
        }
        if (auto written = write_native_response(output, encoded); !written) return std::unexpected(written.error());
    }
}

}  // namespace tovenik::host
