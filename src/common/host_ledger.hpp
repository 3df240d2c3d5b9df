#pragma once
// ledger.json: the print host's durable record of its print attempts, as the host reads
// and writes it. The status window reads the same file with rules of its own.
//
// The host reads the whole ledger for every message, and a full one holds thousands of
// records. A ledger read from a file therefore keeps the file's text in one buffer and
// its records point into it, in one flat array sorted by key: reading it costs no heap
// block per record or text. Only texts that somebody sets are copies of their own.

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json_reader.hpp"

namespace tovenik {

namespace job_state {
inline constexpr std::string_view DISPATCHING = "DISPATCHING";
inline constexpr std::string_view SUBMITTED = "SUBMITTED";
inline constexpr std::string_view OBSERVED = "OBSERVED";
inline constexpr std::string_view COMPLETED = "COMPLETED";
inline constexpr std::string_view UNKNOWN = "UNKNOWN";
inline constexpr std::string_view FAILED = "FAILED";
}  // namespace job_state

inline constexpr std::uint32_t LEDGER_SCHEMA = 1;

class RecordText;
struct HostLedger;

// Anything that reads as a string_view, other than a RecordText itself.
template <class T>
concept TextLike = std::is_convertible_v<const T&, std::string_view> &&
                   !std::is_same_v<std::remove_cvref_t<T>, RecordText>;

// A text of a ledger record: either a view of the text of the file its ledger was read
// from, or a copy of its own. Setting it, and copying it, always makes a copy of its own,
// so a record copied out of its ledger stands alone; moving keeps a view a view, so a
// record moved out of a ledger read from a file must not outlive that ledger.
class RecordText {
public:
    RecordText() noexcept = default;
    template <TextLike T>
    RecordText(const T& text) {  // NOLINT(google-explicit-constructor): set like a string
        assign(std::string_view(text));
    }
    RecordText(const RecordText& other) { assign(other.view_); }
    RecordText(RecordText&& other) noexcept
        : view_(std::exchange(other.view_, {})), owned_(std::move(other.owned_)) {}
    RecordText& operator=(const RecordText& other) {
        if (this != &other) assign(other.view_);
        return *this;
    }
    RecordText& operator=(RecordText&& other) noexcept {
        view_ = std::exchange(other.view_, {});
        owned_ = std::move(other.owned_);
        return *this;
    }
    template <TextLike T>
    RecordText& operator=(const T& text) {
        assign(std::string_view(text));
        return *this;
    }
    ~RecordText() = default;

    // A view of bytes that outlive this text and every text moved from it.
    static RecordText borrowed(std::string_view bytes) noexcept {
        RecordText text;
        text.view_ = bytes;
        return text;
    }
    // A copy that stays a view where `other` is one: for a copy kept beside the same bytes.
    static RecordText share(const RecordText& other) {
        return other.owned_ ? RecordText(other) : borrowed(other.view_);
    }

    std::string_view view() const noexcept { return view_; }
    operator std::string_view() const noexcept { return view_; }  // NOLINT(google-explicit-constructor)
    std::string str() const { return std::string(view_); }
    const char* data() const noexcept { return view_.data(); }
    std::size_t size() const noexcept { return view_.size(); }
    bool empty() const noexcept { return view_.empty(); }
    bool starts_with(std::string_view prefix) const noexcept { return view_.starts_with(prefix); }
    void clear() noexcept {
        view_ = {};
        owned_.reset();
    }

    friend bool operator==(const RecordText& a, const RecordText& b) noexcept { return a.view_ == b.view_; }
    friend std::strong_ordering operator<=>(const RecordText& a, const RecordText& b) noexcept {
        return a.view_ <=> b.view_;
    }
    template <TextLike T>
    friend bool operator==(const RecordText& a, const T& b) noexcept {
        return a.view_ == std::string_view(b);
    }
    template <TextLike T>
    friend std::strong_ordering operator<=>(const RecordText& a, const T& b) noexcept {
        return a.view_ <=> std::string_view(b);
    }
    friend std::string operator+(const RecordText& a, const RecordText& b) { return a.str().append(b.view_); }
    template <TextLike T>
    friend std::string operator+(const RecordText& a, const T& b) {
        return a.str().append(std::string_view(b));
    }
    template <TextLike T>
    friend std::string operator+(const T& a, const RecordText& b) {
        return std::string(std::string_view(a)).append(b.view_);
    }
    friend std::ostream& operator<<(std::ostream& out, const RecordText& text);

private:
    void assign(std::string_view text);

    std::string_view view_;
    std::unique_ptr<char[]> owned_;  // what view_ shows, when it is a copy of its own
};

// One print attempt. Texts are stored as read; an unset text is "".
struct JobRecord {
    RecordText intent_id;
    RecordText payload_sha256;
    RecordText state;
    RecordText printer;
    RecordText os_job_id;
    std::uint64_t created_at_ms = 0;
    std::uint64_t updated_at_ms = 0;
    RecordText error_code;
    RecordText error_message;

