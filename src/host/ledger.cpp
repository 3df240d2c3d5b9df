#include "host/ledger.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "common/handles.hpp"
#include "common/strict_json.hpp"
#include "common/text.hpp"
#include "host/state.hpp"

namespace tovenik::host {
namespace {

HelperError ledger_unreadable() { return HelperError{error_code::STATE_CORRUPT, "The print-helper ledger is unreadable."}; }

// Member positions in a record, in the written order.
enum RecordField : int {
    INTENT_ID,
    PAYLOAD_SHA256,
    STATE,
    PRINTER,
    OS_JOB_ID,
    CREATED_AT_MS,
    UPDATED_AT_MS,
    ERROR_CODE,
    ERROR_MESSAGE,
};
constexpr std::array<std::string_view, 9> RECORD_NAMES = {
    "intent_id", "payload_sha256", "state", "printer", "os_job_id",
    "created_at_ms", "updated_at_ms", "error_code", "error_message",
};
constexpr unsigned RECORD_REQUIRED = 1u << INTENT_ID | 1u << PAYLOAD_SHA256 | 1u << STATE | 1u << PRINTER |
                                     1u << CREATED_AT_MS | 1u << UPDATED_AT_MS;

enum TopField : int { SCHEMA, LEDGER_UPDATED_AT_MS, JOBS };
constexpr std::array<std::string_view, 3> TOP_NAMES = {"schema", "updated_at_ms", "jobs"};
constexpr unsigned TOP_REQUIRED = 1u << SCHEMA | 1u << LEDGER_UPDATED_AT_MS | 1u << JOBS;

constexpr int OTHER = -1;  // a member the reader does not know: skipped

template <std::size_t N>
int field_of(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return static_cast<int>(i);
    }
    return OTHER;
}

// Whether a byte stands for itself inside a string: printable ASCII other than the quote and
// the backslash. Such runs are the bulk of a ledger and are skipped in a tight loop.
constexpr std::array<bool, 256> PLAIN_BYTES = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Length of the UTF-8 sequence that starts with the byte at p (>= 0x80), or 0 when it is
// not valid: overlong forms, encoded surrogates and code points above U+10FFFF are refused.
std::size_t utf8_sequence(const unsigned char* p, std::size_t available) {
    unsigned char lead = p[0], low = 0x80, high = 0xBF;
    std::size_t length;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (available < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
    }
    return length;
}

// Reads ledger.json in one pass straight into the structures, without building a document:
// recursive descent over the bytes, the known members matched on their raw names, and the
// values of unknown members checked for well-formedness and dropped. Any fault makes the
// whole read fail; which fault it was does not matter to the caller.
class LedgerReader {
public:
    explicit LedgerReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool read(HostLedger& ledger) {
        skip_space();
        if (!read_top(ledger)) return false;
        skip_space();
        return p_ == end_;
    }

private:
    // Levels of nesting, the outermost object counting as 1.
    static constexpr std::size_t TOP_DEPTH = 1, RECORD_DEPTH = 3;
    static constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

    bool read_top(HostLedger& ledger) {
        unsigned seen = 0;
        bool read = read_object([&](std::string_view name) {
            int field = field_of(TOP_NAMES, name);
            if (field == OTHER) return skip_value(TOP_DEPTH + 1);
            if (!take_field(field, seen)) return false;
            switch (field) {
                case SCHEMA: {
                    std::uint64_t schema = 0;
                    if (!read_integer(std::numeric_limits<std::uint32_t>::max(), schema)) return false;
                    ledger.schema = static_cast<std::uint32_t>(schema);
                    return true;
                }
                case LEDGER_UPDATED_AT_MS:
                    return read_integer(U64_MAX, ledger.updated_at_ms);
                default:
                    return read_jobs(ledger.jobs);
            }
        });
        return read && (seen & TOP_REQUIRED) == TOP_REQUIRED;
    }

