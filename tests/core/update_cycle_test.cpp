#include "core/update_cycle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/divider_oracle.h"

namespace {

using testsupport::OracleClk2Text;
using testsupport::OracleDividersForSlider;

// CLK2 is the VCO / 4 cut to 0.1 kHz, not rounded. Most frequencies cannot
// tell the two apart; these can, since their exact CLK2 has a hundredths
// digit of 5 or more (the first is 137777.777… kHz: cut, 137777.7).
TEST(PlanCycle, Clk2IsCutNotRounded) {
    for (const int slider : {27555, 27545, 27544}) {
        const testsupport::OracleChoice oracle = OracleDividersForSlider(slider);
        const double exactTenths = oracle.vco / 4.0 * 10.0;
        // The case is only worth something where rounding gives another text.
        ASSERT_GE(exactTenths - std::floor(exactTenths), 0.5) << slider;

        const core::CyclePlan plan = core::PlanCycle(slider);
        EXPECT_EQ(plan.choice.vco, oracle.vco) << slider;
        EXPECT_EQ(plan.clk2Text, OracleClk2Text(oracle.vco)) << slider;
        EXPECT_DOUBLE_EQ(plan.clk2Khz, std::floor(exactTenths) / 10.0) << slider;
    }
    EXPECT_EQ(core::PlanCycle(27555).clk2Text, " 137777.7");
}

}  // namespace