    friend bool operator==(const JobRecord&, const JobRecord&) = default;
};

// The records of a ledger by key, in ascending byte order of the keys, with the lookups
// and changes of a std::map (keys are not to be changed through iterators). Changes move
// the records behind the changed one, so iterators and references are valid only until
// the next change. A ledger read from a
// file also holds the file's text, which its records point into; copies of the map copy
// the texts and leave that text behind.
//
// Maps made by share() hold the same records as the map they were made from until their
// first change (or non-const access), which copies them: iterators taken from such a map
// through const access do not survive a later non-const one.
class JobMap {
public:
    using value_type = std::pair<RecordText, JobRecord>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    JobMap() = default;
    // Sorted by key; of records with one key the last stays.
    JobMap(std::initializer_list<value_type> records);
    JobMap(const JobMap& other) : entries_(other.records()) {}
    JobMap(JobMap&& other) noexcept = default;
    JobMap& operator=(const JobMap& other);
    JobMap& operator=(JobMap&& other) noexcept = default;
    ~JobMap();

    iterator begin() { return own().begin(); }
    iterator end() { return own().end(); }
    const_iterator begin() const noexcept { return records().begin(); }
    const_iterator end() const noexcept { return records().end(); }
    std::size_t size() const noexcept { return records().size(); }
    bool empty() const noexcept { return records().empty(); }

    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != end(); }
    std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
    // Throws std::out_of_range when no record has the key, like std::map.
    JobRecord& at(std::string_view key);
    const JobRecord& at(std::string_view key) const;
    // The record under key, added empty when there is none.
    JobRecord& operator[](std::string_view key);

    // Adds the record, or replaces the one under key; true when added.
    std::pair<iterator, bool> insert_or_assign(std::string_view key, JobRecord record);
    // The same; adding after the last key costs no search when hint is end().
    iterator insert_or_assign(const_iterator hint, std::string_view key, JobRecord record);
    // Adds the record unless one has the key; true when added.
    std::pair<iterator, bool> emplace(std::string_view key, JobRecord record);
    iterator emplace_hint(const_iterator hint, std::string_view key, JobRecord record);

    iterator erase(const_iterator position);
    std::size_t erase(std::string_view key);
    // Removes every record (key and record as one value_type) for which `remove` is true;
    // `remove` sees each record once, in key order. Returns how many went.
    template <class Predicate>
    std::size_t erase_if(Predicate remove) {
        auto& entries = own();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (remove(std::as_const(entries[i]))) continue;
            if (kept != i) entries[kept] = std::move(entries[i]);
            ++kept;
        }
        const std::size_t removed = entries.size() - kept;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
        return removed;
    }
    void clear() noexcept {
        shared_.reset();
        entries_.clear();
    }

    friend bool operator==(const JobMap& a, const JobMap& b) { return a.records() == b.records(); }

    // A map of the same records that shares the file text this map was read from, so that
    // the texts read from it stay views, and shares the records themselves until one of
    // the two maps changes: no heap block per record or text.
    JobMap share() const;
    // Whether this map was read from exactly these bytes.
    bool was_read_from(std::string_view text) const;

private:
    friend std::expected<HostLedger, json::ReadError> read_host_ledger(std::string text);

    const std::vector<value_type>& records() const noexcept { return shared_ ? *shared_ : entries_; }
    // The records to change: shared ones are copied first (their texts stay views).
    std::vector<value_type>& own();
    // Where a record of this key belongs: the first one not below it.
    iterator lower_bound(std::string_view key);
    const_iterator lower_bound(std::string_view key) const;
    // Sorts records that came in another order; of records with one key the last stays.
    void sort_keeping_last();

    std::shared_ptr<std::string> text_;  // the file text that read texts are views of
    std::shared_ptr<const std::vector<value_type>> shared_;  // records shared with other maps, until a change
    std::vector<value_type> entries_;                        // this map's own records, when none are shared
};

struct HostLedger {
    std::uint32_t schema = LEDGER_SCHEMA;
    std::uint64_t updated_at_ms = 0;
    JobMap jobs;  // by key, ascending byte order

    friend bool operator==(const HostLedger&, const HostLedger&) = default;
};

// The ledger as the host wrote it: every member the host writes is required except the
// three texts of a record that read as "" when absent; a repeated key keeps its last
// record. The schema is not checked here. The ledger keeps `text`, and its records point
// into it.
std::expected<HostLedger, json::ReadError> read_host_ledger(std::string text);

// Memory for reading ledger texts, used again from one reading to the next: a full
// ledger's text is megabytes, and fresh memory of that size costs more than reading into
// it. take_ledger_buffer gives the kept buffer (or an empty one); a ledger read from a
// file gives its text back when the last map sharing it goes, and give_back_ledger_buffer
// takes back a buffer that was not kept by a ledger.
std::string take_ledger_buffer();
void give_back_ledger_buffer(std::string buffer);

// The indented layout: nine members per record, keys in byte order, no final line break.
std::string encode_ledger(const HostLedger& ledger);

}  // namespace tovenik