    bool read_jobs(std::map<std::string, JobRecord>& jobs) {
        return read_object([&](std::string_view name) {
            std::string key(name);  // the name's bytes may live in the scratch buffer
            JobRecord record;
            if (!read_record(record)) return false;
            // Keys usually come in order, so the hint makes this an append; a repeated key
            // replaces the earlier record.
            jobs.insert_or_assign(jobs.end(), std::move(key), std::move(record));
            return true;
        });
    }

    bool read_record(JobRecord& record) {
        unsigned seen = 0;
        bool read = read_object([&](std::string_view name) {
            int field = field_of(RECORD_NAMES, name);
            if (field == OTHER) return skip_value(RECORD_DEPTH + 1);
            if (!take_field(field, seen)) return false;
            if (field == CREATED_AT_MS) return read_integer(U64_MAX, record.created_at_ms);
            if (field == UPDATED_AT_MS) return read_integer(U64_MAX, record.updated_at_ms);
            std::string_view text;
            if (!read_string(text)) return false;
            record_text(record, field).assign(text);
            return true;
        });
        return read && (seen & RECORD_REQUIRED) == RECORD_REQUIRED;
    }

    static std::string& record_text(JobRecord& record, int field) {
        switch (field) {
            case INTENT_ID: return record.intent_id;
            case PAYLOAD_SHA256: return record.payload_sha256;
            case STATE: return record.state;
            case PRINTER: return record.printer;
            case OS_JOB_ID: return record.os_job_id;
            case ERROR_CODE: return record.error_code;
            default: return record.error_message;
        }
    }

    static bool take_field(int field, unsigned& seen) {
        unsigned bit = 1u << field;
        if (seen & bit) return false;  // a member given twice
        seen |= bit;
        return true;
    }

    // An object, next after white space; member(name) reads each value, which starts after
    // white space. The name may point into the scratch buffer, so it is used up before the
    // value is read.
    template <class Member>
    bool read_object(Member&& member) {
        if (!take('{')) return false;
        skip_space();
        if (take('}')) return true;
        do {
            skip_space();
            std::string_view name;
            if (!read_string(name)) return false;
            skip_space();
            if (!take(':')) return false;
            skip_space();
            if (!member(name)) return false;
            skip_space();
        } while (take(','));
        return take('}');
    }

