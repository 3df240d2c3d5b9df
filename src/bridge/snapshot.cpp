/*
 * Writes a Snapshot as compact JSON through a ByteOutput and reads it back with json::Reader.
 * write_parts joins literal JSON and escaped strings into one piece and writes early only when a
 * string is longer than the slice size. write_snapshot chains these pieces and stops at the first
 * failed write. On the reading side, the job records already held are read over in place, so the
 * strings of a recycled snapshot's attempts are reused rather than allocated again.
 */
#include "bridge/snapshot.hpp"

#include <initializer_list>

#include "common/json_writer.hpp"
#include "common/text.hpp"

namespace tovenik::bridge {
namespace {

// Returned only after `{"host_path":` has gone out, so the output is left as an unfinished
// document.
constexpr std::string_view PATH_NOT_UNICODE = "path contains invalid UTF-8 characters";

// A text longer than this goes out in slices of it: the ledger may hold texts of many
// megabytes, which must neither be copied whole nor reach the pipe in one write.
constexpr std::size_t STRING_SLICE_BYTES = 1024 * 1024;

std::string_view boolean(bool value) { return value ? "true" : "false"; }

// One part of a piece of the document: JSON text as it stands, or a text to write as a
// JSON string.
struct Part {
    // For a quoted part this is the raw text, which is escaped only when written; otherwise it is
    // copied into the piece exactly.
    std::string_view bytes;
    bool quoted;
};
Part as_is(std::string_view bytes) { return {bytes, false}; }
Part as_string(std::string_view text) { return {text, true}; }

// Writes the parts as one piece, or, when a long string among them needs it, as several.
std::expected<void, std::string> write_parts(ByteOutput& out, std::initializer_list<Part> parts) {
    // Worked case: a 2.5 MiB string gets its opening quote and first MiB written with the parts
    // before it. The second MiB goes out alone. The last half MiB stays in `piece` with the
    // closing quote and the later parts for the final write.
    std::string piece;
    for (const Part& part : parts) {
        if (!part.quoted) {
            piece += part.bytes;
            continue;
        }
        piece += '"';
        std::string_view text = part.bytes;
        // The test is strictly greater, so a text of exactly one slice stays whole in the current
        // piece.
        while (text.size() > STRING_SLICE_BYTES) {
            json::append_escaped(piece, text.substr(0, STRING_SLICE_BYTES));
            text.remove_prefix(STRING_SLICE_BYTES);
            if (auto written = out.write(piece); !written) return written;
            piece.clear();
        }
        json::append_escaped(piece, text);
        piece += '"';
    }
    return out.write(piece);
}

// A comma goes before each item except the first, so the array needs no trailing fix-up.
std::string_view separator(bool first) { return first ? "" : ","; }

std::expected<void, std::string> write_queue(ByteOutput& out, const PrinterQueue& queue, bool first) {
    return write_parts(out, {as_is(separator(first)), as_is("{\"name\":"), as_string(queue.name), as_is(",\"enabled\":"),
                             as_is(boolean(queue.enabled)), as_is(",\"state\":"), as_string(queue.state), as_is("}")});
}

std::expected<void, std::string> write_job(ByteOutput& out, const JobRecord& job, bool first) {
    // Made into a named string before the call because a Part holds only a view, which must
    // outlive write_parts.
    const std::string updated_at_ms = std::to_string(job.updated_at_ms);
    return write_parts(out, {as_is(separator(first)), as_is("{\"intent_id\":"), as_string(job.intent_id), as_is(",\"state\":"),
                             as_string(job.state), as_is(",\"printer\":"), as_string(job.printer), as_is(",\"os_job_id\":"),
                             as_string(job.os_job_id), as_is(",\"updated_at_ms\":"), as_is(updated_at_ms),
                             as_is(",\"error_code\":"), as_string(job.error_code), as_is("}")});
}

template <class Item, class Write>
std::expected<void, std::string> write_array(ByteOutput& out, const std::vector<Item>& items, Write write_item) {
    if (auto written = out.write("["); !written) return written;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // An empty vector writes just "[]"; the first item is told to write no separator.
        if (auto written = write_item(out, items[i], i == 0); !written) return written;
    }
    return out.write("]");
}

}  // namespace

