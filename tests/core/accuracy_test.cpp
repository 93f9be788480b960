#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/accuracy_text.h"
#include "core/update_cycle.h"
#include "tests/support/divider_oracle.h"

// The real CLK1 that a plan's dividers give, its offset from the request and
// the rating, against the test's own divider oracle.

namespace {

using core::CyclePlan;
using core::PlanCycle;

TEST(RealOutput, IsHalfTheOraclesVcoWithItsOffsetInPpm) {
    for (const double reference : {20000.0, 5000.0, 14318.18, 27000.0}) {
        for (const int v : {6000, 12345, 19999, 20000, 20001, 20010, 24690, 30000}) {
            const CyclePlan plan = PlanCycle(v, reference);
            const testsupport::OracleChoice oracle =
                testsupport::OracleDividersForSlider(v, reference);
            const double clk1 = oracle.vco / 2.0;
            const double requested = 10.0 * v;
            EXPECT_EQ(plan.referenceKhz, reference);
            EXPECT_NEAR(plan.clk1OutKhz, clk1, clk1 * 1e-14) << v << " at " << reference;
            EXPECT_NEAR(plan.clk1ErrorPpm, (clk1 - requested) / requested * 1e6, 1e-6);
            // The rating is the chip's output's, not the request's.
            EXPECT_EQ(plan.beyondRating, std::round(clk1 * 1e3) > 200000e3) << v;
            // The words sent are the new search's.
            EXPECT_EQ(plan.word.bytes, testsupport::OracleWordBytes(oracle));
        }
    }
}

TEST(RealOutput, TextsOfTheRequestThatTheIssueOfAccuracyStartsFrom) {
    // 123450 kHz: RDW 27, VDW 171, VCO 40000 x 179 / 29, CLK1 123448.2758... kHz.
    const CyclePlan plan = PlanCycle(12345);
    EXPECT_EQ(core::Clk1OutText(plan), "123448.276");
    EXPECT_EQ(core::Clk1ErrorText(plan), "-14.0");
    EXPECT_FALSE(core::Clk1Exact(plan));
    EXPECT_FALSE(plan.beyondRating);
}

TEST(RealOutput, ExactStepsAndTheRating) {
    const struct {
        int slider;
        double reference;
        const char* out;
        const char* error;
        bool beyond;
    } cases[] = {
        {20000, 20000.0, "200000", "exact", false},  // the rated top, met exactly
        // RDW 2, VDW 32 give 200000 kHz: below the request, within the rating.
        {20001, 20000.0, "200000", "-50.0", false},
        {20010, 20000.0, "200000", "-499.8", false},
        // 14318.18 x (VDW + 8) / (RDW + 2) comes out 7 kHz above a request
        // at the rating: beyond it. The oracle's pair is RDW 30, VDW 439.
        {20000, 14318.18, "200007.077", "+35.4", true},
        {30000, 20000.0, "300000", "exact", true},
        {6000, 20000.0, "60000", "exact", false},
        // 5000 x (10 + 8) / (2 + 2) = 22500, so 4 x 22500 = 90000 comes out exactly.
        {9000, 5000.0, "90000", "exact", false},
    };
    for (const auto& c : cases) {
        const CyclePlan plan = PlanCycle(c.slider, c.reference);
        EXPECT_EQ(core::Clk1OutText(plan), c.out) << c.slider;
        EXPECT_EQ(core::Clk1ErrorText(plan), c.error) << c.slider;
        EXPECT_EQ(plan.beyondRating, c.beyond) << c.slider;
    }
    EXPECT_EQ(core::BeyondRatingText(), "beyond the 200 MHz rating");
}

TEST(AccuracyText, ReferenceAndPpm) {
    EXPECT_EQ(core::ReferenceText(20000.0), "20000");
    EXPECT_EQ(core::ReferenceText(14318.18), "14318.18");
    EXPECT_EQ(core::ReferenceText(20000.084000001), "20000.084");
    EXPECT_EQ(core::ReferenceText(5000.00004), "5000");
    EXPECT_EQ(core::PpmText(4.2), "+4.2");
    EXPECT_EQ(core::PpmText(-13.966), "-14.0");
    EXPECT_EQ(core::PpmText(0.04), "0.0");
    EXPECT_EQ(core::PpmText(-0.04), "0.0");
    EXPECT_EQ(core::PpmText(-0.05), "-0.1");
    EXPECT_EQ(core::PpmText(16666.67), "+16666.7");
}

TEST(BytesText, IsWhatTheBottomLineShows) {
    EXPECT_EQ(core::BytesText(PlanCycle(12345).word), " 57  85  155");
    EXPECT_EQ(core::BytesText(PlanCycle(12345).word), PlanCycle(12345).bytesText);
}

}  // namespace
