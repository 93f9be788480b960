#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "planning/divider_search.h"

// The reference crystal: reading its frequency as the user gives it, and
// working out its true frequency from a counter's reading of CLK1. Every
// crystal is off by some ppm, and so is every frequency worked out with its
// marked value; a reading of CLK1 at a known setting tells by how much.

namespace core {

// "5000 to 27000 kHz", for messages that name what is accepted.
std::string ReferenceRangeText();

// A reference in kHz read as a preset field reads a frequency (blanks
// dropped, '.' the only separator, a unit after the number ignored), with
// its fraction kept; none outside 5000..27000 kHz.
std::optional<double> ReadReferenceKhz(std::string_view text);

// A counter's reading in kHz: blanks anywhere are dropped (a counter may
// group its digits), then a plain decimal number with '.' as the separator
// and an optional exponent, and nothing else but the unit "kHz". None for anything else, so
// that a word or a stray character is refused as not a number rather than
// read as 0.
std::optional<double> ReadReadingKhz(std::string_view text);

// How far a reading may be from what the dividers give at the nominal
// reference before it is taken for a mistake rather than a crystal's error.
inline constexpr double CALIBRATION_LIMIT_PPM = 1000.0;

struct Calibration {
    // What the reading was taken for: the CLK1 step the chip was set to, the
    // reference that step was worked out with and the dividers it chose.
    int sliderValue = 0;
    double nominalReferenceKhz = 0.0;
    planning::DividerChoice choice;
    double expectedClk1Khz = 0.0;  // what those dividers give at the nominal reference
    double measuredClk1Khz = 0.0;

    // The true reference, and its offset from the nominal one in ppm; 0 when
    // the reading is refused.
    double referenceKhz = 0.0;
    double offsetPpm = 0.0;

    // Why the reading cannot be used, as a sentence; empty when it can.
    std::string refusal;

    bool accepted() const { return refusal.empty(); }
};

// The chip was set to `sliderValue` (10 kHz units) with the dividers that
// `nominalReferenceKhz` chose for it, and a counter reads `measuredClk1Khz`
// on CLK1. Since CLK1 = reference x (VDW + 8) / (RDW + 2), the true reference
// is the reading x (RDW + 2) / (VDW + 8). A reading that is not a finite
// number, more than CALIBRATION_LIMIT_PPM from the expected CLK1, or that
// gives a reference the chip does not take, is refused with the reason.
// Stores nothing.
Calibration CalibrateReference(int sliderValue, double measuredClk1Khz, double nominalReferenceKhz);

}  // namespace core