    // Any JSON value, checked and dropped; depth is the level a container here would have.
    bool skip_value(std::size_t depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '"': {
                std::string_view ignored;
                return read_string(ignored);
            }
            case '{':
                return depth <= MAX_JSON_DEPTH && read_object([&](std::string_view) { return skip_value(depth + 1); });
            case '[':
                if (depth > MAX_JSON_DEPTH) return false;
                ++p_;
                skip_space();
                if (take(']')) return true;
                do {
                    skip_space();
                    if (!skip_value(depth + 1)) return false;
                    skip_space();
                } while (take(','));
                return take(']');
            case 't': return take_word("true");
            case 'f': return take_word("false");
            case 'n': return take_word("null");
            default: return skip_number();
        }
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool skip_number() {
        take('-');
        if (take('0')) {
        } else if (!skip_digits()) {
            return false;
        }
        if (take('.') && !skip_digits()) return false;
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!skip_digits()) return false;
        }
        return true;
    }

    bool skip_digits() {
        const char* start = p_;
        while (p_ != end_ && is_digit(*p_)) ++p_;
        return p_ != start;
    }

    // An integer without sign, leading zero, fraction or exponent, at most max.
    bool read_integer(std::uint64_t max, std::uint64_t& value) {
        if (p_ == end_ || !is_digit(*p_)) return false;
        value = 0;
        if (!take('0')) {
            while (p_ != end_ && is_digit(*p_)) {
                unsigned digit = static_cast<unsigned>(*p_ - '0');
                if (value > (max - digit) / 10) return false;
                value = value * 10 + digit;
                ++p_;
            }
        }
        // "01", "1.0" and "1e0" must not pass as the integer before them.
        return p_ == end_ || !(is_digit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E');
    }

    // A string, next at its opening quote. The result points into the text, or into the
    // scratch buffer when the string holds escapes; it stays valid until the next string.
    bool read_string(std::string_view& result) {
        if (!take('"')) return false;
        const char* start = p_;
        const char* copied = start;  // once escaped: the end of what the scratch buffer holds
        bool escaped = false;
        for (;;) {
            while (p_ != end_ && PLAIN_BYTES[static_cast<unsigned char>(*p_)]) ++p_;
            if (p_ == end_) return false;
            auto c = static_cast<unsigned char>(*p_);
            if (c == '"') break;
            if (c == '\\') {
                if (!escaped) scratch_.clear();
                escaped = true;
                scratch_.append(copied, p_);
                if (!unescape()) return false;
                copied = p_;
            } else if (c >= 0x80) {
                std::size_t length = utf8_sequence(reinterpret_cast<const unsigned char*>(p_), end_ - p_);
                if (length == 0) return false;
                p_ += length;
            } else {
                return false;  // a control character
            }
        }
        if (escaped) {
            scratch_.append(copied, p_);
            result = scratch_;
        } else {
            result = std::string_view(start, p_ - start);
        }
        ++p_;
        return true;
    }

    // One escape, next at its backslash, decoded onto the scratch buffer.
    bool unescape() {
        if (end_ - p_ < 2) return false;
        char kind = p_[1];
        p_ += 2;
        switch (kind) {
            case '"': case '\\': case '/': scratch_ += kind; return true;
            case 'b': scratch_ += '\b'; return true;
            case 'f': scratch_ += '\f'; return true;
            case 'n': scratch_ += '\n'; return true;
            case 'r': scratch_ += '\r'; return true;
            case 't': scratch_ += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        std::uint32_t unit = 0;
        if (!read_hex4(unit) || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate counts only with the low one right after it.
            std::uint32_t low = 0;
            if (!take('\\') || !take('u') || !read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(scratch_, unit);
        return true;
    }

    bool read_hex4(std::uint32_t& value) {
        if (end_ - p_ < 4) return false;
        for (int i = 0; i < 4; ++i, ++p_) {
            char c = *p_;
            unsigned digit;
            if (is_digit(c)) digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return false;
            value = value << 4 | digit;
        }
        return true;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    bool take_word(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    // JSON's white space only: space, tab, line feed, carriage return.
    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    const char* p_;
    const char* end_;
    std::string scratch_;  // decoded strings that held escapes
};

// JSON string with the escapes of the indented layout; other bytes go out unchanged.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;  // start of the run not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += HEX[c >> 4];
                out += HEX[c & 0xF];
        }
    }
    out.append(text, plain);
    out += '"';
}

bool is_missing_file(std::uint32_t code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_DRIVE ||
           code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
}

std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path) {
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(IoError::last_os_error());
    // Sized from the file, with one spare byte so the read that sees the end needs no
    // growth: copying megabytes into a larger buffer costs more than reading them.
    LARGE_INTEGER size{};
    std::size_t expected = ::GetFileSizeEx(file.get(), &size) ? static_cast<std::size_t>(size.QuadPart) : 0;
    std::string data(expected + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) data.resize(data.size() * 2);  // the file grew meanwhile
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - used, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(file.get(), data.data() + used, want, &got, nullptr)) {
            return std::unexpected(IoError::last_os_error());
        }
        if (got == 0) {
            data.resize(used);
            return data;
        }
        used += got;
    }
}

}  // namespace

