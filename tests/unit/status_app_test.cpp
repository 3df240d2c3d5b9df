// The status window's state without drawing: how a refresh outcome is taken up and turned
// into a message, when the idle timer starts the next refresh, the texts of the cards,
// captions, rows and diagnostics, and the two text functions they share.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/status_app.hpp"
#include "common/text.hpp"
#include "support/text_samples.hpp"

namespace {

using tovenik::testing::repeat;
using namespace tovenik::bridge;
using namespace std::chrono_literals;

// This three-byte UTF-8 sequence is what the truncation and "Checking"/"Refreshing" texts append;
// tests concatenate it to build expected strings.
const std::string ELLIPSIS = "\xE2\x80\xA6";

// This is the fixed wall-clock "now" in Unix milliseconds that every age text is measured against,
// so ages are given as NOW_MS minus an offset.
constexpr std::uint64_t NOW_MS = 1'700'000'000'000;
// This is a fixed monotonic instant; tests only add offsets to it and compare, so its own value
// does not matter.
const MonotonicClock::time_point T0{std::chrono::hours(100)};

// The warning text serves as a marker of which snapshot the app currently holds; the other fields
// just make it a plausible non-empty snapshot.
Snapshot snapshot_with_warning(std::string warning) {
    Snapshot s;
    s.host_installed = true;
    s.queues = {{"Labels", true, "idle"}};
    s.warning = std::move(warning);
    return s;
}

// ---- taking up a refresh outcome ----

enum class Delivery { nothing_yet, completed, timed_out, failed, sender_gone };

// Each case describes one parameterised take-up: whether a snapshot was already shown, what the
// sender does, the expected message afterwards, and whether the outcome was consumed.
struct OutcomeCase {
    const char* name;
    bool had_snapshot;
    Delivery delivery;
    std::optional<std::string> message;  // after the take-up
    bool taken;                          // pending cleared and last_refresh moved
};

class TakeRefreshOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(TakeRefreshOutcome, SetsStateAndMessage) {
    const OutcomeCase& c = GetParam();
    StatusApp app;
    app.snapshot = snapshot_with_warning("shown before");
    app.has_snapshot = c.had_snapshot;
    app.last_refresh = T0;
    app.message = "left from before";
    // The receiver goes into pending_refresh while the sender stays in an optional. That way the
    // sender_gone case can destroy it before take-up and leave the channel disconnected with
    // nothing sent.
    RefreshChannel channel = make_refresh_channel();
    app.pending_refresh.emplace(std::move(channel.receiver));
    std::optional<RefreshSender> sender(std::move(channel.sender));
    switch (c.delivery) {
    case Delivery::nothing_yet:
        break;
    case Delivery::completed:
        sender->send(refresh_outcome::Completed{snapshot_with_warning("delivered")});
        break;
    case Delivery::timed_out:
        sender->send(refresh_outcome::TimedOut{});
        break;
    case Delivery::failed:
        sender->send(refresh_outcome::Failed{"the status worker exited with exit code: 1"});
        break;
    case Delivery::sender_gone:
        sender.reset();
        break;
    }

    // This instant is 7 s after T0, so last_refresh equalling it proves the outcome was taken, and
    // equalling T0 proves it was not.
    const auto now = T0 + 7s;
    take_refresh_outcome(app, now);

