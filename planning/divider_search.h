#pragma once

// Chooses the ICS307-2 divider words for a wanted VCO frequency.

namespace planning {

// The reference the chip is taken to run from unless told otherwise.
inline constexpr double REFERENCE_KHZ = 20000.0;
// The references the chip takes, by its data sheet.
inline constexpr double REFERENCE_MIN_KHZ = 5000.0;
inline constexpr double REFERENCE_MAX_KHZ = 27000.0;

inline constexpr int RDW_MIN = 2;
inline constexpr int RDW_MAX = 60;
inline constexpr int VDW_MIN = 10;
inline constexpr int VDW_MAX = 511;

// A pair has to come closer than this to the target to be chosen at all.
inline constexpr double INITIAL_BEST_ERROR_KHZ = 10000.0;

struct DividerChoice {
    int rdw = 0;       // reference divider word, 2..60; 0 when no pair was chosen
    int vdw = 0;       // VCO divider word, 10..511; 0 when no pair was chosen
    double vco = 0.0;  // kHz, what the chosen pair gives
    double error = 0;  // kHz, |vco - target|

    // False only for a target that no pair comes within 10000 kHz of; the
    // window never asks for one (with any reference of 5000..27000 kHz every
    // target of 120000..600000 kHz has a pair within 4500 kHz). Such a result
    // has rdw = vdw = 0, vco = 0 and an infinite error, so it can never be
    // mistaken for a real choice.
    bool found() const { return rdw != 0; }

    friend bool operator==(const DividerChoice&, const DividerChoice&) = default;
};

// Whether the chip takes `referenceKhz` (5000..27000 kHz); false for NaN.
bool ReferenceInRange(double referenceKhz);

// VCO frequency in kHz that the pair gives: 2 x reference x (VDW + 8) /
// (RDW + 2). The numerator is formed first and divided once, so with a whole
// reference such as 20000 kHz it is an exact integer and equal ratios give
// bit-identical results.
double VcoKhz(int rdw, int vdw, double referenceKhz = REFERENCE_KHZ);

// Chooses as a walk over every pair would, RDW outer and VDW inner: the first pair with the
// smallest error: ties go to the smallest RDW, then to the smallest VDW. A
// pair with the same ratio (VDW + 8) / (RDW + 2) as the one chosen gives the
// same frequency and never takes its place, even where the rounding of a
// reference with a fraction makes its VCO differ in the last bit.
DividerChoice FindDividers(double target, double referenceKhz = REFERENCE_KHZ);

}  // namespace planning
