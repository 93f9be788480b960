#include "core/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/support/divider_oracle.h"

// Working out the true reference from a counter's reading of CLK1. The
// readings are made here from a reference off by a known amount, with the
// dividers of the test's own oracle, and rounded as a counter shows them.

namespace {

using core::CalibrateReference;
using core::Calibration;

// CLK1 = reference x (VDW + 8) / (RDW + 2), written out here.
double Clk1(const testsupport::OracleChoice& choice, double reference) {
    return reference * (choice.vdw + 8) / (choice.rdw + 2);
}

TEST(Calibration, AReadingGivesBackTheReferenceItWasMadeWith) {
    // A counter that shows CLK1 to the Hz, or to a tenth of a kHz.
    for (const double resolutionKhz : {0.001, 0.1}) {
        for (const double nominal : {20000.0, 14318.18, 6000.0, 26000.0}) {
            for (const int v : {6000, 10000, 12345, 19999, 27182, 30000}) {
                for (const double ppm : {-999.0, -50.0, -3.7, 0.0, 12.5, 800.0}) {
                    const testsupport::OracleChoice choice =
                        testsupport::OracleDividersForSlider(v, nominal);
                    const double truth = nominal * (1.0 + ppm * 1e-6);
                    const double reading =
                        std::round(Clk1(choice, truth) / resolutionKhz) * resolutionKhz;
                    const Calibration c = CalibrateReference(v, reading, nominal);
                    ASSERT_TRUE(c.accepted()) << c.refusal;
                    EXPECT_EQ(c.choice.rdw, choice.rdw);
                    EXPECT_EQ(c.choice.vdw, choice.vdw);
                    // Half the counter's last digit, carried back through the
                    // dividers, is all that may separate the two.
                    const double rounding =
                        resolutionKhz / 2.0 * (choice.rdw + 2) / (choice.vdw + 8) + 1e-9;
                    EXPECT_NEAR(c.referenceKhz, truth, rounding)
                        << v << " at " << nominal << " off " << ppm << " ppm";
                    EXPECT_NEAR(c.offsetPpm, ppm, rounding / nominal * 1e6 + 1e-6);
                    EXPECT_NEAR(c.expectedClk1Khz, Clk1(choice, nominal), 1e-9);
                }
            }
        }
    }
}

TEST(Calibration, ReadingsThatCannotComeFromTheDividersAreRefusedWithTheReason) {
    // 100000 kHz at 20000 kHz: RDW 2, VDW 12 give CLK1 100000 kHz exactly.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double reading;
        const char* words;
    } cases[] = {
        {nan, "not a number"},
        {inf, "not a number"},
        {-inf, "not a number"},
        {100100.01, "+1000.1 ppm"},  // just past the limit
        {99899.99, "-1000.1 ppm"},
        {0.0, "cannot come from these dividers"},
        {-100000.0, "cannot come from these dividers"},
        {50000.42, "CLK2"},  // the other output, half of CLK1
        {123450.0, "counter is on CLK1"},
    };
    for (const auto& c : cases) {
        const Calibration result = CalibrateReference(10000, c.reading, 20000.0);
        EXPECT_FALSE(result.accepted()) << c.reading;
        EXPECT_NE(result.refusal.find(c.words), std::string::npos) << result.refusal;
        EXPECT_EQ(result.referenceKhz, 0.0);
    }
    // The limit itself is a crystal's error, however poor.
    EXPECT_TRUE(CalibrateReference(10000, 100099.99, 20000.0).accepted());
    // The dividers and the CLK1 they give are named.
    const std::string why = CalibrateReference(10000, 150000.0, 20000.0).refusal;
    for (const char* words : {"RDW 2, VDW 12", "100000 kHz", "reference 20000 kHz"}) {
        EXPECT_NE(why.find(words), std::string::npos) << why;
    }
}

TEST(Calibration, AReferenceTheChipDoesNotTakeIsRefused) {
    // 500 ppm above 27000 kHz is 27013.5 kHz, above the chip's range.
    const testsupport::OracleChoice choice = testsupport::OracleDividersForSlider(10000, 27000.0);
    const Calibration c =
        CalibrateReference(10000, Clk1(choice, 27000.0) * (1.0 + 500e-6), 27000.0);
    EXPECT_FALSE(c.accepted());
    EXPECT_NE(c.refusal.find("5000 to 27000 kHz"), std::string::npos) << c.refusal;
}

TEST(ReferenceReading, DecimalsInTheChipsRangeOnly) {
    EXPECT_EQ(core::ReadReferenceKhz("14318.18"), 14318.18);
    EXPECT_EQ(core::ReadReferenceKhz("5000"), 5000.0);
    EXPECT_EQ(core::ReadReferenceKhz("27000"), 27000.0);
    EXPECT_EQ(core::ReadReferenceKhz(" 20 000 kHz"), 20000.0);
    for (const char* out : {"4999.99", "27000.01", "abc", "", "14.31818 MHz", "nan", "-20000"}) {
        EXPECT_FALSE(core::ReadReferenceKhz(out).has_value()) << out;
    }
    EXPECT_EQ(core::ReferenceRangeText(), "5000 to 27000 kHz");
}

TEST(CounterReading, ANumberOrNothing) {
    EXPECT_EQ(core::ReadReadingKhz("100000.42"), 100000.42);
    EXPECT_EQ(core::ReadReadingKhz(" 100 000.42 "), 100000.42);
    EXPECT_EQ(core::ReadReadingKhz("+1.0000042e5"), 100000.42);
    EXPECT_EQ(core::ReadReadingKhz("100000.42 kHz"), 100000.42);
    EXPECT_EQ(core::ReadReadingKhz("-5"), -5.0);  // a number, refused later as far off
    for (const char* not_a_number : {"", " ", "abc", "kHz", "100000.42 MHz", "100000,42", "nan",
                                     "inf", "1e400", "1..2", "--5"}) {
        EXPECT_FALSE(core::ReadReadingKhz(not_a_number).has_value()) << not_a_number;
    }
}

}  // namespace
