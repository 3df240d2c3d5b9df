// The ledger's records and their written layout, as both programs share them.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/host_ledger.hpp"
#include "support/ledger_texts.hpp"

namespace {

using namespace tovenik;
using tovenik::testing::ledger_texts::record;

// The map of records changes like a std::map of the same keys, whatever the order of changes.
TEST(JobMap, ChangesLikeAStdMap) {
    // Random operations on JobMap are mirrored on a std::map model; every lookup step compares the
    // two, and a final walk compares them in full.
    tovenik::JobMap jobs;
    std::map<std::string, std::uint64_t> model;  // key -> created_at_ms
    auto made_at = [](std::uint64_t time) {
        JobRecord record;
        record.created_at_ms = time;
        return record;
    };
    // A fixed seed and this 32-bit linear step give the same 3000 operations on every run, so a
    // failure repeats; unsigned overflow just wraps.
    unsigned seed = 7;
    for (int step = 0; step < 3000; ++step) {
        seed = seed * 1103515245 + 12345;
        // Bits 8 to 13 pick one of 64 keys, so over 3000 steps keys are inserted twice, erased
        // while absent and made again after erasure.
        const std::string key = "key-" + std::to_string(seed >> 8 & 63);
        const std::uint64_t value = static_cast<std::uint64_t>(step);
        // Bits 20 to 22 give eight cases; 6 and 7 both reach the default lookup.
        switch (seed >> 20 & 7) {
            case 0: jobs.insert_or_assign(key, made_at(value)); model[key] = value; break;
            // emplace must leave an existing record untouched, as model.emplace does.
            case 1: jobs.emplace(key, made_at(value)); model.emplace(key, value); break;
            // A hint at end() is often wrong for the key, yet the result must match a plain
            // emplace.
            case 2: jobs.emplace_hint(jobs.end(), key, made_at(value)); model.emplace(key, value); break;
            // operator[] makes a default record for a new key before its time is set, matching
            // model[key].
            case 3: jobs[key].created_at_ms = value; model[key] = value; break;
            case 4: EXPECT_EQ(jobs.erase(key), model.erase(key)); break;
            case 5:
                // Erase by position only when found, since end() is no position to erase.
                if (auto found = jobs.find(key); found != jobs.end()) jobs.erase(found);
                model.erase(key);
                break;
            default:
                EXPECT_EQ(jobs.contains(key), model.contains(key));
                if (model.contains(key)) {
                    EXPECT_EQ(jobs.at(key).created_at_ms, model.at(key));
                }
        }
    }
    // The walk must give keys in the model's sorted order; key.str() turns each key into a
    // std::string to compare.
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const auto& [key, r] : jobs) got.emplace_back(key.str(), r.created_at_ms);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint64_t>>(model.begin(), model.end())));
}

// Maps made by share() hold the same records until one of them changes; a change of one
// never shows in another, also through positions taken before the change.
TEST(JobMap, SharedMapsChangeApart) {
    HostLedger written{1, 5, {}};
    for (int i = 0; i < 5; ++i) written.jobs["k" + std::to_string(i)] = record("k" + std::to_string(i), "COMPLETED", 3);
    // The read ledger sits in an optional so it can be destroyed below while maps shared from it
    // live on.
    auto read = std::make_optional(read_host_ledger(encode_ledger(written)).value());
    const tovenik::JobMap original = read->jobs.share();
    tovenik::JobMap first = original.share();
    tovenik::JobMap second = first.share();

    // The position is taken through a const reference, so the lookup itself does not change first;
    // erasing through it must still remove k3 from first only.
    const tovenik::JobMap& first_read_only = first;
    auto position = first_read_only.find("k3");  // taken while the records are shared
    first.erase(position);
    first["k1"].state = "CHANGED";
    second.emplace_hint(second.end(), "z", record("z", "FAILED", 4));

    EXPECT_EQ(original, written.jobs);
    EXPECT_EQ(read->jobs, written.jobs);
    EXPECT_FALSE(first.contains("k3"));
    EXPECT_EQ(first.at("k1").state, "CHANGED");
    // Five records less k3 leave 4 in first; five plus z make 6 in second.
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(second.size(), 6u);
    EXPECT_EQ(second.at("k1").state, "COMPLETED");
    read.reset();  // the shared maps keep the file text alive
    EXPECT_EQ(second.at("k4"), record("k4", "COMPLETED", 3));
}

