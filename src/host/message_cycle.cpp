#include "host/message_cycle.hpp"

#include <windows.h>

#include <utility>

#include "common/bridge_activity.hpp"
#include "common/json_reader.hpp"
#include "host/exception_boundary.hpp"
#include "host/get_job.hpp"
#include "host/ledger.hpp"
#include "host/printers.hpp"
#include "host/state.hpp"
#include "host/submit_print.hpp"
#include "host/transport.hpp"

namespace tovenik::host {
namespace {

using Outcome = std::expected<nlohmann::json, HelperError>;

constexpr std::string_view STATE_FAULT_STEM = "Cannot read print-helper state";

HelperError unreadable_envelope() {
    return HelperError{error_code::BAD_REQUEST, "The native message is not valid protocol JSON."};
}

HelperError protocol_mismatch() {
    return HelperError{error_code::PROTOCOL_MISMATCH, "Expected protocol " + std::to_string(PROTOCOL_VERSION) + "."};
}

HelperError unknown_message() {
    return HelperError{error_code::UNKNOWN_MESSAGE, "The print helper does not support that message type."};
}

// The payload's intent_id, its last one when repeated (the payload is a generic value);
// anything but a string member of an object counts as empty.
std::string payload_intent_id(std::string_view payload) {
    std::string intent_id;
    auto read = json::read_document(payload, [&](json::Reader& r) {
        return r.read_record_last_wins("a map", {
            json::optional("intent_id", [&](json::Reader& r) { return r.read_string(intent_id); }),
        });
    });
    return read ? intent_id : std::string();
}

Outcome dispatch(const Request& request, LockedState& state) {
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

// A fault in the state steps: answered as a state step that cannot read the state.
HelperError state_fault() { return caught_exception_error(error_code::STATE_UNAVAILABLE, STATE_FAULT_STEM); }

// The submit code for a failed state step: nothing of the attempt was recorded or printed,
// so the same attempt may be sent again; only a busy lock keeps its own code.
void recode_for_submit(std::string_view type, HelperError& error) {
    if (type == "submit" && error.code != error_code::BRIDGE_BUSY) error.code = error_code::PRE_SUBMIT_UNAVAILABLE;
}

// A state step failed and the lock is no longer held: answer with that failure.
Response state_failure_response(std::span<const std::uint8_t> body, HelperError error) {
    auto request = parse_request(body);
    if (!request) return Response{"", std::move(error)};
    recode_for_submit(request->type, error);
    return Response{std::move(request->request_id), std::move(error)};
}

// The main road from the protocol check on, for a readable envelope.
Outcome answer_request(const Request& request, LockedState& state) {
    if (request.protocol != PROTOCOL_VERSION) return std::unexpected(protocol_mismatch());
    try {
        write_bridge_status(state.folder);
    } catch (...) {
        // Like any failure of this write: ignored.
    }
    if (auto valid = validate_identifier("request_id", request.request_id, REQUEST_ID_MAX_BYTES); !valid) {
        return std::unexpected(valid.error());
    }
    return dispatch(request, state);
}

Response from_outcome(std::string request_id, Outcome outcome) {
    if (outcome) return Response{std::move(request_id), std::move(*outcome)};
    return Response{std::move(request_id), std::move(outcome.error())};
}

}  // namespace

std::expected<LockedState, HelperError> prepare_state() try {
    auto folder = state_folder_path();
    if (!folder) return std::unexpected(folder.error());
    auto lock = lock_state(*folder);
    if (!lock) return std::unexpected(lock.error());
    auto ledger = prepare_ledger(*folder);
    if (!ledger) return std::unexpected(ledger.error());  // the lock goes with this frame
    return LockedState{std::move(*folder), std::move(*ledger), std::move(*lock)};
} catch (...) {
    return std::unexpected(state_fault());  // the lock, if taken, went on the way out
}

Response handle_message(std::span<const std::uint8_t> body) {
    auto state = prepare_state();
    if (!state) return state_failure_response(body, std::move(state.error()));

    auto request = parse_request(body);
    if (!request) return Response{"", unreadable_envelope()};
    Outcome outcome = [&]() -> Outcome {
        try {
            return answer_request(*request, *state);
        } catch (...) {
            // A fault before anything was stored (a submit contains its own once its attempt
            // is recorded): the in-memory ledger is dropped unsaved, as after a failed state step.
            HelperError error = state_fault();
            recode_for_submit(request->type, error);
            return std::unexpected(std::move(error));
        }
    }();
    return from_outcome(std::move(request->request_id), std::move(outcome));
}

std::expected<void, HelperError> run_host_loop() {
    NativeInput input(::GetStdHandle(STD_INPUT_HANDLE));
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    for (;;) {
        std::string encoded;
        try {
            auto message = read_native_message(input);
            if (!message) return std::unexpected(message.error());
            if (!*message) return {};
            Response response = handle_message(**message);
            message->reset();  // the body is not needed once the response is built
            auto bytes = encode_response(response);
            if (!bytes) return std::unexpected(bytes.error());
            encoded = std::move(*bytes);
        } catch (...) {
            // The last boundary: a body that cannot be held, or a fault even its answer
            // could not be built for. The frame cannot be answered, so the transport fails.
            return std::unexpected(HelperError{error_code::IO_ERROR, {}});
        }
        if (auto written = write_native_response(output, encoded); !written) return std::unexpected(written.error());
    }
}

}  // namespace tovenik::host
