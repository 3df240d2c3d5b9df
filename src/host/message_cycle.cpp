#include "host/message_cycle.hpp"

#include <windows.h>

#include <utility>

#include "host/get_job.hpp"
#include "host/ledger.hpp"
#include "host/printers.hpp"
#include "host/state.hpp"
#include "host/submit_print.hpp"
#include "host/transport.hpp"

namespace tovenik::host {
namespace {

using Outcome = std::expected<nlohmann::json, HelperError>;

HelperError unreadable_envelope() {
    return HelperError{error_code::BAD_REQUEST, "The native message is not valid protocol JSON."};
}

HelperError protocol_mismatch() {
    return HelperError{error_code::PROTOCOL_MISMATCH, "Expected protocol " + std::to_string(PROTOCOL_VERSION) + "."};
}

HelperError unknown_message() {
    return HelperError{error_code::UNKNOWN_MESSAGE, "The print helper does not support that message type."};
}

// The payload's intent_id; anything but a string member of an object counts as empty.
std::string payload_intent_id(const nlohmann::json& payload) {
    if (!payload.is_object()) return "";
    auto member = payload.find("intent_id");
    if (member == payload.end() || !member->is_string()) return "";
    return member->get<std::string>();
}

Outcome dispatch(const Request& request, [[maybe_unused]] LockedState& state) {
    if (request.type == "hello") return handle_hello();
    if (request.type == "list_printers") return handle_list_printers();
    if (request.type == "get_job") {
        std::string intent_id = payload_intent_id(request.payload);
        if (auto valid = validate_identifier("intent_id", intent_id, INTENT_ID_MAX_BYTES); !valid) {
            return std::unexpected(valid.error());
        }
        return handle_get_job(state, intent_id);
    }
    if (request.type == "submit") {
        auto submit = parse_submit_request(request.payload);
        if (!submit) return std::unexpected(submit.error());
        return submit_print_job(state, *submit);
    }
    return std::unexpected(unknown_message());
}

// A state step failed and the lock is no longer held: answer with that failure.
Response state_failure_response(std::span<const std::uint8_t> body, HelperError error) {
    auto request = parse_request(body);
    if (!request) return Response{"", std::move(error)};
    // Nothing of a submit was recorded or printed yet, so the same attempt may be sent
    // again; only a busy lock keeps its own code.
    if (request->type == "submit" && error.code != error_code::BRIDGE_BUSY) {
        error.code = error_code::PRE_SUBMIT_UNAVAILABLE;
    }
    return Response{std::move(request->request_id), std::move(error)};
}

Response from_outcome(std::string request_id, Outcome outcome) {
    if (outcome) return Response{std::move(request_id), std::move(*outcome)};
    return Response{std::move(request_id), std::move(outcome.error())};
}

}  // namespace

std::expected<LockedState, HelperError> prepare_state() {
    auto folder = state_folder_path();
    if (!folder) return std::unexpected(folder.error());
    auto lock = lock_state(*folder);
    if (!lock) return std::unexpected(lock.error());
    auto ledger = prepare_ledger(*folder);
    if (!ledger) return std::unexpected(ledger.error());  // the lock goes with this frame
    return LockedState{std::move(*folder), std::move(*ledger), std::move(*lock)};
}

Response handle_message(std::span<const std::uint8_t> body) {
    auto state = prepare_state();
    if (!state) return state_failure_response(body, std::move(state.error()));

    auto request = parse_request(body);
    if (!request) return Response{"", unreadable_envelope()};
    if (request->protocol != PROTOCOL_VERSION) return Response{std::move(request->request_id), protocol_mismatch()};

    write_bridge_status(state->folder);

    if (auto valid = validate_identifier("request_id", request->request_id, REQUEST_ID_MAX_BYTES); !valid) {
        return Response{std::move(request->request_id), valid.error()};
    }
    return from_outcome(std::move(request->request_id), dispatch(*request, *state));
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
