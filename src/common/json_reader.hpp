#pragma once
// Strict JSON reading for every record both programs read.
//
// One scanner walks the bytes once, without building a document: a record is a short list
// of its members, each with the reader of its value, and the scanner enforces the rules
// every record shares. Member names match exactly after unescaping; a known name given
// twice is refused; other names are skipped whatever their (well-formed) value; required
// members are looked for in declared order after the closing brace; null is a value of its
// own that only the optional readers take; integers are written without sign, fraction or
// exponent; strings must be valid UTF-8 without unescaped control characters; nesting is
// limited; only white space may follow the document. A number that is skipped is only
// checked for its grammar, never converted, so reading stays linear in the input.
//
// The first error stops the reading. Its text is worded the way the status window shows
// it ("missing field `jobs`", "invalid type: null, expected a map"), with its position.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tovenik::json {

// The outermost value counts as the first level.
inline constexpr std::size_t MAX_DEPTH = 127;

// The most members one record declares: the members seen are kept as the bits of one word.
inline constexpr std::size_t MAX_RECORD_MEMBERS = 64;

struct ReadError {
    std::string message;  // e.g. "duplicate field `queues`"
    std::size_t line = 1;    // counted from 1 at each line feed
    std::size_t column = 0;  // bytes read on that line up to the fault

    // message + " at line L column C"
    std::string text() const;

    friend bool operator==(const ReadError&, const ReadError&) = default;
};

// A non-owning reference to a callable; the member readers are lambdas that live for the
// duration of the read call they are passed to.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
    FunctionRef(F&& f) noexcept  // NOLINT(google-explicit-constructor): built from lambdas at call sites
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

class Reader;

// Reads one value from the reader; returns false once the reader holds an error.
using ValueReader = FunctionRef<bool(Reader&)>;

// One member of a record: its exact name, whether the record is refused without it, and
// the reader of its value.
struct Member {
    std::string_view name;
    bool required;
    ValueReader read;
};

inline Member required(std::string_view name, ValueReader read) { return Member{name, true, read}; }
inline Member optional(std::string_view name, ValueReader read) { return Member{name, false, read}; }

class Reader {
public:
    explicit Reader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    // The whole text as one value read by `value`, followed by nothing but white space.
    bool read_document(ValueReader value);

    // Each reader below first skips white space, then reads one value; on a value of the
    // wrong JSON type it fails with "invalid type: <what was found>, expected <expected>".

    // An object read member by member; a declaration of more than MAX_RECORD_MEMBERS
    // members does not compile.
    template <std::size_t N>
        requires(N <= MAX_RECORD_MEMBERS)
    bool read_record(std::string_view expected, const Member (&members)[N]) {
        return read_members(expected, members);
    }
    // The same inside a generic value (a request's payload), where a repeated name keeps its
    // last value instead of being refused: the object is read through first, taking each
    // member's value text, then the members' readers run on the last texts in declared order.
    template <std::size_t N>
        requires(N <= MAX_RECORD_MEMBERS)
    bool read_record_last_wins(std::string_view expected, const Member (&members)[N]) {
        return read_members_last_wins(expected, members);
    }
    // The array form of a record: its members' values by position, in declared order; at
    // least `required` of them, at most `elements.size()`.
    bool read_tuple(std::string_view expected, std::size_t required, std::initializer_list<ValueReader> elements);
    // An object of any names; `value` reads each value, given its unescaped name (valid until
    // the next string is read). A repeated name is handed over again.
    bool read_map(std::string_view expected, FunctionRef<bool(std::string_view name, Reader&)> value);
    // An array; `element` reads each element.
    bool read_sequence(std::string_view expected, ValueReader element);

    // Replaces what `out` holds; left untouched when it holds the same text already.
    bool read_string(std::string& out, std::string_view expected = "a string");
    // The unescaped text, pointing into the input or into a scratch buffer; valid until the
    // next string is read.
    bool read_string_view(std::string_view& out, std::string_view expected = "a string");
    // null gives none.
    bool read_optional_string(std::optional<std::string>& out, std::string_view expected = "a string");
    bool read_bool(bool& out, std::string_view expected = "a boolean");
    // Integers within range; a negative integer or one above the maximum fails with
    // "invalid value: integer `N`, expected <expected>".
    bool read_u64(std::uint64_t& out, std::string_view expected = "u64");
    bool read_u32(std::uint32_t& out, std::string_view expected = "u32");
    bool read_u16(std::uint16_t& out, std::string_view expected = "u16");
    // null gives none.
    bool read_optional_u64(std::optional<std::uint64_t>& out, std::string_view expected = "u64");

    // Any well-formed value, checked and dropped.
    bool skip_value();
    // Any well-formed value, checked like skip_value; `out` is its text exactly as written,
    // without the white space around it, pointing into the input.
    bool read_value_text(std::string_view& out);

    // Whether the next value (after white space) opens an array: for records that may also
    // be written in their array form.
    bool at_sequence();

    // Records `message` at the current position (the first error wins) and returns false.
    bool fail(std::string message);

    // Bytes read so far: where the next value starts, white space aside.
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

    bool failed() const { return error_.has_value(); }
    const ReadError& error() const { return *error_; }

private:
    enum class Kind { null, boolean, number, string, sequence, map, none };

    // A reader of the same input from `at` on, at the given nesting level; positions in its
    // errors count from the start of the whole input.
    Reader(const Reader& outer, const char* at, std::size_t depth)
        : begin_(outer.begin_), p_(at), end_(outer.end_), depth_(depth) {}

    // The two record readers behind the declarations' bound.
    bool read_members(std::string_view expected, std::span<const Member> members);
    bool read_members_last_wins(std::string_view expected, std::span<const Member> members);
    Kind peek_kind();
    bool type_error(std::string_view expected);
    bool read_unsigned(std::uint64_t max, std::uint64_t& out, std::string_view expected);
    bool scan_string(std::string_view& out);
    bool unescape();
    bool read_hex4(std::uint32_t& value);
    bool scan_number(bool& integral);
    bool enter();
    bool take(char c);
    bool take_word(std::string_view word);
    void skip_space();
    bool syntax_error(std::string message);  // at the byte just looked at

    const char* begin_;
    const char* p_;
    const char* end_;
    std::size_t depth_ = 0;
    std::string scratch_;  // unescaped strings
    std::optional<ReadError> error_;
};

// Reads `text` as one document whose value `value` reads.
std::expected<void, ReadError> read_document(std::string_view text, ValueReader value);

}  // namespace tovenik::json
