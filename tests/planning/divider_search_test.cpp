#include "planning/divider_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "tests/support/divider_oracle.h"

namespace {

using planning::DividerChoice;
using planning::FindDividers;
using testsupport::OracleChoice;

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

TEST(FindDividers, EveryWindowTargetGetsTheFirstBestPair) {
    for (int v = 6000; v <= 30000; ++v) {
        const double target = 2.0 * 10.0 * v;
        const OracleChoice expected = testsupport::OracleDividers(target);
        const DividerChoice choice = FindDividers(target);
        // Bit-identical with the 20000 kHz reference, as before the
        // reference could be chosen.
        ASSERT_EQ(choice, (DividerChoice{expected.rdw, expected.vdw, expected.vco,
                                         std::fabs(expected.vco - target)}))
            << "target " << target;
        ASSERT_LT(choice.error, 3333.34) << "target " << target;
        ASSERT_EQ(choice.vco, 40000.0 * (choice.vdw + 8) / (choice.rdw + 2));
    }
}

// Crystals that boards are built with, from the lowest to the highest the
// chip takes, one of them with a fraction.
class FindDividersReference : public ::testing::TestWithParam<double> {};

TEST_P(FindDividersReference, EveryWindowTargetGetsTheFirstBestPair) {
    const double reference = GetParam();
    // The RDW 4 row alone steps by 2 x reference / 6 = 9000 kHz at most.
    const double worst = 2.0 * reference / 6.0 / 2.0;
    for (int v = 6000; v <= 30000; ++v) {
        const double target = 20.0 * v;
        const OracleChoice expected = testsupport::OracleDividers(target, reference);
        const DividerChoice choice = FindDividers(target, reference);
        ASSERT_EQ(choice.rdw, expected.rdw) << "target " << target;
        ASSERT_EQ(choice.vdw, expected.vdw) << "target " << target;
        ASSERT_NEAR(choice.vco, expected.vco, expected.vco * 1e-14) << "target " << target;
        ASSERT_NEAR(choice.error, std::fabs(expected.vco - target), expected.vco * 1e-14);
        ASSERT_LE(choice.error, worst) << "target " << target;
    }
}

INSTANTIATE_TEST_SUITE_P(Crystals, FindDividersReference,
                         ::testing::Values(5000.0, 14318.18, 25000.0, 27000.0),
                         [](const ::testing::TestParamInfo<double>& param) {
                             std::string name = std::to_string(param.param);
                             std::replace(name.begin(), name.end(), '.', '_');
                             return "reference" + name;
                         });

// Every pair, in the search order, as the search once walked them: the
// search looks at a few VDWs of each RDW only, and must choose as this walk
// does wherever the target lies, on the 10 kHz grid or off it, within reach
// or not, and with references whose rounding gives pairs of one ratio VCOs
// that differ in the last bit.
DividerChoice WalkEveryPair(double target, double reference) {
    DividerChoice best{0, 0, 0.0, std::numeric_limits<double>::infinity()};
    double bestError = planning::INITIAL_BEST_ERROR_KHZ;
    for (int rdw = planning::RDW_MIN; rdw <= planning::RDW_MAX; ++rdw) {
        for (int vdw = planning::VDW_MIN; vdw <= planning::VDW_MAX; ++vdw) {
            const double vco = 2.0 * reference * (vdw + 8) / (rdw + 2);
            const double error = std::fabs(vco - target);
            if (error >= bestError) continue;
            if (best.found() && (vdw + 8) * (best.rdw + 2) == (best.vdw + 8) * (rdw + 2)) continue;
            bestError = error;
            best = {rdw, vdw, vco, error};
        }
    }
    return best;
}

TEST(FindDividers, ChoosesAsAWalkOverEveryPairDoes) {
    std::mt19937 random(307);
    std::uniform_real_distribution<double> anywhere(0.0, 5300000.0);
    std::uniform_int_distribution<int> step(6000, 30000);
    for (double reference : {5000.0, 14318.18, 19999.999, 20000.0, 26999.7}) {
        for (int i = 0; i < 400; ++i) {
            // Half on the window's grid, half anywhere, the ends of reach included.
            const double target = i % 2 == 0 ? 20.0 * step(random) : anywhere(random);
            ASSERT_EQ(FindDividers(target, reference), WalkEveryPair(target, reference))
                << "target " << target << " reference " << reference;
        }
    }
}

TEST(FindDividers, ReferenceScalesTheVco) {
    // 14318.18 x 2 x 18 / 4 = 128863.62: RDW 2, VDW 10.
    const DividerChoice choice = FindDividers(128863.62, 14318.18);
    EXPECT_EQ(choice.rdw, 2);
    EXPECT_EQ(choice.vdw, 10);
    EXPECT_NEAR(choice.vco, 128863.62, 1e-9);
    EXPECT_EQ(planning::VcoKhz(2, 10, 14318.18), choice.vco);
}

TEST(FindDividers, ReferenceRangeIsTheChips) {
    for (double in : {5000.0, 14318.18, 20000.0, 27000.0})
        EXPECT_TRUE(planning::ReferenceInRange(in));
    for (double out : {4999.999, 27000.001, 0.0, -20000.0, std::nan(""),
                       std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(planning::ReferenceInRange(out)) << out;
    }
}

}  // namespace
