#include "host/submit.hpp"

#include "host/base64.hpp"
#include "host/envelope.hpp"
#include "host/fingerprint.hpp"

namespace tovenik::host {
namespace {

std::unexpected<HelperError> bad_request(std::string message) {
    return std::unexpected(HelperError{error_code::BAD_REQUEST, std::move(message)});
}

// Texts from the JSON reader are valid UTF-8, where a C2 byte always starts a two-byte
// character; C2 80 to C2 9F are exactly the C1 controls U+0080 to U+009F.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

std::expected<void, HelperError> check_display_text(std::string_view name, std::string_view text,
                                                    std::size_t max_bytes) {
    if (text.empty() || text.size() > max_bytes || has_control_character(text)) {
        return bad_request(std::string(name) + " is empty, too long, or contains control characters.");
    }
    return {};
}

bool in_raster_range(std::uint32_t px) { return px >= RASTER_MIN_PX && px <= RASTER_MAX_PX; }

}  // namespace

HelperError err_invalid_base64() {
    return HelperError{error_code::BAD_REQUEST, "The raster payload is not valid base64."};
}

HelperError err_invalid_png(const PngDecodeError&) {
    return HelperError{error_code::BAD_REQUEST, "The raster payload is not a valid PNG image."};
}

std::expected<void, HelperError> check_media_token(std::string_view media) {
    bool ok = !media.empty() && media.size() <= MEDIA_MAX_BYTES;
    for (char c : media) {
        ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-');
    }
    if (ok) return {};
    return bad_request("media contains unsupported characters.");
}

std::expected<std::vector<std::uint8_t>, HelperError> validate_submit_request(const SubmitRequest& request) {
    if (auto ok = validate_identifier("intent_id", request.intent_id, INTENT_ID_MAX_BYTES); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = check_display_text("printer", request.printer, PRINTER_MAX_BYTES); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = check_display_text("title", request.title, TITLE_MAX_BYTES); !ok) return std::unexpected(ok.error());
    if (request.copies < COPIES_MIN || request.copies > COPIES_MAX) {
        return bad_request("Copies must be between 1 and 10.");
    }
    if (request.dpi < DPI_MIN || request.dpi > DPI_MAX) return bad_request("DPI must be between 72 and 1200.");

    const RasterPayload& raster = request.payload;
    if (raster.format != "png") return bad_request("Protocol 1 accepts PNG labels only.");
    if (!in_raster_range(raster.width_px) || !in_raster_range(raster.height_px)) {
        return bad_request("Raster dimensions are outside the supported range.");
    }
    if (request.media) {
        if (auto ok = check_media_token(*request.media); !ok) return std::unexpected(ok.error());
    }

    // Measured before decoding, so an oversized label costs no work.
    const HelperError too_large{error_code::PAYLOAD_TOO_LARGE, "The PNG label exceeds the helper limit."};
    if (raster.base64.size() > BASE64_MAX_BYTES) return std::unexpected(too_large);
    auto png = decode_base64(raster.base64);
    if (!png) return std::unexpected(err_invalid_base64());
    if (png->size() > PNG_MAX_BYTES) return std::unexpected(too_large);

    auto header = check_png_header(*png);
    if (!header) return std::unexpected(header.error());
    if (header->width != raster.width_px || header->height != raster.height_px) {
        return bad_request("Declared raster dimensions do not match the PNG.");
    }
    auto decoded = check_png_decodes(*png);
    if (!decoded) return std::unexpected(err_invalid_png(decoded.error()));
    if (decoded->width != raster.width_px || decoded->height != raster.height_px) {
        return bad_request("The decoded PNG dimensions do not match its header.");
    }
    return std::move(*png);
}

nlohmann::json submit_result(bool duplicate, std::string_view intent_id, std::string_view os_job_id,
                             std::string_view printer, std::string_view state) {
    return nlohmann::json{
        {"duplicate", duplicate}, {"intent_id", intent_id}, {"os_job_id", os_job_id},
        {"printer", printer},     {"state", state},
    };
}

std::optional<SubmitAnswer> existing_attempt_answer(const HostLedger& ledger, std::string_view intent_id,
                                                    std::string_view fingerprint) {
    auto found = ledger.jobs.find(intent_id);
    if (found == ledger.jobs.end()) return std::nullopt;
    const JobRecord& record = found->second;

    // Other output under the same identifier is refused whatever the stored state.
    if (record.payload_sha256 != fingerprint) {
        return std::unexpected(HelperError{error_code::INTENT_CONFLICT,
                                           "This print-attempt identifier was already used for different output."});
    }
    const std::string_view state = record.state;
    if (state == job_state::FAILED) {
        return std::unexpected(HelperError{
            error_code::ATTEMPT_FAILED,
            "This attempt already failed. Use a deliberate reprint attempt with a new identifier."});
    }
    if (state == job_state::UNKNOWN || state == job_state::DISPATCHING) {
        return std::unexpected(HelperError{error_code::UNKNOWN_OUTCOME,
                                           "This attempt may already be in the operating-system queue. Use a "
                                           "deliberate reprint attempt instead of resubmitting it."});
    }
    if (state == job_state::SUBMITTED || state == job_state::OBSERVED || state == job_state::COMPLETED) {
        return submit_result(true, record.intent_id, record.os_job_id, record.printer, record.state);
    }
    return std::unexpected(HelperError{error_code::STATE_CORRUPT, "The stored print attempt has an invalid state."});
}

std::variant<SubmitAnswer, NewAttempt> prepare_submit(const HostLedger& ledger, const SubmitRequest& request) {
    auto png = validate_submit_request(request);
    if (!png) return SubmitAnswer(std::unexpected(png.error()));
    auto fingerprint = attempt_fingerprint(*png, request.printer, request.media, request.dpi, request.copies);
    if (!fingerprint) return SubmitAnswer(std::unexpected(fingerprint.error()));
    if (auto answer = existing_attempt_answer(ledger, request.intent_id, *fingerprint)) return std::move(*answer);
    return NewAttempt{std::move(*png), std::move(*fingerprint)};
}

void record_new_attempt(HostLedger& ledger, const SubmitRequest& request, std::string fingerprint,
                        std::uint64_t now_ms) {
    JobRecord record;
    record.intent_id = request.intent_id;
    record.payload_sha256 = std::move(fingerprint);
    record.state = job_state::DISPATCHING;
    record.printer = request.printer;
    record.created_at_ms = now_ms;
    record.updated_at_ms = now_ms;
    ledger.jobs.insert_or_assign(request.intent_id, std::move(record));
    ledger.updated_at_ms = now_ms;
}

}  // namespace tovenik::host
