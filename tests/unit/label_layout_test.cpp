// Placing a label on the printable area: physical size, shrink to fit, the 75 % floor.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/label_layout.hpp"

namespace {

using namespace tovenik::host;

struct Fit {
    const char* name;
    std::uint32_t width_px, height_px, dpi;
    std::int32_t dpi_x, dpi_y, page_w, page_h;
    std::optional<LabelPlacement> placement;  // none: refused
};
void PrintTo(const Fit& c, std::ostream* os) { *os << c.name; }

class FitLabelToPageTest : public ::testing::TestWithParam<Fit> {};

TEST_P(FitLabelToPageTest, PlacesOrRefuses) {
    const Fit& c = GetParam();
    auto placed = fit_label_to_page(c.width_px, c.height_px, c.dpi, c.dpi_x, c.dpi_y, c.page_w, c.page_h);
    if (c.placement) {
        ASSERT_TRUE(placed) << placed.error().message;
        EXPECT_EQ(*placed, *c.placement);
    } else {
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.error(), err_media_mismatch());
        EXPECT_EQ(placed.error().code, "MEDIA_MISMATCH");
        EXPECT_EQ(placed.error().message,
                  "The selected Windows queue's paper size or orientation does not safely fit this label.");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, FitLabelToPageTest,
    ::testing::Values(
        // Four by six inches at 203 dpi on three devices.
        Fit{"ExactFitAt600Dpi", 812, 1218, 203, 600, 600, 2400, 3600, LabelPlacement{0, 0, 2400, 3600}},
        Fit{"HeightLimitsAt300Dpi", 812, 1218, 203, 300, 300, 1200, 1750, LabelPlacement{17, 0, 1166, 1750}},
        Fit{"FarTooSmallAt203Dpi", 812, 1218, 203, 203, 203, 406, 203, std::nullopt},
        // Smaller than the page: centred, not enlarged; an odd remainder goes right and down.
        Fit{"CentredOddRemainder", 400, 200, 100, 100, 100, 1001, 501, LabelPlacement{300, 150, 400, 200}},
        Fit{"OneToOneAtEqualDpi", 812, 1218, 203, 203, 203, 812, 1218, LabelPlacement{0, 0, 812, 1218}},
        Fit{"AnisotropicDevice", 200, 100, 100, 300, 150, 700, 200, LabelPlacement{50, 25, 600, 150}},
        // Width limits, exactly 75 % and one device pixel less.
        Fit{"WidthLimitsAtExactly75Percent", 400, 400, 100, 100, 100, 300, 1000, LabelPlacement{0, 350, 300, 300}},
        Fit{"WidthLimitsBelow75Percent", 400, 400, 100, 100, 100, 299, 1000, std::nullopt},
        // Height limits, exactly 75 % and one device pixel less.
        Fit{"HeightLimitsAtExactly75Percent", 400, 800, 100, 100, 100, 1000, 600, LabelPlacement{350, 0, 300, 600}},
        Fit{"HeightLimitsBelow75Percent", 400, 800, 100, 100, 100, 1000, 599, std::nullopt},
        // Equal scale factors take the width branch; the rounded-down height counts for 75 %.
        Fit{"EqualFactorsTakeWidthBranch", 400, 300, 100, 100, 100, 300, 225, LabelPlacement{0, 0, 300, 225}},
        Fit{"RoundedDownHeightFailsFloor", 1000, 1001, 100, 100, 100, 750, 2000, std::nullopt},
        // A shrunk side that rounds to 0 becomes 1.
        Fit{"ZeroSideBecomesOne", 16, 10000, 1200, 75, 1200, 100, 9000, LabelPlacement{49, 0, 1, 9000}},
        // Sizes of 0 or less.
        Fit{"TargetWidthZero", 16, 300, 300, 10, 300, 1000, 1000, std::nullopt},
        Fit{"TargetHeightZero", 300, 16, 300, 300, 10, 1000, 1000, std::nullopt},
        Fit{"PageWidthZero", 812, 1218, 203, 203, 203, 0, 1218, std::nullopt},
        Fit{"PageHeightNegative", 812, 1218, 203, 203, 203, 812, -1, std::nullopt},
        Fit{"NegativeDeviceDpi", 812, 1218, 203, -203, 203, 812, 1218, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
