/*
 * Holds the status window's logic that involves no drawing. It takes a refresh outcome into the
 * StatusApp and decides when the next refresh is due. It also builds the messages, card texts,
 * diagnostics and job captions. take_refresh_outcome is where a pending receiver is polled and
 * released. On a changed snapshot it first lets LongTextLayouts move its layouts to where their
 * texts now stand, then swaps the snapshot in and keeps the other one in app.spare.
 */
#include "bridge/status_app.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/text.hpp"
#include "common/version.hpp"

namespace tovenik::bridge {
namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";      // …
constexpr std::string_view MIDDLE_DOT = " \xC2\xB7 ";      // " · "
constexpr std::string_view OS_JOB = " \xC2\xB7 OS job ";
constexpr std::string_view CHECKING = "Checking\xE2\x80\xA6";

constexpr std::string_view STILL_SHOWN = "The last completed status is still shown.";
constexpr std::string_view NONE_YET = "No completed status is available yet.";

// Age boundaries for format_age, in milliseconds.
constexpr std::uint64_t MINUTE_MS = 60'000;
constexpr std::uint64_t HOUR_MS = 3'600'000;
constexpr std::uint64_t DAY_MS = 86'400'000;

#if defined(__x86_64__) || defined(_M_X64)
// Chosen at build time for the diagnostics' Platform line; a build for any other processor fails.
constexpr std::string_view PROCESSOR_WORD = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr std::string_view PROCESSOR_WORD = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr std::string_view PROCESSOR_WORD = "x86";
#else
#error "unknown processor"
#endif

std::string_view ending(bool has_snapshot) { return has_snapshot ? STILL_SHOWN : NONE_YET; }

std::size_t enabled_queue_count(const Snapshot& snapshot) {
    std::size_t count = 0;
    for (const PrinterQueue& queue : snapshot.queues) count += queue.enabled ? 1 : 0;
    return count;
}

}  // namespace

// last_refresh starts at now, so refresh_due first holds a full AUTO_REFRESH_INTERVAL after start.
StatusApp initial_status_app(MonotonicClock::time_point now, std::filesystem::path host_path) {
    StatusApp app;
    app.snapshot.host_path = std::move(host_path);
    app.last_refresh = now;
    return app;
}

// Returns true only when the window must redraw: a changed snapshot or a changed message. While
// the channel is empty, the pending receiver and last_refresh are left as they are.
bool take_refresh_outcome(StatusApp& app, MonotonicClock::time_point now) {
    if (!app.pending_refresh) return false;
    RefreshOutcome outcome;
    const std::optional<std::string> message_before = app.message;
    bool new_snapshot = false;
    switch (app.pending_refresh->try_receive(outcome)) {
    case RefreshReceiver::Status::empty:
        return false;
    case RefreshReceiver::Status::disconnected:
        // The sender went away without sending anything.
        app.message = stopped_message(app.has_snapshot);
        break;
    case RefreshReceiver::Status::ready:
        std::visit(
            [&](auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, refresh_outcome::Completed>) {
                    // Comparing costs one pass over the texts at most, far less than what a
                    // new snapshot costs the window (characters, layouts).
                    new_snapshot = !app.has_snapshot || value.snapshot != app.snapshot;
                    if (new_snapshot) {
                        // Must run before the swap, while app.snapshot still holds the texts the
                        // kept layouts were made from.
                        app.layouts.keep_unchanged(app.snapshot, value.snapshot);
                        std::swap(app.snapshot, value.snapshot);
                    }
                    // After a swap this is the old snapshot; when nothing changed, it is the equal
                    // new one.
                    app.spare = std::move(value.snapshot);
                    app.message.reset();
                    app.has_snapshot = true;
                } else if constexpr (std::is_same_v<T, refresh_outcome::TimedOut>) {
                    app.message = timed_out_message(app.has_snapshot);
                } else {
                    app.message = failed_message(value.text, app.has_snapshot);
                }
            },
            outcome);
        break;
    }
    // Reset for every outcome taken, success or not, so the next automatic refresh counts from the
    // outcome's arrival.
    app.last_refresh = now;
    app.pending_refresh.reset();
    // The same failure arriving twice gives the same message, so no redraw is asked for.
    return new_snapshot || app.message != message_before;
}

bool refresh_due(const StatusApp& app, MonotonicClock::time_point now) {
    // Never due while a refresh is pending, so at most one runs at a time.
    return !app.pending_refresh && now - app.last_refresh >= AUTO_REFRESH_INTERVAL;
}

std::string timed_out_message(bool has_snapshot) {
    std::string text = "Printer status refresh timed out and was stopped. ";
    text += has_snapshot ? "The last completed status is still shown;" : "No completed status is available yet;";
    text += " you can retry now.";
    return text;
}

