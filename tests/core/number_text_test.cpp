#include "core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace {

using core::NumberText;
using core::ParseLeadingNumber;
using core::RoundToInteger;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumberText, Table) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {57, " 57"},
        {0, " 0"},
        {-0.0, " 0"},
        {255, " 255"},
        {50000, " 50000"},
        {150000, " 150000"},
        {61724.1, " 61724.1"},
        {30000.5, " 30000.5"},
        {0.1, " 0.1"},
        {-2.5, "-2.5"},
        // The fifteenth significant digit is the last one written.
        {123456789012345.0, " 123456789012345"},
        {1.0 / 3.0, " 0.333333333333333"},
        {1234567890123456.0, " 1.23456789012346e+15"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberText(c.value), c.text) << c.value;
    }
}

TEST(NumberText, ShowsCutFrequenciesWithOneDecimal) {
    // The window cuts CLK2 to 0.1 kHz with floor(x * 10) / 10, which leaves
    // binary fractions such as 61724.100000000006; 15 digits hide them.
    EXPECT_EQ(NumberText(std::floor(61724.13 * 10) / 10), " 61724.1");
    EXPECT_EQ(NumberText(std::floor(149999.99 * 10) / 10), " 149999.9");
    EXPECT_EQ(NumberText(std::floor(30000.0 * 10) / 10), " 30000");
}

TEST(ParseLeadingNumber, Table) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"100000", 100000},
        // Blanks, tabs and line feeds vanish wherever they stand, even
        // inside the number or between the sign and the digits.
        {"100 000", 100000},
        {" \t1\n0 0\t000 ", 100000},
        {"- 5", -5},
        {"1 e 3", 1000},
        // A carriage return is none of them and ends the number.
        {"100\r000", 100},
        {"\r100", 0},
        // The rest of the text after the number is ignored.
        {"100000 kHz", 100000},
        {"100000kHz", 100000},
        {"1.5.3", 1.5},
        {"1,5", 1},
        {"12-3", 12},
        // Texts that do not start with a number.
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {"kHz 100000", 0},
        {".", 0},
        {"+", 0},
        {"-.", 0},
        {"e5", 0},
        {"0x10", 0},
        {"\xEF\xBC\x91", 0},  // a full-width digit one
        // Signs, fractions and exponents.
        {"+5", 5},
        {"-100000", -100000},
        {"1.5", 1.5},
        {".5", 0.5},
        {"5.", 5},
        {"-0.25", -0.25},
        {"0.1", 0.1},
        {"61724.1", 61724.1},
        {"1e3", 1000},
        {"1E+3", 1000},
        {"25e-1", 2.5},
        {"1.5e5", 150000},
        {"1e", 1},
        {"1e+", 1},
        {"1e-x", 1},
        {"1ee3", 1},
        {"000100000", 100000},
        {"99999999999999999999", 1e20},
        // Out of a double's range: infinity with its sign, or zero.
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e99999999999999999999999999", kInf},
        {"1e-400", 0},
        {"-1e-400", 0},
        {"0.0001e-99999999999999999999", 0},
        {"0e999999999999", 0},
        {"000.000e5", 0},
        // Digits that the exponent brings back into range.
        {"0.000000000000000000000000000000000000000000000000001e400", kInf},
        {"0.0000000001e15", 1e5},
        {"1000000000000000000000000000000e-320", 1e-290},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseLeadingNumber(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(ParseLeadingNumber, VeryLongTexts) {
    EXPECT_EQ(ParseLeadingNumber(std::string(100000, '9')), kInf);
    EXPECT_EQ(ParseLeadingNumber("0." + std::string(100000, '0') + "1"), 0.0);
    EXPECT_EQ(ParseLeadingNumber("0." + std::string(100000, '0') + "1e100005"), 1e4);
    EXPECT_EQ(ParseLeadingNumber("1" + std::string(100000, ' ') + "5"), 15.0);
    EXPECT_EQ(ParseLeadingNumber("1e" + std::string(100000, '9')), kInf);
}

TEST(ParseLeadingNumber, AnyBytesReadAsANumber) {
    // Random texts over the characters that matter, and any byte at all:
    // each must give a number (never NaN) without tripping the sanitizers.
    std::mt19937 random(307);
    const std::string alphabet = "0123456789+-.eE \t\n,x\r";
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 40, ' ');
        for (char& c : text) {
            c = round % 2 == 0 ? alphabet[random() % alphabet.size()]
                               : static_cast<char>(random() % 256);
        }
        EXPECT_FALSE(std::isnan(ParseLeadingNumber(text))) << text;
    }
}

TEST(TextAfterLeadingNumber, IsWhatTheNumberLeavesBlanksDropped) {
    const struct {
        const char* text;
        const char* rest;
    } cases[] = {
        {"500", ""},     {"500 ms", "ms"},    {" 0.5 s", "s"},  {"1e3", ""},    {"1e3s", "s"},
        {"2e", "e"},     {"2e+", "e+"},       {"5E-1 S", "S"},  {"1h", "h"},    {"2 min", "min"},
        {"1.5.3", ".3"}, {"- 5 ms", "ms"},    {"soon", "soon"}, {"", ""},       {"+", "+"},
        {"e5", "e5"},    {"100\rms", "\rms"}, {"1 e 3 k", "k"}, {"12-3", "-3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::TextAfterLeadingNumber(c.text), c.rest) << c.text;
    }
}

TEST(RoundToInteger, Table) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double q;
        std::optional<std::int16_t> n;
    } cases[] = {
        {10000.5, 10000},
        {10001.5, 10002},
        {10000.4, 10000},
        {10000.6, 10001},
        {6000, 6000},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {0.49999999999999994, 0},  // adding 0.5 and flooring would give 1
        {32767.4, 32767},
        {32767.5, std::nullopt},  // rounds to 32768
        {-32768.5, -32768},
        {-32768.6, std::nullopt},
        {40000, std::nullopt},
        {1e300, std::nullopt},
        {kInf, std::nullopt},
        {-kInf, std::nullopt},
        {kNaN, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundToInteger(c.q), c.n) << c.q;
    }
}

}  // namespace
