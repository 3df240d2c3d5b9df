#include "bridge/text_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace tovenik::bridge {
namespace {

bool is_blank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; }
bool ends_word(char32_t c) { return c == U'.' || c == U',' || c == U';' || c == U'!' || c == U'?' || c == U'"'; }

// The advances of a run, asked of the font once per character for ASCII; when `noting`,
// every character met is noted once.
class AdvanceMemo {
public:
    AdvanceMemo(const Advances& advances, bool noting) : advances_(advances), noting_(noting) { ascii_.fill(UNKNOWN); }

    float operator()(char32_t c) {
        if (c < ascii_.size()) {
            float& known = ascii_[c];
            if (std::isnan(known)) {
                known = advances_.advance(c);
                if (noting_) met_.emplace_back(c, known);
            }
            return known;
        }
        const float advance = advances_.advance(c);
        if (!noting_) return advance;
        if (!seen_) seen_ = std::make_unique<std::uint64_t[]>(WORDS);  // zeroed
        std::uint64_t& word = seen_[c / 64];
        const std::uint64_t bit = std::uint64_t{1} << (c % 64);
        if ((word & bit) == 0) {
            word |= bit;
            met_.emplace_back(c, advance);
        }
        return advance;
    }

    // Adds what this run met to the layout's list, in code point order, each once.
    void note_in(TextLayout& layout) {
        auto& all = layout.advances;
        all.insert(all.end(), met_.begin(), met_.end());
        std::ranges::sort(all);
        const auto repeated = std::ranges::unique(all, {}, &std::pair<char32_t, float>::first);
        all.erase(repeated.begin(), repeated.end());
    }

private:
    static constexpr float UNKNOWN = std::numeric_limits<float>::quiet_NaN();
    static constexpr std::size_t WORDS = (0x10FFFF + 1) / 64;

    const Advances& advances_;
    bool noting_;
    std::array<float, 128> ascii_{};
    std::unique_ptr<std::uint64_t[]> seen_;
    std::vector<std::pair<char32_t, float>> met_;
};

// Greedy line breaking, one character at a time: where a line may end is remembered as it
// passes, so nothing is read twice.
class LineBreaker {
public:
    LineBreaker(TextLayout& layout, std::optional<double> wrap_width)
        : layout_(layout), wrap_(wrap_width), line_begin_(layout.line_starts.back()) {}

    void line_feed(std::size_t next) {
        end_line(ink_, next);
        reset();
    }

    void character(char32_t c, std::size_t at, std::size_t length, double advance) {
        if (is_blank(c)) {
            if (wrap_ && chars_ >= MAX_LINE_CHARS) {
                end_line(ink_, at);
                reset();
            }
            if (!in_blanks_) {
                blanks_begin_ = at;
                blanks_ink_ = ink_;
                in_blanks_ = true;
            }
            width_ += advance;
            ++chars_;
            return;
        }
        if (in_blanks_) {
            // The line may end before these blanks and go on here.
            candidate_ = Candidate{blanks_begin_, blanks_ink_, at, width_, chars_};
            in_blanks_ = false;
        }
        if (wrap_) {
            while (chars_ > 0 && (width_ + advance > *wrap_ || chars_ >= MAX_LINE_CHARS)) break_before(at);
        }
        width_ += advance;
        ++chars_;
        ink_ = width_;
        if (ends_word(c)) candidate_ = Candidate{at + length, ink_, at + length, width_, chars_};
    }

    // The line in progress is the first that the bytes from here on may change.
    void settle() {
        layout_.settled_lines = layout_.line_starts.size() - 1;
        layout_.settled_width = layout_.width;
    }

    void finish() { layout_.width = std::max(layout_.width, ink_); }

private:
    // A place where the line may end (`end`, its width there `ink`) and the next one begin
    // (`resume`, with `width` and `chars` of this line before it).
    struct Candidate {
        std::size_t end;
        double ink;
        std::size_t resume;
        double width;
        std::size_t chars;
    };

    void end_line(double line_width, std::size_t next) {
        layout_.width = std::max(layout_.width, line_width);
        layout_.line_starts.push_back(next);
        line_begin_ = next;
    }

