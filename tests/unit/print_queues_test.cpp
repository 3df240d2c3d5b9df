// Queue enumeration and state mapping against a fake spooler that answers oddly.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/print_queues.hpp"
#include "support/fake_spooler.hpp"

namespace {

using namespace tovenik;
using tovenik::testing::FakeQueue;
using tovenik::testing::FakeSpooler;
using tovenik::testing::ScopedSpooler;

// The host's bound on how many UTF-16 units of a queue name are scanned for its zero: a zero at
// index 32767 is found, one at index 32768 is not.
constexpr std::size_t HOST_SCAN_LIMIT = 32768;

// One status word from the spooler and the state it must map to.
struct StatusCase {
    std::uint32_t status;
    QueueState state;
};

// Prints the status in hex so a failing case names its bits.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << "0x" << std::hex << c.status; }

class QueueStateFromStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(QueueStateFromStatus, MapsTheBits) {
    // Compared through queue_state_word, so a mismatch shows as the two words.
    QueueStatus status = queue_state_from_status(GetParam().status);
    EXPECT_EQ(queue_state_word(status.state), queue_state_word(GetParam().state));
    // Only idle and printing count as enabled; each problem state in the table reports disabled.
    bool enabled = GetParam().state == QueueState::idle || GetParam().state == QueueState::printing;
    EXPECT_EQ(status.enabled, enabled);
}

// Worked cases: 0x81 carries the paused and offline bits and maps to paused; 0x82 carries offline
// and an error bit and maps to offline; 0x800400 carries a busy bit and an error bit and maps to
// error; 0x20400 stays printing because 0x20000 is in neither mask; 0xFFFFFFFF includes the paused
// bit and so maps to paused.
INSTANTIATE_TEST_SUITE_P(
    StatusBits, QueueStateFromStatus,
    ::testing::Values(
        StatusCase{0x0, QueueState::idle},
        // Busy bits alone.
        StatusCase{0x100, QueueState::printing}, StatusCase{0x200, QueueState::printing},
        StatusCase{0x400, QueueState::printing}, StatusCase{0x2000, QueueState::printing},
        StatusCase{0x4000, QueueState::printing}, StatusCase{0x8000, QueueState::printing},
        StatusCase{0x10000, QueueState::printing},
        // Problem bits: paused beats offline beats the rest, and any problem beats busy.
        StatusCase{0x1, QueueState::paused}, StatusCase{0x81, QueueState::paused},
        StatusCase{0x401, QueueState::paused}, StatusCase{0x80, QueueState::offline},
        StatusCase{0x480, QueueState::offline}, StatusCase{0x82, QueueState::offline},
        StatusCase{0x2, QueueState::error}, StatusCase{0x4, QueueState::error}, StatusCase{0x8, QueueState::error},
        StatusCase{0x10, QueueState::error}, StatusCase{0x20, QueueState::error}, StatusCase{0x40, QueueState::error},
        StatusCase{0x800, QueueState::error}, StatusCase{0x1000, QueueState::error},
        StatusCase{0x40000, QueueState::error}, StatusCase{0x80000, QueueState::error},
        StatusCase{0x100000, QueueState::error}, StatusCase{0x200000, QueueState::error},
        StatusCase{0x400000, QueueState::error}, StatusCase{0x800000, QueueState::error},
        StatusCase{0x20400, QueueState::printing}, StatusCase{0x800400, QueueState::error},
        // Bits in neither mask change nothing.
        StatusCase{0x20000, QueueState::idle}, StatusCase{0x1000000, QueueState::idle},
        StatusCase{0x2000000, QueueState::idle}, StatusCase{0x4000000, QueueState::idle},
        StatusCase{0xFF000000, QueueState::idle}, StatusCase{0xFF020000, QueueState::idle},
        StatusCase{0xFFFFFFFF, QueueState::paused}));

// Every test ends with every opened printer closed once and every buffer well formed.
class EnumeratePrintQueues : public ::testing::Test {
protected:
    // Runs after every test of this fixture and of the parameterised fixtures derived from it, so
    // each of those also checks handles and buffers.
    void TearDown() override {
        EXPECT_TRUE(fake.open_handles.empty()) << "a printer handle was left open";
        EXPECT_EQ(fake.closed_unknown_handles, 0);
        EXPECT_EQ(fake.bad_buffers, 0) << "a buffer was not zero-filled, 8-aligned and of the reported size";
    }

