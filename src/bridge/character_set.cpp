/*
 * Holds a set of code points as one bit per value in a fixed array of 64-bit words, with a running
 * count so that size() needs no scan. collect_text_characters fills it from UTF-8 text, skipping
 * ASCII in eight-byte steps and stopping at a limit that collect_status_characters shares across
 * every text of a snapshot. glyph_ranges then turns the bits, read in increasing order through
 * code_points(), into first/last pairs ended by a 0.
 */
#include "bridge/character_set.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/text.hpp"

namespace tovenik::bridge {
namespace {

constexpr std::size_t WORD_BITS = 64;
// 0x110000 / 64 = 17408 words, 136 KiB; the division is exact, so every code point up to
// MAX_CODE_POINT has a bit.
constexpr std::size_t WORD_COUNT = (std::size_t(MAX_CODE_POINT) + 1) / WORD_BITS;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

CodePointSet::CodePointSet() : words_(WORD_COUNT, 0) {}

bool CodePointSet::insert(char32_t c) {
    if (c > MAX_CODE_POINT) return false;
    std::uint64_t& word = words_[c / WORD_BITS];
    // For example U+0041 (65) is bit 1 of word 1.
    const std::uint64_t bit = std::uint64_t(1) << (c % WORD_BITS);
    // A duplicate leaves size_ alone, so it counts distinct code points.
    if (word & bit) return false;
    word |= bit;
    ++size_;
    return true;
}

void CodePointSet::insert_range(char32_t first, char32_t last) {
    for (char32_t c = first; c <= last && c <= MAX_CODE_POINT; ++c) insert(c);
}

void CodePointSet::insert_all(const CodePointSet& other) {
    // The two sets may overlap, so the count is recomputed from the merged words rather than
    // added.
    size_ = 0;
    for (std::size_t i = 0; i < WORD_COUNT; ++i) {
        words_[i] |= other.words_[i];
        size_ += static_cast<std::size_t>(std::popcount(words_[i]));
    }
}

bool CodePointSet::contains(char32_t c) const {
    return c <= MAX_CODE_POINT && (words_[c / WORD_BITS] >> (c % WORD_BITS) & 1) != 0;
}

bool CodePointSet::includes(const CodePointSet& other) const {
    for (std::size_t i = 0; i < WORD_COUNT; ++i) {
        if ((other.words_[i] & ~words_[i]) != 0) return false;
    }
    return true;
}

void CodePointSet::clear() {
    std::ranges::fill(words_, 0);
    size_ = 0;
}

std::vector<char32_t> CodePointSet::code_points() const {
    std::vector<char32_t> out;
    out.reserve(size_);
    for (std::size_t i = 0; i < WORD_COUNT; ++i) {
        // word &= word - 1 clears the lowest set bit, so bits come out lowest first: 0b1010 in
        // word 0 yields 1, then 3.
        for (std::uint64_t word = words_[i]; word != 0; word &= word - 1) {
            out.push_back(static_cast<char32_t>(i * WORD_BITS + static_cast<std::size_t>(std::countr_zero(word))));
        }
    }
    return out;
}

CodePointSet fixed_text_characters() {
    CodePointSet set;
    set.insert_range(0x20, 0x7E);
    for (char32_t c : {U'\u00A9', U'\u00B7', U'\u2026', U'\u25CF', U'\uFFFD'}) set.insert(c);
    return set;
}

void collect_text_characters(std::string_view text, CodePointSet& set, std::size_t limit) {
    std::size_t i = 0;
    // The limit is checked before each character and each pass inserts at most one, so a set that
    // starts below the limit stops exactly at it.
    while (i < text.size() && set.size() < limit) {
        // Whole words of ASCII at a time: most texts are ASCII, and some are very long.
        while (text.size() - i >= sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & HIGH_BITS) != 0) break;
            i += sizeof word;
        }
        if (i == text.size()) break;
        // A lone ASCII byte: the tail shorter than eight bytes, or the bytes before a non-ASCII
        // byte within a word.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Sequence sequence = next_utf8_sequence(text.substr(i));
        i += sequence.length;
        const char32_t c = sequence.valid ? sequence.code_point : U'\uFFFD';
        if (!is_control(c)) set.insert(c);
    }
}

void collect_status_characters(const Snapshot& snapshot, const std::optional<std::string>& message, CodePointSet& set,
                               std::size_t limit) {
    auto collect = [&](std::string_view text) { collect_text_characters(text, set, limit); };
    for (const PrinterQueue& queue : snapshot.queues) {
        collect(queue.name);
        collect(queue.state);
    }
    for (const JobRecord& job : snapshot.jobs) {
        for (const std::string* text : {&job.intent_id, &job.state, &job.printer, &job.os_job_id, &job.error_code}) {
            collect(*text);
        }
    }
    if (snapshot.warning) collect(*snapshot.warning);
    if (message) collect(*message);
    collect(path_to_utf8_lossy(snapshot.host_path));
}

std::vector<std::uint32_t> glyph_ranges(const CodePointSet& set) {
    std::vector<std::uint32_t> ranges;
    for (char32_t c : set.code_points()) {
        if (c == 0) continue;  // a 0 ends the list
        // Contiguous code points extend the last pair: {0x41, 0x42, 0x43, 0x100} gives 0x41, 0x43,
        // 0x100, 0x100, 0.
        if (!ranges.empty() && ranges.back() + 1 == c) {
            ranges.back() = c;
        } else {
            ranges.push_back(c);
            ranges.push_back(c);
        }
    }
    ranges.push_back(0);
    return ranges;
}

}  // namespace tovenik::bridge
