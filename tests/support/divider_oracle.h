#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>

// What the window should work out for a slider value, written out here from
// the chip's rules alone, for tests that must not take their expectations
// from the code under test. Header only and free of Qt.

namespace testsupport {

struct OracleChoice {
    int rdw = 0;
    int vdw = 0;
    double vco = 0.0;
};

inline constexpr double ORACLE_DEFAULT_REFERENCE_KHZ = 20000.0;

// VCO = 2 x reference x (VDW + 8) / (RDW + 2) with the ratio in lowest terms,
// so that every pair of one ratio gives one value to the bit, whatever the
// reference. With a whole reference the numerator is exact, and the value is
// the correctly rounded quotient.
inline double OracleVco(int rdw, int vdw, double referenceKhz) {
    const int common = std::gcd(vdw + 8, rdw + 2);
    return 2.0 * referenceKhz * ((vdw + 8) / common) / ((rdw + 2) / common);
}

// The first best divider pair for a VCO target in kHz, in the search order
// RDW 2..60 ascending, then VDW 10..511 ascending. For one RDW the error is
// V-shaped in VDW, so only the two whole numbers around the ideal VDW can be
// best; this finds the pair that way rather than by walking the grid.
inline OracleChoice OracleDividers(double target,
                                   double referenceKhz = ORACLE_DEFAULT_REFERENCE_KHZ) {
    OracleChoice best;
    double bestError = std::numeric_limits<double>::infinity();
    for (int rdw = 2; rdw <= 60; ++rdw) {
        const double ideal = target * (rdw + 2) / (2.0 * referenceKhz) - 8.0;
        const int below = static_cast<int>(std::floor(ideal));
        for (int vdw : {below, below + 1}) {
            const int clamped = std::clamp(vdw, 10, 511);
            const double vco = OracleVco(rdw, clamped, referenceKhz);
            const double error = std::fabs(vco - target);
            if (error < bestError) {
                bestError = error;
                best = {rdw, clamped, vco};
            }
        }
    }
    return best;
}

// Slider value v is 10 v kHz of CLK1, and the VCO runs at twice CLK1.
inline OracleChoice OracleDividersForSlider(int v,
                                            double referenceKhz = ORACLE_DEFAULT_REFERENCE_KHZ) {
    return OracleDividers(20.0 * v, referenceKhz);
}

// CLK2 = VCO / 4, cut (not rounded) to 0.1 kHz, after a blank; a whole
// number has no point.
inline std::string OracleClk2Text(double vco) {
    const auto tenths = static_cast<long long>(std::floor(vco / 4.0 * 10.0));
    std::string text = " " + std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text;
}

// The 24-bit program word, most significant bit first: 00111, the output
// select S2..S0 (1: CLK1 = VCO / 2, CLK2 = VCO / 4), V8..V0, R6..R0; sent as
// three bytes, the highest first.
inline std::array<std::uint8_t, 3> OracleWordBytes(const OracleChoice& choice) {
    const std::uint32_t word = (0b00111u << 19) | (1u << 16) |
                               (static_cast<std::uint32_t>(choice.vdw) << 7) |
                               static_cast<std::uint32_t>(choice.rdw);
    return {static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word)};
}

}  // namespace testsupport