std::string failed_message(std::string_view failure_text, bool has_snapshot) {
    std::string text = "Printer status refresh failed: ";
    // The limit counts UTF-8 characters rather than bytes; the ellipsis is added only when
    // something was cut.
    text += truncate_chars(failure_text, MAX_FAILURE_CHARS);
    text += ". ";
    text += ending(has_snapshot);
    return text;
}

std::string stopped_message(bool has_snapshot) {
    std::string text = "Printer status refresh stopped unexpectedly. ";
    text += ending(has_snapshot);
    return text;
}

std::string truncate_chars(std::string_view text, std::size_t limit) {
    const std::string_view kept = leading_chars(text, limit);
    // Equal sizes mean nothing was cut, so the text is returned without an ellipsis.
    if (kept.size() == text.size()) return std::string(text);
    std::string cut(kept);
    cut += ELLIPSIS;
    return cut;
}

std::string_view leading_chars(std::string_view text, std::size_t limit) {
    std::size_t bytes = 0;
    std::size_t chars = 0;
    while (bytes < text.size() && chars < limit) {
        // Each step consumes one whole sequence. Example: "aéb" with a limit of 2 keeps 3 bytes,
        // "aé".
        bytes += next_utf8_sequence(text.substr(bytes)).length;
        ++chars;
    }
    return text.substr(0, bytes);
}

std::string format_age(std::uint64_t timestamp_ms, std::uint64_t now_ms) {
    // A timestamp later than now counts as age 0. Ages round down: 90 s gives "1m ago", and
    // 5,400,000 ms gives "1h ago".
    std::uint64_t age = now_ms > timestamp_ms ? now_ms - timestamp_ms : 0;
    if (age < MINUTE_MS) return "just now";
    if (age < HOUR_MS) return std::to_string(age / MINUTE_MS) + "m ago";
    if (age < DAY_MS) return std::to_string(age / HOUR_MS) + "h ago";
    return std::to_string(age / DAY_MS) + "d ago";
}

std::string build_diagnostics_text(const Snapshot& snapshot, std::uint64_t now_ms) {
    std::string text = "Tovenik Diviz Odevud ";
    text += VERSION;
    text += "\nPlatform: windows ";
    text += PROCESSOR_WORD;
    text += "\nNative helper: ";
    // The lossy conversion lets a path that is not valid Unicode still appear in the text.
    text += path_to_utf8_lossy(snapshot.host_path);
    text += "\nBrowser registration: ";
    text += snapshot.browser_registered ? "installed" : "missing";
    text += "\nQueues: ";
    if (snapshot.queues.empty()) text += "none";
    for (std::size_t i = 0; i < snapshot.queues.size(); ++i) {
        if (i > 0) text += ", ";
        text += snapshot.queues[i].name + " (" + snapshot.queues[i].state + ")";
    }
    text += "\nExtension activity: ";
    text += snapshot.last_contact_ms ? format_age(*snapshot.last_contact_ms, now_ms) : "none recorded";
    text += "\nRecent jobs: ";
    text += std::to_string(snapshot.jobs.size());
    return text;
}

std::array<CardContent, 3> card_contents(const StatusApp& app, std::uint64_t now_ms) {
    // Before the first snapshot, all three cards read as checking, and their last member is false.
    if (!app.has_snapshot) {
        return {{
            {"NATIVE HELPER", std::string(CHECKING), "Reading local installation", false},
            {"BROWSER INTEGRATION", std::string(CHECKING), "Reading browser registration", false},
            {"PRINTER QUEUES", std::string(CHECKING), "Reading operating-system status", false},
        }};
    }
    const Snapshot& s = app.snapshot;
    // The card shows the number of all queues, while the detail and flag use only enabled ones.
    // Example: 3 queues with 1 enabled gives "3", "1 available" and true.
    std::size_t enabled = enabled_queue_count(s);
    return {{
        {"NATIVE HELPER", s.host_installed ? "Installed" : "Missing",
         s.host_installed ? "Ready for the extension" : "Reinstall Diviz Odevud", s.host_installed},
        {"BROWSER INTEGRATION", s.browser_registered ? "Registered" : "Missing",
         s.last_contact_ms ? "Activity " + format_age(*s.last_contact_ms, now_ms) : "No extension activity yet",
         s.browser_registered},
        {"PRINTER QUEUES", std::to_string(s.queues.size()),
         s.queues.empty() ? "No queues detected" : std::to_string(enabled) + " available", enabled > 0},
    }};
}

std::string queue_caption(const StatusApp& app) {
    if (!app.has_snapshot) return "checking\xE2\x80\xA6";
    return std::to_string(app.snapshot.queues.size()) + " detected";
}