std::expected<HostLedger, HelperError> parse_ledger(std::string_view text) {
    HostLedger ledger;
    if (!LedgerReader(text).read(ledger)) return std::unexpected(ledger_unreadable());
    if (ledger.schema != LEDGER_SCHEMA) {
        return std::unexpected(
            HelperError{error_code::STATE_VERSION, "The print-helper state was created by an incompatible version."});
    }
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
            append_json_string(out, key);
            auto text = [&](std::string_view name, const std::string& value, bool last = false) {
                out += "\n      \"";
                out += name;
                out += "\": ";
                append_json_string(out, value);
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
            text(RECORD_NAMES[INTENT_ID], record.intent_id);
            text(RECORD_NAMES[PAYLOAD_SHA256], record.payload_sha256);
            text(RECORD_NAMES[STATE], record.state);
            text(RECORD_NAMES[PRINTER], record.printer);
            text(RECORD_NAMES[OS_JOB_ID], record.os_job_id);
            number(RECORD_NAMES[CREATED_AT_MS], record.created_at_ms);
            number(RECORD_NAMES[UPDATED_AT_MS], record.updated_at_ms);
            text(RECORD_NAMES[ERROR_CODE], record.error_code);
            text(RECORD_NAMES[ERROR_MESSAGE], record.error_message, true);
            out += "\n    }";
        }
        out += "\n  }";
    }
    out += "\n}";
    return out;
}

std::expected<HostLedger, HelperError> load_ledger(const std::filesystem::path& folder) {
    auto text = read_whole_file(folder / LEDGER_FILE);
    if (!text) {
        if (is_missing_file(text.error().os_code)) return HostLedger{LEDGER_SCHEMA, now_unix_ms(), {}};
        return std::unexpected(
            HelperError{error_code::STATE_UNAVAILABLE, "Cannot read print-helper state: " + text.error().text()});
    }
    return parse_ledger(*text);
}

std::expected<void, HelperError> save_ledger(const std::filesystem::path& folder, const HostLedger& ledger) {
    if (auto written = write_file_atomic(folder / LEDGER_FILE, encode_ledger(ledger)); !written) {
        return std::unexpected(
            HelperError{error_code::STATE_UNAVAILABLE, "Cannot save print-helper state: " + written.error().text()});
    }
    return {};
}

bool reconcile_dispatching(HostLedger& ledger, std::uint64_t now) {
    bool changed = false;
    for (auto& [key, record] : ledger.jobs) {
        if (record.state != job_state::DISPATCHING) continue;
        record.state = job_state::UNKNOWN;
        record.error_code = error_code::HOST_RESTARTED;
        record.error_message = HOST_RESTARTED_MESSAGE;
        record.updated_at_ms = now;
        changed = true;
    }
    return changed;
}

bool apply_retention(HostLedger& ledger, std::uint64_t now) {
    auto& jobs = ledger.jobs;
    const std::size_t before = jobs.size();
    const std::uint64_t cutoff = now > LEDGER_RETENTION_MS ? now - LEDGER_RETENTION_MS : 0;
    std::erase_if(jobs, [&](const auto& entry) {
        return entry.second.state != job_state::DISPATCHING && entry.second.updated_at_ms < cutoff;
    });
    if (jobs.size() > LEDGER_MAX_RECORDS) {
        // Oldest first; equal times keep key order.
        std::vector<decltype(jobs.begin())> candidates;
        for (auto it = jobs.begin(); it != jobs.end(); ++it) {
            if (it->second.state != job_state::DISPATCHING) candidates.push_back(it);
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](auto a, auto b) { return a->second.updated_at_ms < b->second.updated_at_ms; });
        std::size_t excess = std::min(jobs.size() - LEDGER_MAX_RECORDS, candidates.size());
        for (std::size_t i = 0; i < excess; ++i) jobs.erase(candidates[i]);
    }
    return jobs.size() != before;
}

bool refresh_ledger(HostLedger& ledger, std::uint64_t now) {
    bool changed = reconcile_dispatching(ledger, now);
    changed = apply_retention(ledger, now) || changed;
    ledger.updated_at_ms = now;
    return changed;
}

std::expected<HostLedger, HelperError> prepare_ledger(const std::filesystem::path& folder) {
    auto ledger = load_ledger(folder);
    if (!ledger) return ledger;
    if (refresh_ledger(*ledger, now_unix_ms())) {
        if (auto saved = save_ledger(folder, *ledger); !saved) return std::unexpected(saved.error());
    }
    return ledger;
}

}  // namespace tovenik::host