    void reset() {
        width_ = ink_ = 0;
        chars_ = 0;
        candidate_.reset();
        in_blanks_ = false;
    }

    // The character at `at` does not fit: the line ends at the last place it may, or
    // before this character when there is none.
    void break_before(std::size_t at) {
        if (candidate_ && candidate_->end > line_begin_) {
            const Candidate c = *candidate_;
            end_line(c.ink, c.resume);
            width_ -= c.width;
            chars_ -= c.chars;
            ink_ = width_;  // no blank since the candidate, or it would be a later one
        } else {
            end_line(ink_, at);
            width_ = ink_ = 0;
            chars_ = 0;
        }
        candidate_.reset();
    }

    TextLayout& layout_;
    std::optional<double> wrap_;
    std::size_t line_begin_;
    double width_ = 0;  // of the line so far
    double ink_ = 0;    // the same without the blanks at its end
    std::size_t chars_ = 0;
    std::optional<Candidate> candidate_;
    bool in_blanks_ = false;
    std::size_t blanks_begin_ = 0;
    double blanks_ink_ = 0;
};

// Lays out the text from the start of the layout's last line on.
void lay_out_from_last_line(TextLayout& layout, const TextPieces& text, const Advances& advances,
                            std::optional<double> wrap_width, bool noting) {
    LineBreaker breaker(layout, wrap_width);
    AdvanceMemo memo(advances, noting);
    bool settled = false;
    for_each_char(text, layout.line_starts.back(), [&](char32_t c, std::size_t at, std::size_t length) {
        if (!settled && at >= layout.settled_end) {
            breaker.settle();
            settled = true;
        }
        if (c == U'\n') {
            breaker.line_feed(at + length);
        } else if (c != U'\r') {
            breaker.character(c, at, length, memo(c));
        }
        return true;
    });
    if (!settled) breaker.settle();
    breaker.finish();
    memo.note_in(layout);
}

}  // namespace

TextPieces::TextPieces(std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) append(piece);
}

void TextPieces::append(std::string_view piece) {
    // Callers build texts of a fixed few pieces; one more is a programming error.
    if (count_ == pieces_.size()) std::abort();
    pieces_[count_++] = piece;
    size_ += piece.size();
}

bool operator==(const TextPieces& a, const TextPieces& b) { return std::ranges::equal(a.pieces(), b.pieces()); }

std::pair<std::size_t, std::size_t> TextLayout::line_bytes(std::size_t i, std::size_t text_size) const {
    const std::size_t begin = std::min(line_starts[i], text_size);
    const std::size_t end = i + 1 < line_starts.size() ? std::min(line_starts[i + 1], text_size) : text_size;
    return {begin, std::max(begin, end)};
}

TextLayout lay_out_text(const TextPieces& text, const Advances& advances, std::optional<double> wrap_width) {
    TextLayout layout;
    layout.settled_end = text.size();
    lay_out_from_last_line(layout, text, advances, wrap_width, false);
    return layout;
}

TextLayout lay_out_kept_text(const TextPieces& text, const Advances& advances, std::optional<double> wrap_width,
                             std::size_t settled_end) {
    TextLayout layout;
    layout.settled_end = settled_end;
    lay_out_from_last_line(layout, text, advances, wrap_width, true);
    return layout;
}

void lay_out_ending(TextLayout& layout, const TextPieces& text, const Advances& advances,
                    std::optional<double> wrap_width) {
    layout.line_starts.resize(layout.settled_lines + 1);
    layout.width = layout.settled_width;
    lay_out_from_last_line(layout, text, advances, wrap_width, true);
}

bool measures_alike(const TextLayout& layout, const Advances& advances) {
    return std::ranges::all_of(layout.advances, [&](const auto& met) { return advances.advance(met.first) == met.second; });
}

std::pair<std::size_t, std::size_t> visible_lines(std::size_t line_count, double line_height, double top, double bottom) {
    if (!(line_height > 0) || line_count == 0) return {0, 0};
    const double count = static_cast<double>(line_count);
    const double first = std::clamp(std::floor(top / line_height), 0.0, count);
    const double last = std::clamp(std::ceil(bottom / line_height), first, count);
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

}  // namespace tovenik::bridge
