#include "bridge/snapshot.hpp"

#include "common/json_writer.hpp"
#include "common/text.hpp"

namespace tovenik::bridge {
namespace {

constexpr std::string_view PATH_NOT_UNICODE = "path contains invalid UTF-8 characters";

std::string_view boolean(bool value) { return value ? "true" : "false"; }

// One queue or job object, written as one piece.
std::string queue_object(const PrinterQueue& queue) {
    std::string out = "{\"name\":";
    json::append_string(out, queue.name);
    out += ",\"enabled\":";
    out += boolean(queue.enabled);
    out += ",\"state\":";
    json::append_string(out, queue.state);
    out += '}';
    return out;
}

std::string job_object(const JobRecord& job) {
    std::string out = "{\"intent_id\":";
    json::append_string(out, job.intent_id);
    out += ",\"state\":";
    json::append_string(out, job.state);
    out += ",\"printer\":";
    json::append_string(out, job.printer);
    out += ",\"os_job_id\":";
    json::append_string(out, job.os_job_id);
    out += ",\"updated_at_ms\":";
    out += std::to_string(job.updated_at_ms);
    out += ",\"error_code\":";
    json::append_string(out, job.error_code);
    out += '}';
    return out;
}

template <class Item, class Write>
std::expected<void, std::string> write_array(ByteOutput& out, const std::vector<Item>& items, Write write_item) {
    if (auto written = out.write("["); !written) return written;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string piece = i == 0 ? std::string() : std::string(",");
        piece += write_item(items[i]);
        if (auto written = out.write(piece); !written) return written;
    }
    return out.write("]");
}

}  // namespace

std::expected<void, std::string> write_snapshot(ByteOutput& out, const Snapshot& snapshot) {
    // Each step writes one piece; the first failure ends the document where it stands.
    if (auto written = out.write("{\"host_path\":"); !written) return written;
    std::optional<std::string> path = path_to_utf8(snapshot.host_path);
    if (!path) return std::unexpected(std::string(PATH_NOT_UNICODE));
    if (auto written = out.write(json::quote(*path)); !written) return written;

    std::string flags = ",\"host_installed\":";
    flags += boolean(snapshot.host_installed);
    flags += ",\"browser_registered\":";
    flags += boolean(snapshot.browser_registered);
    flags += ",\"queues\":";
    if (auto written = out.write(flags); !written) return written;
    if (auto written = write_array(out, snapshot.queues, queue_object); !written) return written;
    if (auto written = out.write(",\"jobs\":"); !written) return written;
    if (auto written = write_array(out, snapshot.jobs, job_object); !written) return written;

    std::string rest = ",\"last_contact_ms\":";
    rest += snapshot.last_contact_ms ? std::to_string(*snapshot.last_contact_ms) : "null";
    rest += ",\"warning\":";
    rest += snapshot.warning ? json::quote(*snapshot.warning) : "null";
    rest += '}';
    return out.write(rest);
}

bool read_host_path(json::Reader& reader, std::filesystem::path& out) {
    std::string_view text;
    if (!reader.read_string_view(text, "path string")) return false;
    out = utf8_to_path(text);
    return true;
}

bool read_job_record(json::Reader& reader, JobRecord& out) {
    using json::optional, json::required;
    auto text = [](std::string& field) { return [&field](json::Reader& r) { return r.read_string(field); }; };
    auto intent_id = text(out.intent_id), state = text(out.state), printer = text(out.printer),
         os_job_id = text(out.os_job_id), error_code = text(out.error_code);
    return reader.read_record("struct JobRecord", {
        required("intent_id", intent_id),
        required("state", state),
        required("printer", printer),
        optional("os_job_id", os_job_id),
        required("updated_at_ms", [&](json::Reader& r) { return r.read_u64(out.updated_at_ms); }),
        optional("error_code", error_code),
    });
}

bool read_job_list(json::Reader& reader, std::vector<JobRecord>& out) {
    return reader.read_sequence("a sequence", [&](json::Reader& r) {
        JobRecord job;
        if (!read_job_record(r, job)) return false;
        out.push_back(std::move(job));
        return true;
    });
}

bool read_printer_queues(json::Reader& reader, std::vector<PrinterQueue>& out) {
    return reader.read_sequence("a sequence", [&](json::Reader& r) {
        PrinterQueue queue;
        bool read = r.read_record("struct PrinterQueue", {
            json::required("name", [&](json::Reader& r) { return r.read_string(queue.name); }),
            json::required("enabled", [&](json::Reader& r) { return r.read_bool(queue.enabled); }),
            json::required("state", [&](json::Reader& r) { return r.read_string(queue.state); }),
        });
        if (read) out.push_back(std::move(queue));
        return read;
    });
}

std::expected<Snapshot, std::string> read_snapshot(std::string_view text) {
    using json::optional, json::required;
    Snapshot snapshot;
    auto read = json::read_document(text, [&](json::Reader& r) {
        return r.read_record("struct Snapshot", {
            required("host_path", [&](json::Reader& r) { return read_host_path(r, snapshot.host_path); }),
            required("host_installed", [&](json::Reader& r) { return r.read_bool(snapshot.host_installed); }),
            required("browser_registered", [&](json::Reader& r) { return r.read_bool(snapshot.browser_registered); }),
            required("queues", [&](json::Reader& r) { return read_printer_queues(r, snapshot.queues); }),
            required("jobs", [&](json::Reader& r) { return read_job_list(r, snapshot.jobs); }),
            optional("last_contact_ms", [&](json::Reader& r) { return r.read_optional_u64(snapshot.last_contact_ms); }),
            optional("warning", [&](json::Reader& r) { return r.read_optional_string(snapshot.warning); }),
        });
    });
    if (!read) return std::unexpected(read.error().text());
    return snapshot;
}

}  // namespace tovenik::bridge