    // Holds what a test arranges before the call, and what the fake records during it: calls, open
    // handles, closes of unknown handles and malformed buffers.
    FakeSpooler fake;
    // Declared after fake, so it is constructed after it and destroyed before it.
    ScopedSpooler installed{fake};
};

TEST_F(EnumeratePrintQueues, ReadsEachQueueInSpoolerOrderAndClosesItOnEveryPath) {
    // Each queue takes one path: status bits, a queue that will not open, a reported size too
    // small for the info, a failing read, and a non-ASCII name.
    fake.queues = {
        {.name = L"b", .status = 0x80},
        {.name = L"A", .status = 0x400},
        {.name = L"closed", .opens = false},
        {.name = L"tiny", .info_size = 3},
        {.name = L"denied", .read_fails = true},
        {.name = L"\u00C9tiquettes"},
    };
    auto queues = enumerate_print_queues(HOST_SCAN_LIMIT, UnterminatedName::fail_listing);
    ASSERT_TRUE(queues);
    // Entries keep spooler order, unsorted; a queue whose state could not be read is listed as
    // unavailable and disabled rather than dropped, and each name is converted from UTF-16 to
    // UTF-8.
    EXPECT_EQ(*queues, (std::vector<PrintQueueEntry>{
                           {"b", QueueState::offline, false},
                           {"A", QueueState::printing, true},
                           {"closed", QueueState::unavailable, false},
                           {"tiny", QueueState::unavailable, false},
                           {"denied", QueueState::unavailable, false},
                           {"\xC3\x89tiquettes", QueueState::idle, true},
                       }));
    // Two EnumPrintersW calls, a size query and then the listing; each readable queue gets two
    // GetPrinterW calls, size then data. A queue that fails to open is never closed, a too-small
    // reported size stops after the first GetPrinterW, and a failing second read still closes.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{
                              "EnumPrintersW", "EnumPrintersW",
                              "OpenPrinterW b", "GetPrinterW", "GetPrinterW", "ClosePrinter",
                              "OpenPrinterW A", "GetPrinterW", "GetPrinterW", "ClosePrinter",
                              "OpenPrinterW closed",
                              "OpenPrinterW tiny", "GetPrinterW", "ClosePrinter",
                              "OpenPrinterW denied", "GetPrinterW", "GetPrinterW", "ClosePrinter",
                              "OpenPrinterW \xC3\x89tiquettes", "GetPrinterW", "GetPrinterW", "ClosePrinter",
                          }));
}

TEST_F(EnumeratePrintQueues, SkipsNullAndEmptyNamesAndKeepsRepeatedOnes) {
    // A null name pointer and an empty name give no entry; two queues with the same name give two
    // entries.
    fake.queues = {
        {.name = L"", .placement = FakeQueue::Name::null},
        {.name = L"same", .status = 0x1},
        {.name = L""},
        {.name = L"same", .status = 0x1},
    };
    auto queues = enumerate_print_queues(HOST_SCAN_LIMIT, UnterminatedName::fail_listing);
    ASSERT_TRUE(queues);
    EXPECT_EQ(*queues, (std::vector<PrintQueueEntry>{{"same", QueueState::paused, false},
                                                     {"same", QueueState::paused, false}}));
}

TEST_F(EnumeratePrintQueues, ReadsTheStateUnderTheConvertedNameOfAnUnpairedSurrogate) {
    // 'Q' followed by a lone high surrogate, which has no UTF-8 form as it stands.
    fake.queues = {{.name = std::wstring{L'Q', wchar_t(0xD800)}}};
    auto queues = enumerate_print_queues(HOST_SCAN_LIMIT, UnterminatedName::fail_listing);
    ASSERT_TRUE(queues);
    // The spooler knows the queue under its original units, not under U+FFFD.
    EXPECT_EQ(*queues, (std::vector<PrintQueueEntry>{{"Q\xEF\xBF\xBD", QueueState::unavailable, false}}));
}

// The host looks at most 32768 units and fails the listing on a name without its 0; the
// status worker has no bound and leaves out only such a queue.
struct NameScanCase {
    const char* name;
    // Where the fake stores the name: outside the listing buffer, or running up to the buffer's
    // end with no zero.
    FakeQueue::Name placement;
    // Name length in units; where the name has a zero, it sits at this index.
    std::size_t units;
    // Scan bound passed to enumerate_print_queues; nullopt means no bound.
    std::optional<std::size_t> limit;
    UnterminatedName unterminated;
    // listed: the long name appears; skipped: only first and last appear; failed: the whole call
    // fails.
    enum Outcome { listed, skipped, failed } outcome;
};

void PrintTo(const NameScanCase& c, std::ostream* os) { *os << c.name; }

