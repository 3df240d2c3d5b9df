#include "common/host_ledger.hpp"

#include "common/json_writer.hpp"

namespace tovenik {
namespace {

bool read_record(json::Reader& reader, JobRecord& record) {
    using json::optional, json::required;
    auto text = [](std::string& field) { return [&field](json::Reader& r) { return r.read_string(field); }; };
    auto time = [](std::uint64_t& field) { return [&field](json::Reader& r) { return r.read_u64(field); }; };
    auto intent_id = text(record.intent_id), payload_sha256 = text(record.payload_sha256), state = text(record.state),
         printer = text(record.printer), os_job_id = text(record.os_job_id), error_code = text(record.error_code),
         error_message = text(record.error_message);
    auto created_at_ms = time(record.created_at_ms), updated_at_ms = time(record.updated_at_ms);
    return reader.read_record("struct JobRecord", {
        required("intent_id", intent_id),
        required("payload_sha256", payload_sha256),
        required("state", state),
        required("printer", printer),
        optional("os_job_id", os_job_id),
        required("created_at_ms", created_at_ms),
        required("updated_at_ms", updated_at_ms),
        optional("error_code", error_code),
        optional("error_message", error_message),
    });
}

}  // namespace

std::expected<HostLedger, json::ReadError> read_host_ledger(std::string_view text) {
    using json::required;
    HostLedger ledger;
    auto read = json::read_document(text, [&](json::Reader& r) {
        return r.read_record("struct HostLedger", {
            required("schema", [&](json::Reader& r) { return r.read_u32(ledger.schema); }),
            required("updated_at_ms", [&](json::Reader& r) { return r.read_u64(ledger.updated_at_ms); }),
            required("jobs", [&](json::Reader& r) {
                return r.read_map("a map", [&](std::string_view key, json::Reader& r) {
                    std::string owned_key(key);  // the key's bytes may not outlive the next string
                    JobRecord record;
                    if (!read_record(r, record)) return false;
                    // Keys usually come in order, so the hint makes this an append.
                    ledger.jobs.insert_or_assign(ledger.jobs.end(), std::move(owned_key), std::move(record));
                    return true;
                });
            }),
        });
    });
    if (!read) return std::unexpected(read.error());
    return ledger;
}

std::string encode_ledger(const HostLedger& ledger) {
    // Sized up front: growing a string of megabytes step by step costs more than the writing.
    std::size_t size = 64;
    for (const auto& [key, r] : ledger.jobs) {
        size += 320 + key.size() + r.intent_id.size() + r.payload_sha256.size() + r.state.size() + r.printer.size() +
                r.os_job_id.size() + r.error_code.size() + r.error_message.size();
    }
    std::string out;
    out.reserve(size);
    out += "{\n  \"schema\": ";
    out += std::to_string(ledger.schema);
    out += ",\n  \"updated_at_ms\": ";
    out += std::to_string(ledger.updated_at_ms);
    out += ",\n  \"jobs\": ";
    if (ledger.jobs.empty()) {
        out += "{}";
    } else {
        out += "{";
        const char* separator = "\n    ";
        for (const auto& [key, record] : ledger.jobs) {
            out += separator;
            separator = ",\n    ";
            json::append_string(out, key);
            auto text = [&](std::string_view name, const std::string& value, bool last = false) {
                out += "\n      \"";
                out += name;
                out += "\": ";
                json::append_string(out, value);
                if (!last) out += ',';
            };
            auto number = [&](std::string_view name, std::uint64_t value) {
                out += "\n      \"";
                out += name;
                out += "\": ";
                out += std::to_string(value);
                out += ',';
            };
            out += ": {";
            text("intent_id", record.intent_id);
            text("payload_sha256", record.payload_sha256);
            text("state", record.state);
            text("printer", record.printer);
            text("os_job_id", record.os_job_id);
            number("created_at_ms", record.created_at_ms);
            number("updated_at_ms", record.updated_at_ms);
            text("error_code", record.error_code);
            text("error_message", record.error_message, true);
            out += "\n    }";
        }
        out += "\n  }";
    }
    out += "\n}";
    return out;
}

}  // namespace tovenik
