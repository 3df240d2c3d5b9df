/*
 * Keeps job records in a vector sorted by key, one record per key, where texts are views into the
 * ledger file's text or copies of their own. A map read from a file holds that text in a shared
 * string. share() gives copies the same text and a shared record vector, and each changing
 * operation first calls own() to build a private vector. read_host_ledger parses the file into
 * such a map, and encode_ledger writes it back as JSON. Text buffers and record vectors left by
 * dropped maps are kept in one spare store under a mutex for the next reading.
 */
#include "common/host_ledger.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <stdexcept>

#include "common/json_writer.hpp"

namespace tovenik {
namespace {

// Memory that ledgers read from files leave behind for the next reading (see
// take_ledger_buffer). Never destroyed, so that ledgers dropped at any time find it.
struct SpareMemory {
    std::mutex mutex;
    std::string text;
    std::vector<JobMap::value_type> entries;  // empty, with its capacity
};

SpareMemory& spare() {
    static auto* memory = new SpareMemory;
    return *memory;
}

// Moves the spare vector out, so a second caller before any give-back gets an empty vector.
std::vector<JobMap::value_type> take_entries() {
    SpareMemory& memory = spare();
    std::lock_guard lock(memory.mutex);
    return std::move(memory.entries);
}

// Orders an entry against a bare key for std::lower_bound.
bool key_below(const JobMap::value_type& entry, std::string_view key) { return entry.first.view() < key; }

// A copy kept beside the same file text: texts read from it stay views of it.
JobRecord share_record(const JobRecord& record) {
    // Each text is shared rather than copied; the two times are plain numbers.
    return JobRecord{RecordText::share(record.intent_id), RecordText::share(record.payload_sha256),
                     RecordText::share(record.state),     RecordText::share(record.printer),
                     RecordText::share(record.os_job_id), record.created_at_ms,
                     record.updated_at_ms,                RecordText::share(record.error_code),
                     RecordText::share(record.error_message)};
}

// Records are read straight into the ledger: a text without escapes is a view of the
// file's text, any other (the reader's unescaped copy) becomes a copy of its own.
class RecordKeeper {
public:
    explicit RecordKeeper(std::string_view source) : source_(source) {}

    RecordText keep(std::string_view text) const {
        // std::less gives a total order over pointers into unrelated objects, where the built-in <
        // does not.
        const std::less<const char*> below;
        // The text is inside when it starts at or after the source's start and ends at or before
        // its end; with the source at 1000 of size 50, a text at 1040 of size 10 ends at 1050 and
        // counts as inside.
        const bool inside = !below(text.data(), source_.data()) &&
                            !below(source_.data() + source_.size(), text.data() + text.size());
        return inside ? RecordText::borrowed(text) : RecordText(text);
    }