class QueueNameScan : public EnumeratePrintQueues, public ::testing::WithParamInterface<NameScanCase> {};

TEST_P(QueueNameScan, FindsTheTerminatorOnlyWhereItMayLook) {
    const NameScanCase& c = GetParam();
    // A good queue before and after: the first one's entry is dropped and its handle closed
    // when a later name fails the listing; both stay when the odd one is skipped.
    fake.queues = {{.name = L"first"}, {.name = std::wstring(c.units, L'q'), .placement = c.placement}, {.name = L"last"}};
    auto queues = enumerate_print_queues(c.limit, c.unterminated);
    const PrintQueueEntry first{"first", QueueState::idle, true}, last{"last", QueueState::idle, true};
    switch (c.outcome) {
        case NameScanCase::listed:
            ASSERT_TRUE(queues);
            EXPECT_EQ(*queues, (std::vector<PrintQueueEntry>{
                                   first, {std::string(c.units, 'q'), QueueState::idle, true}, last}));
            break;
        case NameScanCase::skipped:
            ASSERT_TRUE(queues);
            EXPECT_EQ(*queues, (std::vector<PrintQueueEntry>{first, last}));
            break;
        case NameScanCase::failed:
            ASSERT_FALSE(queues);
            EXPECT_EQ(queues.error().kind, QueueEnumerationError::Kind::invalid_name);
            break;
    }
}

// Short names for the two policies used in the table below.
constexpr auto FAIL = UnterminatedName::fail_listing;
constexpr auto SKIP = UnterminatedName::skip_queue;

// A 32767-unit name puts its zero in the last unit the bound allows and is listed, while 32768
// units put it one past and fail. Without a bound a 40000-unit name is listed. A name reaching the
// buffer's end with no zero fails the listing under fail_listing and is left out under skip_queue.
INSTANTIATE_TEST_SUITE_P(
    Names, QueueNameScan,
    ::testing::Values(
        NameScanCase{"ZeroInTheLastUnitLooked", FakeQueue::Name::outside_buffer, 32767, HOST_SCAN_LIMIT, FAIL,
                     NameScanCase::listed},
        NameScanCase{"ZeroJustBeyondTheBound", FakeQueue::Name::outside_buffer, 32768, HOST_SCAN_LIMIT, FAIL,
                     NameScanCase::failed},
        NameScanCase{"LongNameWithoutBound", FakeQueue::Name::outside_buffer, 40000, std::nullopt, SKIP,
                     NameScanCase::listed},
        NameScanCase{"UnterminatedAtBufferEnd", FakeQueue::Name::unterminated_at_buffer_end, 5, HOST_SCAN_LIMIT,
                     FAIL, NameScanCase::failed},
        NameScanCase{"UnterminatedAtBufferEndWithoutBoundIsSkipped", FakeQueue::Name::unterminated_at_buffer_end, 5,
                     std::nullopt, SKIP, NameScanCase::skipped}),
    [](const auto& info) { return std::string(info.param.name); });

// One way the spooler's two EnumPrintersW calls can go, and the result expected from it.
struct EnumerationCase {
    const char* name;
    // Configures the fixture's fake before the call.
    std::function<void(FakeSpooler&)> arrange;
    std::optional<DWORD> os_error;      // the failure's error, or none for success
    std::vector<std::string> listed;    // names when it succeeds
    // Expected number of EnumPrintersW calls; 1 means the listing call was never made.
    std::size_t enum_calls;
};

void PrintTo(const EnumerationCase& c, std::ostream* os) { *os << c.name; }

class EnumerationOutcome : public EnumeratePrintQueues, public ::testing::WithParamInterface<EnumerationCase> {};

TEST_P(EnumerationOutcome, FollowsTheTwoCalls) {
    const EnumerationCase& c = GetParam();
    c.arrange(fake);
    auto queues = enumerate_print_queues(HOST_SCAN_LIMIT, UnterminatedName::fail_listing);
    // A failure of either call comes back as enumeration_failed carrying the OS error code.
    if (c.os_error) {
        ASSERT_FALSE(queues);
        EXPECT_EQ(queues.error().kind, QueueEnumerationError::Kind::enumeration_failed);
        EXPECT_EQ(queues.error().os_error.code, *c.os_error);
    } else {
        ASSERT_TRUE(queues);
        std::vector<std::string> names;
        for (const auto& q : *queues) names.push_back(q.name);
        EXPECT_EQ(names, c.listed);
    }
    // The counts show that the second call is skipped when the size query fails or reports nothing
    // to list, and that a failed listing is not retried.
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "EnumPrintersW"), c.enum_calls);
}

