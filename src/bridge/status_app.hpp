#pragma once
// The whole state of the status window and what can be decided about it without drawing:
// taking up a refresh outcome, the message texts, when to refresh next, the card texts,
// captions, ages and the diagnostics text.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/refresh.hpp"
#include "bridge/snapshot.hpp"
#include "bridge/text_layout.hpp"

namespace tovenik::bridge {

using MonotonicClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds AUTO_REFRESH_INTERVAL{5};
inline constexpr std::chrono::seconds REPAINT_INTERVAL{1};
inline constexpr std::chrono::seconds COPIED_NOTE_DURATION{3};
inline constexpr std::size_t MAX_FAILURE_CHARS = 180;
inline constexpr std::size_t MAX_INTENT_ID_CHARS = 34;

// The texts of the snapshot that wrap and may be of any length (the ledger's texts are
// whatever its file holds): each is laid out once and kept while the snapshot's text, the
// wrap width and the font stay, so that a frame handles only the lines it shows.
enum class LongText { job_detail, job_error, warning };
struct LongTextKey {
    LongText kind;
    std::size_t index = 0;  // of the job

    friend bool operator==(const LongTextKey&, const LongTextKey&) = default;
};

// The text at `key` as pieces of the snapshot (the job detail without its age), or none.
std::optional<TextPieces> long_text(const Snapshot& snapshot, LongTextKey key);

class LongTextLayouts {
public:
    // The lines of the text at `key`, `text` followed by `ending` (which may change from
    // frame to frame, the age), wrapped at `wrap_width`: the kept layout while it still
    // fits, otherwise laid out now.
    const TextLayout& layout(LongTextKey key, const TextPieces& text, std::string_view ending, const Advances& advances,
                             double wrap_width);
    // Before `next` replaces `current`: keeps only the layouts whose texts stay the same.
    void keep_unchanged(const Snapshot& current, const Snapshot& next);
    std::size_t size() const { return kept_.size(); }

private:
    struct Kept {
        LongTextKey key;
        std::size_t text_size;
        double wrap_width;
        std::string ending;
        TextLayout layout;
    };
    std::vector<Kept> kept_;
};

// Only the window's thread touches it.
struct StatusApp {
    Snapshot snapshot;
    // The snapshot last taken out of use, handed to the next refresh to read over (see
    // start_refresh): a huge snapshot that stays the same then costs no writing.
    Snapshot spare;
    std::optional<RefreshReceiver> pending_refresh;
    std::optional<std::string> message;
    MonotonicClock::time_point last_refresh;
    std::optional<MonotonicClock::time_point> copied_at;
    bool has_snapshot = false;
    LongTextLayouts layouts;
    // How refreshes are started: the window's own executable; tests use stand-ins.
    WorkerLaunch launch;
};

// The state of a new window: the placeholder snapshot (`host_path`, where the host is
// expected, and nothing else), no refresh yet, created `now`.
StatusApp initial_status_app(MonotonicClock::time_point now, std::filesystem::path host_path);

// Takes up a finished refresh without blocking, if one is pending; first thing every frame.
// A completed snapshot equal to the one shown leaves it, and its layouts, in place. Returns
// whether the texts shown changed: the first snapshot, a different one, or another message.
bool take_refresh_outcome(StatusApp& app, MonotonicClock::time_point now);

// Whether the idle timer asks for the next refresh now; checked right after that.
bool refresh_due(const StatusApp& app, MonotonicClock::time_point now);

// The sentences the window shows for a refresh that did not complete.
std::string timed_out_message(bool has_snapshot);
std::string failed_message(std::string_view failure_text, bool has_snapshot);
std::string stopped_message(bool has_snapshot);

// The first `limit` characters (Unicode scalar values) and "…" when the text is longer.
std::string truncate_chars(std::string_view text, std::size_t limit);
// The first `limit` characters (an invalid UTF-8 sequence counts as one).
std::string_view leading_chars(std::string_view text, std::size_t limit);

// "just now", "Nm ago", "Nh ago" or "Nd ago" for the age of a Unix-millisecond time as of
// `now_ms`; a time ahead of it is "just now".
std::string format_age(std::uint64_t timestamp_ms, std::uint64_t now_ms);

// The seven lines "Copy diagnostics" puts on the clipboard; ages as of `now_ms`.
std::string build_diagnostics_text(const Snapshot& snapshot, std::uint64_t now_ms);

// What one status card says.
struct CardContent {
    std::string_view title;
    std::string state;
    std::string detail;
    bool ok = false;

    friend bool operator==(const CardContent&, const CardContent&) = default;
};
// The three cards, left to right: native helper, browser integration, printer queues; ages
// as of `now_ms`.
std::array<CardContent, 3> card_contents(const StatusApp& app, std::uint64_t now_ms);

std::string queue_caption(const StatusApp& app);  // "N detected" or "checking…"
inline constexpr std::string_view JOBS_CAPTION = "local history \xC2\xB7 30 days";

// The second line of a job row: "printer · OS job N · age" or "printer · age"; the pieces
// are the text before the age.
std::string job_detail(const JobRecord& job, std::uint64_t now_ms);
TextPieces job_detail_pieces(const JobRecord& job);

// A queue state word as the row shows it: a-z in capitals.
std::string queue_state_label(std::string_view state);

enum class StateColour { ok_green, warn_yellow, accent_blue };
StateColour state_word_colour(std::string_view job_state);

// The refresh button's label: "Refreshing…" while a refresh is in flight.
std::string_view refresh_button_label(const StatusApp& app);
// Whether the "Copied" note shows now.
bool copied_note_visible(const StatusApp& app, MonotonicClock::time_point now);

}  // namespace tovenik::bridge