// Joins the same pieces that long_text lays out, then adds the age. Example: printer "P" with OS
// job "12" gives "P · OS job 12 · 5m ago".
std::string job_detail(const JobRecord& job, std::uint64_t now_ms) {
    std::string text;
    const TextPieces pieces = job_detail_pieces(job);
    for (std::string_view piece : pieces.pieces()) text += piece;
    text += format_age(job.updated_at_ms, now_ms);
    return text;
}

TextPieces job_detail_pieces(const JobRecord& job) {
    // With no OS job id, the " · OS job " piece is left out as well.
    if (job.os_job_id.empty()) return {job.printer, MIDDLE_DOT};
    return {job.printer, OS_JOB, job.os_job_id, MIDDLE_DOT};
}

// Gives nullopt for an index past the jobs or an absent warning, so a key the snapshot no longer
// has yields nothing.
std::optional<TextPieces> long_text(const Snapshot& snapshot, LongTextKey key) {
    switch (key.kind) {
    case LongText::job_detail:
        if (key.index < snapshot.jobs.size()) return job_detail_pieces(snapshot.jobs[key.index]);
        break;
    case LongText::job_error:
        if (key.index < snapshot.jobs.size()) return TextPieces{snapshot.jobs[key.index].error_code};
        break;
    case LongText::warning:
        if (snapshot.warning) return TextPieces{*snapshot.warning};
        break;
    }
    return std::nullopt;
}

const TextLayout& LongTextLayouts::layout(LongTextKey key, const TextPieces& text, std::string_view ending,
                                          const Advances& advances, double wrap_width) {
    TextPieces whole = text;
    whole.append(ending);
    // Text content is not compared here, only its size. keep_unchanged, run for each new snapshot,
    // keeps only layouts whose text reappears.
    auto kept = std::ranges::find(kept_, key, &Kept::key);
    if (kept != kept_.end() && kept->text_size == text.size() && kept->wrap_width == wrap_width &&
        measures_alike(kept->layout, advances)) {
        // Only the ending is laid out again, over the kept layout of the text before it.
        if (kept->ending != ending) {
            lay_out_ending(kept->layout, whole, advances, wrap_width);
            kept->ending = ending;
        }
        return kept->layout;
    }
    // Replaces a stale entry for the key in place, or else adds a new one.
    Kept fresh{key, text.size(), wrap_width, std::string(ending), lay_out_kept_text(whole, advances, wrap_width, text.size())};
    if (kept == kept_.end()) return kept_.emplace_back(std::move(fresh)).layout;
    *kept = std::move(fresh);
    return kept->layout;
}

// For each text of `next`, finds a kept layout of the same kind whose text in `current` is equal,
// and gives it the new key. Layouts that match nothing are dropped when kept_ is replaced.
// Example: a new attempt at index 0 moves the old job 0's layout to index 1.
void LongTextLayouts::keep_unchanged(const Snapshot& current, const Snapshot& next) {
    // A layout follows its text to its new place (a new attempt moves the others down).
    // Comparing costs one pass over a text at most; laying it out costs several.
    std::vector<Kept> kept;
    auto follow = [&](LongTextKey key) {
        const std::optional<TextPieces> text = long_text(next, key);
        if (!text) return;
        auto same = std::ranges::find_if(kept_, [&](const Kept& old) {
            // Looked up in `current` under the old key, so `current` must be the snapshot the
            // layouts were made from.
            return old.key.kind == key.kind && long_text(current, old.key) == text;
        });
        if (same == kept_.end()) return;
        same->key = key;
        kept.push_back(std::move(*same));
        // Erased once claimed, so two equal texts in `next` never share one layout.
        kept_.erase(same);
    };
    for (std::size_t i = 0; i < next.jobs.size(); ++i) {
        follow({LongText::job_detail, i});
        follow({LongText::job_error, i});
    }
    follow({LongText::warning});
    kept_ = std::move(kept);
}

std::string queue_state_label(std::string_view state) {
    std::string label(state);
    // Only ASCII letters change; every other byte, including UTF-8 sequences, passes through.
    for (char& c : label) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return label;
}

StateColour state_word_colour(std::string_view job_state) {
    if (job_state == "OBSERVED" || job_state == "COMPLETED" || job_state == "SUBMITTED") return StateColour::ok_green;
    if (job_state == "FAILED" || job_state == "UNKNOWN") return StateColour::warn_yellow;
    // Any other state, including an unrecognised one, is shown in accent blue.
    return StateColour::accent_blue;
}

std::string_view refresh_button_label(const StatusApp& app) {
    return app.pending_refresh ? "Refreshing\xE2\x80\xA6" : "Refresh now";
}

bool copied_note_visible(const StatusApp& app, MonotonicClock::time_point now) {
    // False when nothing has been copied; otherwise the note shows for COPIED_NOTE_DURATION after
    // the copy.
    return app.copied_at && now - *app.copied_at < COPIED_NOTE_DURATION;
}

}  // namespace tovenik::bridge