    EXPECT_EQ(app.message, c.message);
    EXPECT_EQ(app.pending_refresh.has_value(), !c.taken);
    EXPECT_EQ(app.last_refresh, c.taken ? now : T0);
    const bool completed = c.delivery == Delivery::completed;
    // Only a Completed outcome replaces the snapshot and sets has_snapshot. A timeout, a failure
    // or a lost sender keep the old one and pick the "still shown" or "not available yet" wording
    // from had_snapshot.
    EXPECT_EQ(app.snapshot.warning, completed ? "delivered" : "shown before");
    EXPECT_EQ(app.has_snapshot, c.had_snapshot || completed);
}

// The name lambda turns each case's name field into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, TakeRefreshOutcome,
    ::testing::Values(
        OutcomeCase{"NothingYetChangesNothing", false, Delivery::nothing_yet, "left from before", false},
        OutcomeCase{"FirstCompletionReplacesSnapshotAndClearsMessage", false, Delivery::completed, std::nullopt, true},
        OutcomeCase{"LaterCompletion", true, Delivery::completed, std::nullopt, true},
        OutcomeCase{"TimedOutBeforeAnySnapshot", false, Delivery::timed_out,
                    "Printer status refresh timed out and was stopped. No completed status is available yet; you can "
                    "retry now.",
                    true},
        OutcomeCase{"TimedOutAfterASnapshot", true, Delivery::timed_out,
                    "Printer status refresh timed out and was stopped. The last completed status is still shown; you "
                    "can retry now.",
                    true},
        OutcomeCase{"FailedBeforeAnySnapshot", false, Delivery::failed,
                    "Printer status refresh failed: the status worker exited with exit code: 1. No completed status "
                    "is available yet.",
                    true},
        OutcomeCase{"FailedAfterASnapshot", true, Delivery::failed,
                    "Printer status refresh failed: the status worker exited with exit code: 1. The last completed "
                    "status is still shown.",
                    true},
        OutcomeCase{"SenderGoneBeforeAnySnapshot", false, Delivery::sender_gone,
                    "Printer status refresh stopped unexpectedly. No completed status is available yet.", true},
        OutcomeCase{"SenderGoneAfterASnapshot", true, Delivery::sender_gone,
                    "Printer status refresh stopped unexpectedly. The last completed status is still shown.", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A snapshot equal to the one shown leaves that one in place (its texts, their layouts and
// characters stay as they are) and becomes the spare the next refresh reads into; a different
// one replaces it, and the one it replaced becomes the spare. The result says whether the
// texts shown changed.
TEST(TakeRefreshOutcomeSnapshots, KeepsAnEqualSnapshotShownAndSparesTheOther) {
    StatusApp app;
    // Each delivery uses a fresh channel whose outcome is already sent before take_refresh_outcome
    // runs. It returns that call's result, true when the shown texts changed.
    auto deliver = [&](RefreshOutcome outcome) {
        RefreshChannel channel = make_refresh_channel();
        app.pending_refresh.emplace(std::move(channel.receiver));
        channel.sender.send(std::move(outcome));
        return take_refresh_outcome(app, T0);
    };
    const Snapshot first = snapshot_with_warning(std::string(10'000, 'a'));
    const Snapshot second = snapshot_with_warning(std::string(10'000, 'b'));

    // The first snapshot is news even when it equals the placeholder.
    EXPECT_TRUE(deliver(refresh_outcome::Completed{app.snapshot}));
    EXPECT_TRUE(deliver(refresh_outcome::Completed{first}));
    // The 10'000-character warning is held in a heap buffer. Comparing data() pointers later
    // proves the same buffer stays shown or moves to the spare, beyond mere equal text.
    const char* shown_text = app.snapshot.warning->data();

    // An equal snapshot reports no change and leaves the original buffer on screen, while the
    // delivered copy becomes the spare.
    EXPECT_FALSE(deliver(refresh_outcome::Completed{first}));
    EXPECT_EQ(app.snapshot, first);
    EXPECT_EQ(app.snapshot.warning->data(), shown_text);
    EXPECT_EQ(app.spare, first);

    // The first failure adds a message, so the texts change; the identical second failure produces
    // the same message and reports no change.
    EXPECT_TRUE(deliver(refresh_outcome::Failed{"the status worker exited with exit code: 1"}));
    EXPECT_FALSE(deliver(refresh_outcome::Failed{"the status worker exited with exit code: 1"}));
    EXPECT_EQ(app.snapshot, first);
    // The snapshot equals the shown one, but clearing the failure message still counts as a
    // change.
    EXPECT_TRUE(deliver(refresh_outcome::Completed{first}));  // the message goes
    EXPECT_FALSE(app.message.has_value());

    // A different snapshot replaces the shown one, and the one it displaced, still holding the
    // recorded buffer, becomes the spare.
    EXPECT_TRUE(deliver(refresh_outcome::Completed{second}));
    EXPECT_EQ(app.snapshot, second);
    EXPECT_EQ(app.spare, first);
    EXPECT_EQ(app.spare.warning->data(), shown_text);
}

// With no pending_refresh, take-up is a no-op: no message change, no timestamp change, no snapshot
// flag.
TEST(TakeRefreshOutcomeIdle, WithoutPendingRefreshNothingChanges) {
    StatusApp app;
    app.last_refresh = T0;
    app.message = "kept";
    take_refresh_outcome(app, T0 + 10s);
    EXPECT_EQ(app.message, "kept");
    EXPECT_EQ(app.last_refresh, T0);
    EXPECT_FALSE(app.has_snapshot);
}

// The outcome arrives first, the disconnection after it: the outcome wins.
TEST(TakeRefreshOutcomeIdle, OutcomeSentThenSenderDroppedIsStillTakenUp) {
    StatusApp app;
    RefreshChannel channel = make_refresh_channel();
    app.pending_refresh.emplace(std::move(channel.receiver));
    {
        RefreshSender sender = std::move(channel.sender);
        sender.send(refresh_outcome::TimedOut{});
    }
    take_refresh_outcome(app, T0);
    // Because no snapshot had been shown, the timed-out wording is the one for no completed
    // status.
    EXPECT_EQ(app.message, timed_out_message(false));
}

TEST(RefreshDue, FiveSecondsAfterTheLastOutcomeAndOnlyWhenIdle) {
    struct Case {
        std::chrono::milliseconds elapsed;
        bool pending;
        bool due;
    };
    // The 5'000 ms boundary is inclusive, and a pending refresh blocks the next one no matter how
    // long ago the last outcome was.
    const Case cases[] = {
        {0ms, false, false}, {4'999ms, false, false}, {5'000ms, false, true},
        {6'000ms, false, true}, {5'000ms, true, false}, {60'000ms, true, false},
    };
    for (const Case& c : cases) {
        StatusApp app;
        app.last_refresh = T0;
        // The sender stays alive in channel for the whole iteration, so a pending receiver is
        // connected but empty when refresh_due looks at it.
        RefreshChannel channel = make_refresh_channel();
        if (c.pending) app.pending_refresh.emplace(std::move(channel.receiver));
        EXPECT_EQ(refresh_due(app, T0 + c.elapsed), c.due) << c.elapsed.count() << " ms, pending " << c.pending;
    }
}

// The limit counts characters, not bytes: 180 two-byte characters (360 bytes) pass whole. 181
// ASCII characters are cut to 180 plus the ellipsis, placed before the full stop.
TEST(FailedMessage, FailureTextIsCutAt180CharactersBeforeTheFullStop) {
    const std::string exactly = repeat("x", 180);
    const std::string longer = repeat("x", 181);
    const std::string non_ascii = repeat("\xC3\xA9", 180);  // é, two bytes each
    EXPECT_EQ(failed_message(exactly, true), "Printer status refresh failed: " + exactly +
                                                 ". The last completed status is still shown.");
    EXPECT_EQ(failed_message(longer, false), "Printer status refresh failed: " + exactly + ELLIPSIS +
                                                 ". No completed status is available yet.");
    EXPECT_EQ(failed_message(non_ascii, true), "Printer status refresh failed: " + non_ascii +
                                                   ". The last completed status is still shown.");
}

// ---- text functions ----

TEST(TruncateChars, CountsUnicodeScalarValuesNotBytes) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    // The limits 34 and 180 are checked at exactly the limit and one past it. At one past, the
    // first limit characters are kept and the ellipsis follows.
    const std::string id34 = repeat("a", 34);
    const std::string hundred_and_eighty = repeat("b", 180);
    const std::string accented = repeat("\xC3\xA9", 180);
    const std::string three_byte = repeat("\xE2\x97\x8F", 5);  // ●
    const std::string four_byte = "\xF0\x9F\x96\xA8\xF0\x9F\x96\xA8\xF0\x9F\x96\xA8";  // three U+1F5A8
    // Multi-byte cases show truncate_chars cuts between whole UTF-8 sequences: two of the
    // four-byte characters keep 8 bytes. A limit of 0 on non-empty text leaves only the ellipsis,
    // and empty text stays empty.
    const Case cases[] = {
        {"", 34, ""},
        {id34, 34, id34},
        {id34 + "z", 34, id34 + ELLIPSIS},
        {hundred_and_eighty, 180, hundred_and_eighty},
        {hundred_and_eighty + "c", 180, hundred_and_eighty + ELLIPSIS},
        {accented, 180, accented},
        {accented + "\xC3\xA9", 180, accented + ELLIPSIS},
        {three_byte, 2, "\xE2\x97\x8F\xE2\x97\x8F" + ELLIPSIS},
        {four_byte, 2, "\xF0\x9F\x96\xA8\xF0\x9F\x96\xA8" + ELLIPSIS},
        {"ab", 0, ELLIPSIS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(truncate_chars(c.text, c.limit), c.expected) << c.text.size() << " bytes, limit " << c.limit;
    }
}

TEST(FormatAge, MinutesHoursAndDaysAtTheirEdges) {
    struct Case {
        std::uint64_t age_ms;
        const char* expected;
    };
    // Each unit is floored: 59'999 ms is still "just now", 3'599'999 ms is 59 minutes, and
    // 86'399'999 ms is 23 hours, with days from 86'400'000 ms upward.
    const Case cases[] = {
        {0, "just now"},           {59'999, "just now"},       {60'000, "1m ago"},
        {3'599'999, "59m ago"},    {3'600'000, "1h ago"},      {86'399'999, "23h ago"},
        {86'400'000, "1d ago"},    {30 * 86'400'000ull, "30d ago"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_age(NOW_MS - c.age_ms, NOW_MS), c.expected) << c.age_ms;
    // A timestamp after now, and a now of 0 below the timestamp, both read as "just now" instead
    // of a wrapped huge age.
    EXPECT_EQ(format_age(NOW_MS + 3'600'000, NOW_MS), "just now");  // in the future
    EXPECT_EQ(format_age(NOW_MS, 0), "just now");                  // clock before 1970
}

// ---- diagnostics ----

TEST(DiagnosticsText, SevenLinesWithoutFinalLineFeed) {
    struct Case {
        const char* name;
        Snapshot snapshot;
        std::string expected;
    };
    // The warning, host_installed and job details never appear in the text. Queues show as "name
    // (state)" joined by ", ", and jobs appear only as a count.
    Snapshot empty;
    Snapshot full;
    full.host_path = L"C:\\Tovenik\\bin\\tovenik-print-host.exe";
    full.host_installed = true;
    full.browser_registered = false;
    full.queues = {{"Labels", false, "offline"}, {"Office", true, "idle"}};
    full.jobs = {{"intent-1", "SUBMITTED", "Labels", "4", NOW_MS, ""}, {"intent-2", "FAILED", "Labels", "", NOW_MS, "X"}};
    // A contact 2 h 10 min before NOW_MS floors to "2h ago".
    full.last_contact_ms = NOW_MS - (2 * 3'600'000 + 10 * 60'000);
    full.warning = std::string("not part of the text");
    Snapshot registered;
    // The non-ASCII path goes in through utf8_to_path and must come back out as the same UTF-8
    // bytes in the diagnostics line.
    registered.host_path = tovenik::utf8_to_path("C:\\Caf\xC3\xA9\\bin\\tovenik-print-host.exe");
    registered.browser_registered = true;
    registered.queues = {{"Solo", true, "printing"}};
    registered.last_contact_ms = NOW_MS - 30'000;
    const Case cases[] = {
        {"empty", empty,
         "Tovenik Diviz Odevud 1.0.0\nPlatform: windows x86_64\nNative helper: \nBrowser registration: missing\n"
         "Queues: none\nExtension activity: none recorded\nRecent jobs: 0"},
        {"full", full,
         "Tovenik Diviz Odevud 1.0.0\nPlatform: windows x86_64\nNative helper: C:\\Tovenik\\bin\\tovenik-print-host.exe\n"
         "Browser registration: missing\nQueues: Labels (offline), Office (idle)\nExtension activity: 2h ago\n"
         "Recent jobs: 2"},
        {"registered", registered,
         "Tovenik Diviz Odevud 1.0.0\nPlatform: windows x86_64\nNative helper: C:\\Caf\xC3\xA9\\bin\\tovenik-print-host.exe\n"
         "Browser registration: installed\nQueues: Solo (printing)\nExtension activity: just now\nRecent jobs: 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(build_diagnostics_text(c.snapshot, NOW_MS), c.expected) << c.name;
}

// ---- cards, captions and rows ----

TEST(CardContents, CheckingTextsUntilTheFirstSnapshotWhateverTheSnapshotHolds) {
    // The snapshot and message are filled in, but has_snapshot is still false, so all three cards
    // must show the checking texts with the fourth field false.
    StatusApp app;
    app.snapshot.host_installed = true;
    app.snapshot.browser_registered = true;
    app.snapshot.queues = {{"Labels", true, "idle"}};
    app.message = failed_message("the status worker exited with exit code: 1", false);
    const std::string checking = "Checking" + ELLIPSIS;
    const std::array<CardContent, 3> expected{{
        {"NATIVE HELPER", checking, "Reading local installation", false},
        {"BROWSER INTEGRATION", checking, "Reading browser registration", false},
        {"PRINTER QUEUES", checking, "Reading operating-system status", false},
    }};
    EXPECT_EQ(card_contents(app, NOW_MS), expected);
}

TEST(CardContents, FromTheSnapshot) {
    struct Case {
        const char* name;
        Snapshot snapshot;
        std::array<CardContent, 3> expected;
    };
    Snapshot nothing;
    Snapshot all_well;
    all_well.host_installed = true;
    all_well.browser_registered = true;
    all_well.queues = {{"Labels", true, "printing"}, {"Office", false, "paused"}};
    Snapshot contact_unregistered;
    contact_unregistered.last_contact_ms = NOW_MS - 90'000;
    contact_unregistered.queues = {{"A", false, "paused"}, {"B", false, "offline"}};
    // Each card's value and fourth field follow its own input. Native helper follows
    // host_installed, and browser follows browser_registered, even when a contact age is shown.
    // Queues show the total count, with the enabled count as detail and true only when at least
    // one is enabled.
    const Case cases[] = {
        {"nothing", nothing,
         {{{"NATIVE HELPER", "Missing", "Reinstall Diviz Odevud", false},
           {"BROWSER INTEGRATION", "Missing", "No extension activity yet", false},
           {"PRINTER QUEUES", "0", "No queues detected", false}}}},
        {"all well", all_well,
         {{{"NATIVE HELPER", "Installed", "Ready for the extension", true},
           {"BROWSER INTEGRATION", "Registered", "No extension activity yet", true},
           {"PRINTER QUEUES", "2", "1 available", true}}}},
        {"contact without registration, no queue enabled", contact_unregistered,
         {{{"NATIVE HELPER", "Missing", "Reinstall Diviz Odevud", false},
           {"BROWSER INTEGRATION", "Missing", "Activity 1m ago", false},
           {"PRINTER QUEUES", "2", "0 available", false}}}},
    };
    for (const Case& c : cases) {
        StatusApp app;
        app.has_snapshot = true;
        app.snapshot = c.snapshot;
        EXPECT_EQ(card_contents(app, NOW_MS), c.expected) << c.name;
    }
}

TEST(SectionCaptions, QueueCountOnceThereIsASnapshotJobsCaptionAlways) {
    // Three queues sit in the snapshot, yet the caption stays "checking" until has_snapshot is
    // set; after that it counts the queues, including zero.
    StatusApp app;
    app.snapshot.queues = {{"A", true, "idle"}, {"B", true, "idle"}, {"C", true, "idle"}};
    EXPECT_EQ(queue_caption(app), "checking" + ELLIPSIS);
    app.has_snapshot = true;
    EXPECT_EQ(queue_caption(app), "3 detected");
    app.snapshot.queues.clear();
    EXPECT_EQ(queue_caption(app), "0 detected");
    EXPECT_EQ(JOBS_CAPTION, "local history \xC2\xB7 30 days");
}

TEST(JobDetail, OsJobShownOnlyWhenSet) {
    // The job is 7'200'000 ms old, giving "2h ago". Clearing os_job_id drops the whole "OS job"
    // segment with its separator.
    JobRecord job{"intent-1", "SUBMITTED", "Labels", "17", NOW_MS - 7'200'000, ""};
    EXPECT_EQ(job_detail(job, NOW_MS), "Labels \xC2\xB7 OS job 17 \xC2\xB7 2h ago");
    job.os_job_id.clear();
    EXPECT_EQ(job_detail(job, NOW_MS), "Labels \xC2\xB7 2h ago");
}

TEST(QueueStateLabel, OnlyAsciiLettersInCapitals) {
    EXPECT_EQ(queue_state_label("idle"), "IDLE");
    EXPECT_EQ(queue_state_label("printing"), "PRINTING");
    EXPECT_EQ(queue_state_label("paused"), "PAUSED");
    // Only ASCII letters change case; digits, hyphens, spaces and the multi-byte bytes pass
    // through unchanged.
    EXPECT_EQ(queue_state_label("out-of-paper 2 \xC3\xA9"), "OUT-OF-PAPER 2 \xC3\xA9");
}

TEST(StateWordColour, ExactCaseSensitiveComparison) {
    struct Case {
        const char* word;
        StateColour colour;
    };
    // Matching is exact: lower case, a trailing space and the empty string all fall through to
    // accent_blue, as does any word not listed.
    const Case cases[] = {
        {"OBSERVED", StateColour::ok_green},     {"COMPLETED", StateColour::ok_green},
        {"SUBMITTED", StateColour::ok_green},    {"FAILED", StateColour::warn_yellow},
        {"UNKNOWN", StateColour::warn_yellow},   {"DISPATCHING", StateColour::accent_blue},
        {"failed", StateColour::accent_blue},    {"SUBMITTED ", StateColour::accent_blue},
        {"", StateColour::accent_blue},
    };
    for (const Case& c : cases) EXPECT_EQ(state_word_colour(c.word), c.colour) << '"' << c.word << '"';
}

// ---- action row ----

TEST(ActionRow, RefreshLabelFollowsTheRefreshInFlight) {
    StatusApp app;
    // The label depends only on whether pending_refresh holds a receiver, not on whether anything
    // has arrived.
    EXPECT_EQ(refresh_button_label(app), "Refresh now");
    RefreshChannel channel = make_refresh_channel();
    app.pending_refresh.emplace(std::move(channel.receiver));
    EXPECT_EQ(refresh_button_label(app), "Refreshing" + ELLIPSIS);
}

TEST(ActionRow, CopiedNoteShowsForThreeSeconds) {
    StatusApp app;
    // The note is shown from copied_at up to, but not including, three seconds later, and never
    // while copied_at is empty.
    EXPECT_FALSE(copied_note_visible(app, T0));
    app.copied_at = T0;
    EXPECT_TRUE(copied_note_visible(app, T0));
    EXPECT_TRUE(copied_note_visible(app, T0 + 2'999ms));
    EXPECT_FALSE(copied_note_visible(app, T0 + 3'000ms));
    app.copied_at = T0 + 2'000ms;  // a second click restarts the three seconds
    // Measured from the new copied_at of T0 + 2 s, T0 + 4 s is only 2 s in, so the note is still
    // visible.
    EXPECT_TRUE(copied_note_visible(app, T0 + 4'000ms));
}

TEST(InitialStatusApp, PlaceholderWithTheGivenHostPath) {
    const std::filesystem::path host = L"C:\\Tovenik\\bin\\tovenik-print-host.exe";
    // last_refresh starts at the given instant, which is the point refresh_due measures its five
    // seconds from.
    StatusApp app = initial_status_app(T0, host);
    EXPECT_EQ(app.snapshot.host_path, host);
    EXPECT_FALSE(app.snapshot.host_installed);
    EXPECT_FALSE(app.snapshot.browser_registered);
    EXPECT_TRUE(app.snapshot.queues.empty());
    EXPECT_TRUE(app.snapshot.jobs.empty());
    EXPECT_FALSE(app.snapshot.last_contact_ms);
    EXPECT_FALSE(app.snapshot.warning);
    EXPECT_FALSE(app.pending_refresh);
    EXPECT_FALSE(app.message);
    EXPECT_FALSE(app.copied_at);
    EXPECT_FALSE(app.has_snapshot);
    EXPECT_EQ(app.last_refresh, T0);
}

}  // namespace
