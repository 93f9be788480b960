#pragma once

// Chooses the ICS307-2 divider words for a wanted VCO frequency.

namespace planning {

inline constexpr int REFERENCE_KHZ = 20000;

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
    // window never asks for one (every target of 120000..600000 kHz has a pair
    // within 3333.4 kHz). Such a result has rdw = vdw = 0, vco = 0 and an
    // infinite error, so it can never be mistaken for a real choice.
    bool found() const { return rdw != 0; }

    friend bool operator==(const DividerChoice&, const DividerChoice&) = default;
};

// VCO frequency in kHz that the pair gives with the 20000 kHz reference. The
// numerator is an exact integer, so equal ratios give bit-identical results.
double VcoKhz(int rdw, int vdw);

// Tries every pair, RDW outer and VDW inner, and keeps the first pair with the
// smallest error: ties go to the smallest RDW, then to the smallest VDW.
DividerChoice FindDividers(double target);

}  // namespace planning
