#include "planning/divider_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

using planning::DividerChoice;
using planning::FindDividers;

struct Case {
    double target;
    int rdw;
    int vdw;
    double vco;
    double error;
};

class FindDividersTable : public ::testing::TestWithParam<Case> {};

TEST_P(FindDividersTable, ChoosesFirstClosestPair) {
    const Case& c = GetParam();
    const DividerChoice choice = FindDividers(c.target);
    EXPECT_EQ(choice.rdw, c.rdw);
    EXPECT_EQ(choice.vdw, c.vdw);
    EXPECT_NEAR(choice.vco, c.vco, 1e-6);
    EXPECT_NEAR(choice.error, c.error, 1e-6);
    EXPECT_TRUE(choice.found());
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, FindDividersTable,
    ::testing::Values(
        // Lowest target; (10, 28) is exact too but comes later in search order.
        Case{120000, 4, 10, 120000, 0}, Case{120020, 4, 10, 120000, 20},
        // (2, 10) and (6, 28) both hit 180000 exactly: the smaller RDW wins.
        Case{180000, 2, 10, 180000, 0}, Case{200000, 2, 12, 200000, 0},
        Case{246900, 27, 171, 40000.0 * 179 / 29, 246900 - 40000.0 * 179 / 29},
        Case{300000, 2, 22, 300000, 0}, Case{400000, 2, 32, 400000, 0},
        Case{599980, 2, 52, 600000, 20},
        // Highest target.
        Case{600000, 2, 52, 600000, 0}),
    // Named by the target: gtest would print the struct's raw bytes.
    [](const ::testing::TestParamInfo<Case>& param) {
        return "target" + std::to_string(static_cast<long long>(param.param.target));
    });

TEST(FindDividers, SameTargetGivesSameChoice) {
    EXPECT_EQ(FindDividers(246900), FindDividers(246900));
    EXPECT_EQ(FindDividers(123450), FindDividers(123450));
}

TEST(FindDividers, TargetOutOfReachIsMarkedNotFound) {
    // The lowest VCO is 11612.9 kHz and the highest 5190000 kHz.
    for (double target : {0.0, 1612.0, 5200001.0, 1e7}) {
        const DividerChoice choice = FindDividers(target);
        EXPECT_FALSE(choice.found()) << target;
        EXPECT_EQ(choice.rdw, 0);
        EXPECT_EQ(choice.vdw, 0);
        EXPECT_EQ(choice.vco, 0.0);
        EXPECT_TRUE(std::isinf(choice.error));
    }
}

// For one RDW the error is V-shaped in VDW, so the best VDW is one of the two
// whole numbers around the ideal real-valued VDW. This finds the first best
// pair that way, without walking the search's grid.
DividerChoice BestByRounding(double target) {
    DividerChoice best{0, 0, 0.0, std::numeric_limits<double>::infinity()};
    for (int rdw = planning::RDW_MIN; rdw <= planning::RDW_MAX; ++rdw) {
        const double ideal = target * (rdw + 2) / (2.0 * planning::REFERENCE_KHZ) - 8.0;
        const int below = static_cast<int>(std::floor(ideal));
        for (int vdw : {below, below + 1}) {
            const int clamped = std::clamp(vdw, planning::VDW_MIN, planning::VDW_MAX);
            // VCO = 2 x 20000 kHz x (VDW + 8) / (RDW + 2), written out here.
            const double vco = 40000.0 * (clamped + 8) / (rdw + 2);
            const double error = std::fabs(vco - target);
            // Strictly smaller only, and RDW ascending then VDW ascending: the
            // first best pair in search order.
            if (error < best.error) best = DividerChoice{rdw, clamped, vco, error};
        }
    }
    return best;
}

TEST(FindDividers, EveryWindowTargetGetsTheFirstBestPair) {
    for (int v = 6000; v <= 30000; ++v) {
        const double target = 2.0 * 10.0 * v;
        const DividerChoice expected = BestByRounding(target);
        const DividerChoice choice = FindDividers(target);
        ASSERT_EQ(choice, expected) << "target " << target;
        ASSERT_LT(choice.error, 3333.34) << "target " << target;
        ASSERT_EQ(choice.vco, 40000.0 * (choice.vdw + 8) / (choice.rdw + 2));
    }
}

}  // namespace