std::expected<void, std::string> write_snapshot(ByteOutput& out, const Snapshot& snapshot) {
    // Each step writes one piece; the first failure ends the document where it stands.
    if (auto written = out.write("{\"host_path\":"); !written) return written;
    // Converted before any part of the member is queued; on failure nothing more is written.
    std::optional<std::string> path = path_to_utf8(snapshot.host_path);
    if (!path) return std::unexpected(std::string(PATH_NOT_UNICODE));
    if (auto written = write_parts(out, {as_string(*path), as_is(",\"host_installed\":"), as_is(boolean(snapshot.host_installed)),
                                         as_is(",\"browser_registered\":"), as_is(boolean(snapshot.browser_registered)),
                                         as_is(",\"queues\":")});
        !written) {
        return written;
    }
    if (auto written = write_array(out, snapshot.queues, write_queue); !written) return written;
    if (auto written = out.write(",\"jobs\":"); !written) return written;
    if (auto written = write_array(out, snapshot.jobs, write_job); !written) return written;

    // An absent contact time is written as JSON null. The warning needs two branches because only
    // a present one is a quoted part.
    const std::string last_contact = snapshot.last_contact_ms ? std::to_string(*snapshot.last_contact_ms) : "null";
    if (snapshot.warning) {
        return write_parts(out, {as_is(",\"last_contact_ms\":"), as_is(last_contact), as_is(",\"warning\":"),
                                 as_string(*snapshot.warning), as_is("}")});
    }
    return write_parts(out, {as_is(",\"last_contact_ms\":"), as_is(last_contact), as_is(",\"warning\":null}")});
}

bool read_host_path(json::Reader& reader, std::filesystem::path& out) {
    std::string_view text;
    // The view points into the document text, so it is turned into a path at once.
    if (!reader.read_string_view(text, "path string")) return false;
    out = utf8_to_path(text);
    return true;
}

bool read_job_record(json::Reader& reader, JobRecord& out) {
    using json::optional, json::required;
    // The texts are read over those `out` holds (an equal one is left as it is); an optional
    // one the record lacks is emptied after.
    bool has_os_job_id = false, has_error_code = false;
    // Builds a member reader that reads into the given string. Reading over the held text lets an
    // equal value cost only a comparison.
    auto text = [](std::string& field) { return [&field](json::Reader& r) { return r.read_string(field); }; };
    auto optional_text = [](std::string& field, bool& present) {
        return [&field, &present](json::Reader& r) {
            // Marked present as soon as the key is met, whether or not its value then reads.
            present = true;
            return r.read_string(field);
        };
    };
    auto intent_id = text(out.intent_id), state = text(out.state), printer = text(out.printer);
    auto os_job_id = optional_text(out.os_job_id, has_os_job_id), error_code = optional_text(out.error_code, has_error_code);
    const bool read = reader.read_record("struct JobRecord", {
        required("intent_id", intent_id),
        required("state", state),
        required("printer", printer),
        optional("os_job_id", os_job_id),
        required("updated_at_ms", [&](json::Reader& r) { return r.read_u64(out.updated_at_ms); }),
        optional("error_code", error_code),
    });
    // Without this, a reused record would keep an os_job_id or error_code from what it held
    // before.
    if (!has_os_job_id) out.os_job_id.clear();
    if (!has_error_code) out.error_code.clear();
    return read;
}

bool read_job_list(json::Reader& reader, std::vector<JobRecord>& out) {
    std::size_t count = 0;
    const bool read = reader.read_sequence("a sequence", [&](json::Reader& r) {
        // Grows only once the document has more records than `out` already holds.
        if (count == out.size()) out.emplace_back();
        return read_job_record(r, out[count++]);
    });
    // Runs also after a failure. Example: `out` held 5 and the document has 3, so 3 are read over
    // and 2 dropped.
    out.resize(count);
    return read;
}

bool read_printer_queues(json::Reader& reader, std::vector<PrinterQueue>& out) {
    return reader.read_sequence("a sequence", [&](json::Reader& r) {
        // Queues are built fresh and appended only when whole. `out` is not cleared here, so they
        // add to what it already held.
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

std::expected<Snapshot, std::string> read_snapshot(std::string_view text, Snapshot recycled) {
    using json::optional, json::required;
    // Only the recycled jobs are reused; every other member starts at its default, so an absent
    // optional member stays nullopt.
    Snapshot snapshot;
    snapshot.jobs = std::move(recycled.jobs);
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