// A call that fails while reporting ERROR_SUCCESS is given as ERROR_UNIDENTIFIED_ERROR. A queue
// added between the calls overflows the buffer sized for one queue and fails with
// ERROR_INSUFFICIENT_BUFFER. A queue removed between the calls, or every queue removed, fits the
// larger buffer, and the call succeeds with what remains.
INSTANTIATE_TEST_SUITE_P(
    Calls, EnumerationOutcome,
    ::testing::Values(
        EnumerationCase{"NoQueues", [](FakeSpooler&) {}, std::nullopt, {}, 1},
        EnumerationCase{"SizeQueryFails", [](FakeSpooler& f) { f.size_query_error = RPC_S_SERVER_UNAVAILABLE; },
                        RPC_S_SERVER_UNAVAILABLE, {}, 1},
        // Told as a failure whose cause is unknown, never with the success code.
        EnumerationCase{"SizeQueryFailsWithoutAReason", [](FakeSpooler& f) { f.size_query_error = ERROR_SUCCESS; },
                        ERROR_UNIDENTIFIED_ERROR, {}, 1},
        EnumerationCase{"ListingFailsWithoutAReason",
                        [](FakeSpooler& f) {
                            f.queues = {{.name = L"a"}};
                            f.listing_error = ERROR_SUCCESS;
                        },
                        ERROR_UNIDENTIFIED_ERROR, {}, 2},
        EnumerationCase{"SizeQueryFailsWithQueues",
                        [](FakeSpooler& f) {
                            f.queues = {{.name = L"a"}};
                            f.size_query_error = ERROR_ACCESS_DENIED;
                        },
                        ERROR_ACCESS_DENIED, {}, 1},
        EnumerationCase{"ListingFails",
                        [](FakeSpooler& f) {
                            f.queues = {{.name = L"a"}};
                            f.listing_error = ERROR_ACCESS_DENIED;
                        },
                        ERROR_ACCESS_DENIED, {}, 2},
        EnumerationCase{"QueueAddedAfterTheSizeWasTaken",
                        [](FakeSpooler& f) {
                            // The listing call sees two queues, but the size was taken for one.
                            f.queues = {{.name = L"a"}};
                            f.queues_after_size_query = {{.name = L"a"}, {.name = L"added later"}};
                        },
                        ERROR_INSUFFICIENT_BUFFER, {}, 2},
        EnumerationCase{"QueueRemovedAfterTheSizeWasTaken",
                        [](FakeSpooler& f) {
                            // The listing sees fewer queues than the size was taken for.
                            f.queues = {{.name = L"a"}, {.name = L"removed"}};
                            f.queues_after_size_query = {{.name = L"a"}};
                        },
                        std::nullopt, {"a"}, 2},
        EnumerationCase{"AllRemovedAfterTheSizeWasTaken",
                        [](FakeSpooler& f) {
                            f.queues = {{.name = L"a"}};
                            f.queues_after_size_query = std::vector<FakeQueue>{};
                        },
                        std::nullopt, {}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A default-printer setup and the UTF-8 name expected back.
struct DefaultCase {
    const char* name;
    std::function<void(FakeSpooler&)> arrange;
    std::string expected;
};

void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.name; }

class DefaultPrinterName : public EnumeratePrintQueues, public ::testing::WithParamInterface<DefaultCase> {};

// Every failure path gives an empty string instead of an error.
TEST_P(DefaultPrinterName, NeverFails) {
    GetParam().arrange(fake);
    EXPECT_EQ(default_printer_name(), GetParam().expected);
}

// WithoutTerminator: the name comes back without its zero and still reads as Labels.
// SecondCallFails: the size query succeeds but the read fails, so the name is empty.
INSTANTIATE_TEST_SUITE_P(
    Default, DefaultPrinterName,
    ::testing::Values(
        DefaultCase{"None", [](FakeSpooler&) {}, ""},
        DefaultCase{"Named", [](FakeSpooler& f) { f.default_printer = L"\u00C9tiquettes 4x6"; },
                    "\xC3\x89tiquettes 4x6"},
        DefaultCase{"WithoutTerminator",
                    [](FakeSpooler& f) {
                        f.default_printer = L"Labels";
                        f.default_unterminated = true;
                    },
                    "Labels"},
        DefaultCase{"SecondCallFails",
                    [](FakeSpooler& f) {
                        f.default_printer = L"Labels";
                        f.default_read_fails = true;
                    },
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
