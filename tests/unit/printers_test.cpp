// The list_printers result and its failures, with a fake spooler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/os_error.hpp"
#include "host/printers.hpp"
#include "support/fake_spooler.hpp"

namespace {

using namespace tovenik::host;
using tovenik::testing::FakeQueue;
using tovenik::testing::FakeSpooler;
using tovenik::testing::ScopedSpooler;

// Checks only that no printer handle stays open after each test.
class HandleListPrinters : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(fake.open_handles.empty()); }

    FakeSpooler fake;
    ScopedSpooler installed{fake};
};

TEST_F(HandleListPrinters, SortsByBytesKeepsRepeatedNamesAndWritesEveryState) {
    // The spooler opens a repeated name as its first queue, so both entries read alike.
    fake.queues = {
        {.name = L"\u00C4rger", .status = 0x0},  // non-ASCII after every ASCII name
        {.name = L"a", .status = 0x400},
        {.name = L"away", .opens = false},
        {.name = L"Zebra", .status = 0x1},  // upper case before lower case
        {.name = L"a", .status = 0x400},
        {.name = L"b", .status = 0x20},
        {.name = L"Offline", .status = 0x80},
    };
    // The default is reported in its own field and is not marked on any entry.
    fake.default_printer = L"b";
    auto result = handle_list_printers();
    ASSERT_TRUE(result) << result.error().message;
    // Sorted by UTF-8 bytes: upper case before lower case, a before away, and the name starting
    // with bytes C3 84 after every ASCII name. Each entry has enabled, name, state and uri, with
    // uri winspool in every entry here. The queue that would not open is listed as unavailable.
    EXPECT_EQ(result->dump(),
              R"({"default_printer":"b","printers":[)"
              R"({"enabled":false,"name":"Offline","state":"offline","uri":"winspool"},)"
              R"({"enabled":false,"name":"Zebra","state":"paused","uri":"winspool"},)"
              R"({"enabled":true,"name":"a","state":"printing","uri":"winspool"},)"
              R"({"enabled":true,"name":"a","state":"printing","uri":"winspool"},)"
              R"({"enabled":false,"name":"away","state":"unavailable","uri":"winspool"},)"
              R"({"enabled":false,"name":"b","state":"error","uri":"winspool"},)"
              "{\"enabled\":true,\"name\":\"\xC3\x84rger\",\"state\":\"idle\",\"uri\":\"winspool\"}]}");
    // The default queue is looked up last, after every queue was closed.
    ASSERT_GE(fake.calls.size(), 2u);
    // The last ClosePrinter comes before the two GetDefaultPrinterW calls, a size query and a
    // read.
    EXPECT_EQ(fake.calls.end()[-3], "ClosePrinter");
    EXPECT_EQ(fake.calls.end()[-2], "GetDefaultPrinterW");
    EXPECT_EQ(fake.calls.end()[-1], "GetDefaultPrinterW");
}

TEST_F(HandleListPrinters, NoQueuesAndNoDefaultGiveEmptyValuesNotNull) {
    auto result = handle_list_printers();
    ASSERT_TRUE(result);
    // Both fields are present with empty values.
    EXPECT_EQ(result->dump(), R"({"default_printer":"","printers":[]})");
}

TEST_F(HandleListPrinters, EnumerationFailuresCarryTheSystemText) {
    fake.queues = {{.name = L"a"}};
    fake.size_query_error = RPC_S_SERVER_UNAVAILABLE;
    auto first = handle_list_printers();
    ASSERT_FALSE(first);
    // Enumeration failures map to PRINT_SYSTEM_UNAVAILABLE, with the OS description of the error
    // appended to a fixed prefix.
    EXPECT_EQ(first.error(), (HelperError{error_code::PRINT_SYSTEM_UNAVAILABLE,
                                          "Windows could not enumerate print queues: " +
                                              tovenik::os_error_description(RPC_S_SERVER_UNAVAILABLE)}));

    // Clearing the size error lets this call reach the listing, where the added queue overflows
    // the buffer.
    fake.size_query_error = std::nullopt;
    fake.queues_after_size_query = {{.name = L"a"}, {.name = L"added"}};
    auto second = handle_list_printers();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), (HelperError{error_code::PRINT_SYSTEM_UNAVAILABLE,
                                           "Windows could not enumerate print queues: " +
                                               tovenik::os_error_description(ERROR_INSUFFICIENT_BUFFER)}));
    // A failure ends the message before the default queue is looked up.
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "GetDefaultPrinterW"), 0);
}

TEST_F(HandleListPrinters, AnOverlongOrUnterminatedNameFailsWithoutSystemText) {
    // One name as long as QUEUE_NAME_MAX_UNITS stored outside the buffer, and one lacking its zero
    // at the buffer end.
    const FakeQueue odd_names[] = {
        {.name = std::wstring(QUEUE_NAME_MAX_UNITS, L'x'), .placement = FakeQueue::Name::outside_buffer},
        {.name = L"cut", .placement = FakeQueue::Name::unterminated_at_buffer_end},
    };
    for (const FakeQueue& odd : odd_names) {
        // The good queue before the odd one shows that a bad name fails the whole result instead
        // of being skipped.
        fake.queues = {{.name = L"good"}, odd};
        auto result = handle_list_printers();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(),
                  (HelperError{error_code::PRINT_SYSTEM_UNAVAILABLE, "Windows returned an invalid print-queue name."}));
    }
}

}  // namespace