TEST(RecordText, CopiesAreTheirOwnAndSettingFromItselfKeepsTheText) {
    tovenik::RecordText text = std::string("a text longer than any small-string buffer");
    // The copy is taken before the self-assignment and must not follow it.
    tovenik::RecordText copy = text;
    text = text.view().substr(2, 4);  // a view of its own storage
    EXPECT_EQ(text, "text");
    EXPECT_EQ(copy, "a text longer than any small-string buffer");
    tovenik::RecordText moved = std::move(copy);
    EXPECT_EQ(moved, "a text longer than any small-string buffer");
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from texts are empty
}

// ---------------------------------------------------------------------------------------
// Written layout

TEST(LedgerLayout, EmptyLedger) {
    // Two-space indent, an empty jobs object written as {}, and no newline after the closing
    // brace.
    EXPECT_EQ(encode_ledger(HostLedger{1, 42, {}}), "{\n  \"schema\": 1,\n  \"updated_at_ms\": 42,\n  \"jobs\": {}\n}");
}

TEST(LedgerLayout, RecordsInKeyOrderWithAllNineMembers) {
    HostLedger ledger{1, 1700000000123, {}};
    ledger.jobs["b"] = JobRecord{"b", "ff", "SUBMITTED", "Q", "12", 5, 6, "", ""};
    // B sorts before b because keys are ordered by byte value; the largest uint64 is written in
    // full and empty texts as "".
    ledger.jobs["B"] = JobRecord{"x", "", "UNKNOWN", "", "", 0, 18446744073709551615u, "HOST_RESTARTED", "m"};
    EXPECT_EQ(encode_ledger(ledger),
              "{\n"
              "  \"schema\": 1,\n"
              "  \"updated_at_ms\": 1700000000123,\n"
              "  \"jobs\": {\n"
              "    \"B\": {\n"
              "      \"intent_id\": \"x\",\n"
              "      \"payload_sha256\": \"\",\n"
              "      \"state\": \"UNKNOWN\",\n"
              "      \"printer\": \"\",\n"
              "      \"os_job_id\": \"\",\n"
              "      \"created_at_ms\": 0,\n"
              "      \"updated_at_ms\": 18446744073709551615,\n"
              "      \"error_code\": \"HOST_RESTARTED\",\n"
              "      \"error_message\": \"m\"\n"
              "    },\n"
              "    \"b\": {\n"
              "      \"intent_id\": \"b\",\n"
              "      \"payload_sha256\": \"ff\",\n"
              "      \"state\": \"SUBMITTED\",\n"
              "      \"printer\": \"Q\",\n"
              "      \"os_job_id\": \"12\",\n"
              "      \"created_at_ms\": 5,\n"
              "      \"updated_at_ms\": 6,\n"
              "      \"error_code\": \"\",\n"
              "      \"error_message\": \"\"\n"
              "    }\n"
              "  }\n"
              "}");
}

// Every escape of the layout, checked against nlohmann's own two-space writer.
TEST(LedgerLayout, EscapesTextsLikeTheStandardIndentedWriter) {
    // All control characters 0x00 to 0x1F, then quote, backslash, slash, DEL and non-ASCII bytes,
    // so every escape rule is used.
    std::string every_control;
    for (char c = 0; c < 0x20; ++c) every_control += c;
    std::string tricky = every_control + "\"\\/\x7F\xC3\xA9\xF0\x9F\x96\xA8 end";
    HostLedger ledger{1, 3, {}};
    ledger.jobs[tricky] = JobRecord{tricky, tricky, tricky, tricky, tricky, 1, 2, tricky, tricky};

    // ordered_json keeps insertion order, so the expected members follow the ledger's order, not
    // sorted names.
    nlohmann::ordered_json record;
    for (const char* name : {"intent_id", "payload_sha256", "state", "printer", "os_job_id"}) record[name] = tricky;
    record["created_at_ms"] = 1;
    record["updated_at_ms"] = 2;
    record["error_code"] = tricky;
    record["error_message"] = tricky;
    nlohmann::ordered_json document;
    document["schema"] = 1;
    document["updated_at_ms"] = 3;
    document["jobs"][tricky] = record;

    std::string text = encode_ledger(ledger);
    EXPECT_EQ(text, document.dump(2));
    // Reading the text back gives an equal ledger, so the escapes also round-trip.
    EXPECT_EQ(read_host_ledger(text).value(), ledger);
}

}  // namespace
