// bridge-status.json: the text the host writes and the contact time the status window reads
// back from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/bridge_activity.hpp"

namespace {

using namespace tovenik;

// The host's file is six lines with two-space indents, and ends right after the closing brace.
TEST(BridgeStatus, SixLinesWithoutFinalLineBreak) {
    EXPECT_EQ(encode_bridge_activity(1700000000123),
              "{\n  \"schema\": 1,\n  \"version\": \"1.0.0\",\n  \"protocol\": 1,\n  \"last_contact_ms\": 1700000000123\n}");
}

// A text and the contact time it must give; nullopt where the reader must refuse the text.
struct ActivityCase {
    const char* name;
    std::string text;
    std::optional<std::uint64_t> last_contact_ms;
};
void PrintTo(const ActivityCase& c, std::ostream* os) { *os << c.name; }

class BridgeActivityTexts : public ::testing::TestWithParam<ActivityCase> {};

TEST_P(BridgeActivityTexts, GiveTheContactTimeOrNone) {
    EXPECT_EQ(read_last_contact_ms(GetParam().text), GetParam().last_contact_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BridgeActivityTexts,
    ::testing::Values(
        ActivityCase{"AsTheHostWritesIt",
                     "{\n  \"schema\": 1,\n  \"version\": \"1.0.0\",\n  \"protocol\": 1,\n  \"last_contact_ms\": 1700000000000\n}",
                     1700000000000},
        ActivityCase{"OnlyTheContact", R"({"last_contact_ms":18446744073709551615})", 18446744073709551615u},
        ActivityCase{"ContactAsString", R"({"last_contact_ms":"1700000000000"})", std::nullopt},
        ActivityCase{"ContactNegative", R"({"last_contact_ms":-1})", std::nullopt},
        ActivityCase{"ContactNull", R"({"last_contact_ms":null})", std::nullopt},
        ActivityCase{"ContactTwice", R"({"last_contact_ms":1,"last_contact_ms":2})", std::nullopt},
        ActivityCase{"WithoutContact", R"({"schema":1})", std::nullopt},
        ActivityCase{"Truncated", R"({"last_contact_ms":17)", std::nullopt},
        ActivityCase{"Empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<ActivityCase>& info) { return std::string(info.param.name); });

}  // namespace