    bool read_record(json::Reader& reader, JobRecord& record) const {
        using json::optional, json::required;
        // Builds one reader per text field that stores what it reads through keep.
        auto text = [this](RecordText& field) {
            return [this, &field](json::Reader& r) {
                std::string_view view;
                if (!r.read_string_view(view)) return false;
                field = keep(view);
                return true;
            };
        };
        auto time = [](std::uint64_t& field) { return [&field](json::Reader& r) { return r.read_u64(field); }; };
        auto intent_id = text(record.intent_id), payload_sha256 = text(record.payload_sha256),
             state = text(record.state), printer = text(record.printer), os_job_id = text(record.os_job_id),
             error_code = text(record.error_code), error_message = text(record.error_message);
        auto created_at_ms = time(record.created_at_ms), updated_at_ms = time(record.updated_at_ms);
        // An optional field absent from the text leaves whatever the record held; read_host_ledger
        // passes a fresh JobRecord, so such fields stay empty.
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

private:
    std::string_view source_;
};

}  // namespace

// ---- RecordText ----

void RecordText::assign(std::string_view text) {
    // Empty text needs no allocation and drops any storage held.
    if (text.empty()) {
        clear();
        return;
    }
    // Copied before the old storage goes: text may be a view of it.
    auto copy = std::make_unique_for_overwrite<char[]>(text.size());
    std::memcpy(copy.get(), text.data(), text.size());
    owned_ = std::move(copy);
    // The view now points into this object's own storage, whatever text pointed into.
    view_ = std::string_view(owned_.get(), text.size());
}

std::ostream& operator<<(std::ostream& out, const RecordText& text) { return out << text.view(); }

// ---- JobMap ----

JobMap::JobMap(std::initializer_list<value_type> records) : entries_(records) { sort_keeping_last(); }

JobMap& JobMap::operator=(const JobMap& other) {
    if (this != &other) {
        // The copy is taken before any state of this map is dropped.
        std::vector<value_type> copy = other.records();
        shared_.reset();
        entries_ = std::move(copy);
        text_.reset();  // the copies point into nothing of it
    }
    return *this;
}

JobMap::~JobMap() {
    if (!text_) return;  // built by hand, not read
    // Only the memory is of use to the next reading; the bytes are read over.
    entries_.clear();
    // Another map made by share() may still hold the text; then it stays with that map.
    if (text_.use_count() == 1) give_back_ledger_buffer(std::move(*text_));
    SpareMemory& memory = spare();
    std::lock_guard lock(memory.mutex);
    // Only a vector with more room than the spare one replaces it.
    if (entries_.capacity() > memory.entries.capacity()) memory.entries = std::move(entries_);
}

// After this call entries_ is the vector every change works on; while records are shared, a
// private vector is built first, reusing the spare vector's room.
std::vector<JobMap::value_type>& JobMap::own() {
    if (shared_) {
        std::vector<value_type> copy = take_entries();
        copy.reserve(shared_->size());
        for (const auto& [key, record] : *shared_) copy.emplace_back(RecordText::share(key), share_record(record));
        entries_ = std::move(copy);
        shared_.reset();
    }
    return entries_;
}

// The first share of an owned map builds a shared vector beside it, so the copy is a snapshot; the
// copy holds no entries_ of its own until it is changed.
JobMap JobMap::share() const {
    JobMap copy;
    copy.text_ = text_;
    if (shared_) {
        copy.shared_ = shared_;
    } else {
        auto records = std::make_shared<std::vector<value_type>>();
        records->reserve(entries_.size());
        for (const auto& [key, record] : entries_) records->emplace_back(RecordText::share(key), share_record(record));
        copy.shared_ = std::move(records);
    }
    return copy;
}

// Compares the whole texts byte by byte; a map built by hand has no text and never matches.
bool JobMap::was_read_from(std::string_view text) const { return text_ && *text_ == text; }

JobMap::iterator JobMap::lower_bound(std::string_view key) {
    auto& entries = own();
    return std::lower_bound(entries.begin(), entries.end(), key, key_below);
}

JobMap::const_iterator JobMap::lower_bound(std::string_view key) const {
    return std::lower_bound(records().begin(), records().end(), key, key_below);
}

JobMap::iterator JobMap::find(std::string_view key) {
    // lower_bound has called own(), so entries_ is the vector the iterator points into and its end
    // is the right sentinel.
    auto at = lower_bound(key);
    return at != entries_.end() && at->first == key ? at : entries_.end();
}

JobMap::const_iterator JobMap::find(std::string_view key) const {
    auto at = lower_bound(key);
    return at != records().end() && at->first == key ? at : records().end();
}

JobRecord& JobMap::at(std::string_view key) {
    auto found = find(key);
    if (found == entries_.end()) throw std::out_of_range("no job record has this key");
    return found->second;
}

const JobRecord& JobMap::at(std::string_view key) const {
    auto found = find(key);
    if (found == records().end()) throw std::out_of_range("no job record has this key");
    return found->second;
}

// A missing key is inserted with an empty record.
JobRecord& JobMap::operator[](std::string_view key) { return emplace(key, JobRecord{}).first->second; }

std::pair<JobMap::iterator, bool> JobMap::insert_or_assign(std::string_view key, JobRecord record) {
    // Inserts an empty record when the key is new, then overwrites whichever record is there.
    auto [at, added] = emplace(key, JobRecord{});
    at->second = std::move(record);
    return {at, added};
}

JobMap::iterator JobMap::insert_or_assign(const_iterator hint, std::string_view key, JobRecord record) {
    auto at = emplace_hint(hint, key, JobRecord{});
    at->second = std::move(record);
    return at;
}

std::pair<JobMap::iterator, bool> JobMap::emplace(std::string_view key, JobRecord record) {
    auto at = lower_bound(key);
    // An existing key keeps its record; the record given is dropped.
    if (at != entries_.end() && at->first == key) return {at, false};
    RecordText owned_key(key);  // before the array moves: key may be a view of a record in it
    return {entries_.emplace(at, std::move(owned_key), std::move(record)), true};
}

JobMap::iterator JobMap::emplace_hint(const_iterator hint, std::string_view key, JobRecord record) {
    // The hint helps only where records are added in key order, at the end.
    const bool at_end = hint == records().end();
    auto& entries = own();
    // With keys "a" and "c", an end hint and key "d" append; key "b" falls back to the binary
    // search in emplace.
    if (at_end && (entries.empty() || entries.back().first < key)) {
        RecordText owned_key(key);
        entries.emplace_back(std::move(owned_key), std::move(record));
        return entries.end() - 1;
    }
    return emplace(key, std::move(record)).first;
}

JobMap::iterator JobMap::erase(const_iterator position) {
    // The position may come from const access to records still shared: kept as an index.
    const auto index = position - records().begin();
    auto& entries = own();
    return entries.erase(entries.begin() + index);
}

std::size_t JobMap::erase(std::string_view key) {
    auto found = find(key);
    // find has made the entries owned, so the iterator belongs to entries_.
    if (found == entries_.end()) return 0;
    entries_.erase(found);
    return 1;
}

void JobMap::sort_keeping_last() {
    if (std::is_sorted(entries_.begin(), entries_.end(),
                       [](const value_type& a, const value_type& b) { return a.first <= b.first; })) {
        return;  // strictly ascending: no key twice
    }
    // Stable sorting keeps records with equal keys in the order they were read; keys b(1), a(2),
    // b(3) become a(2), b(1), b(3), and then b(1) is dropped.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const value_type& a, const value_type& b) { return a.first < b.first; });
    // Equal keys now stand together in their first order; the last of each run stays.
    erase_if([this, next = std::size_t{1}](const value_type& entry) mutable {
        // next counts the calls, so with calls made in order it indexes the entry after the one
        // tested; an entry goes when that next entry has the same key.
        const bool later_one = next < entries_.size() && entries_[next].first == entry.first;
        ++next;
        return later_one;
    });
}

// ---- reading and writing ----

std::string take_ledger_buffer() {
    SpareMemory& memory = spare();
    std::lock_guard lock(memory.mutex);
    // Leaves an empty string behind; the next caller until a give-back gets no room.
    return std::move(memory.text);
}

void give_back_ledger_buffer(std::string buffer) {
    SpareMemory& memory = spare();
    std::lock_guard lock(memory.mutex);
    // Only a buffer with more room than the kept one replaces it.
    if (buffer.capacity() > memory.text.capacity()) memory.text = std::move(buffer);
}

std::expected<HostLedger, json::ReadError> read_host_ledger(std::string text) {
    using json::required;
    HostLedger ledger;
    JobMap& jobs = ledger.jobs;
    // The text moves into shared storage, so views into it stay valid for as long as any map made
    // from this one holds it.
    jobs.text_ = std::make_shared<std::string>(std::move(text));
    const std::string_view source = *jobs.text_;
    const RecordKeeper keeper(source);
    auto& entries = jobs.entries_;
    entries = take_entries();  // grown once, then kept from one reading to the next
    bool in_order = true;

    auto read = json::read_document(source, [&](json::Reader& r) {
        return r.read_record("struct HostLedger", {
            required("schema", [&](json::Reader& r) { return r.read_u32(ledger.schema); }),
            required("updated_at_ms", [&](json::Reader& r) { return r.read_u64(ledger.updated_at_ms); }),
            required("jobs", [&](json::Reader& r) {
                // Entries are appended as they are read; at the end they are sorted only if some
                // key came out of order.
                return r.read_map("a map", [&](std::string_view name, json::Reader& r) {
                    // The key is kept before the next string is read; the record is read
                    // in place.
                    auto& [key, record] = entries.emplace_back(keeper.keep(name), JobRecord{});
                    if (!keeper.read_record(r, record)) return false;
                    // Keys usually come in order, each once: then this was an append.
                    if (entries.size() > 1) {
                        auto& previous = entries[entries.size() - 2];
                        // A key repeated right after itself replaces the earlier record; a repeat
                        // further off, as in "a", "b", "a", shows up as out of order and is
                        // settled by sort_keeping_last, where the later one also wins.
                        if (key == previous.first) {
                            previous.second = std::move(record);  // the later one counts
                            entries.pop_back();
                        } else if (key < previous.first) {
                            in_order = false;
                        }
                    }
                    return true;
                });
            }),
        });
    });
    // On failure the ledger is dropped, and the JobMap destructor still hands the text and vector
    // to the spare store.
    if (!read) return std::unexpected(read.error());
    if (!in_order) jobs.sort_keeping_last();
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
    // An empty map is written as {} on the same line.
    if (ledger.jobs.empty()) {
        out += "{}";
    } else {
        out += "{";
        const char* separator = "\n    ";
        for (const auto& [key, record] : ledger.jobs) {
            out += separator;
            separator = ",\n    ";
            json::append_string(out, key);
            // Every text field is written, empty ones included; only the last one omits its
            // trailing comma.
            auto text = [&](std::string_view name, std::string_view value, bool last = false) {
                out += "\n      \"";
                out += name;
                out += "\": ";
                json::append_string(out, value);
                if (!last) out += ',';
            };
            // Numbers always take a comma, since a text field always follows them.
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
