#pragma once

#include <string>
#include <variant>

// Reading the values the command line is given. A frequency reads exactly as
// a preset field of the window does, so a script and the window agree on
// what "100 015 kHz" means. Each reader gives either the value or a message
// that names what was wrong and what is accepted.

namespace cli {

struct Refusal {
    std::string message;
};

template <typename T>
using Reading = std::variant<T, Refusal>;

// A CLK1 frequency in kHz as the slider value it stands for (10 kHz steps).
// `what` names the value in a refusal: "--set", "--sweep FROM".
Reading<int> ReadKhz(const std::string& what, const std::string& text);

struct SweepRange {
    int from = 0;  // slider values
    int to = 0;
    int stepUnits = 1;  // in slider steps of 10 kHz, always positive
};

// FROM:TO:STEP, with FROM and TO read like a frequency and STEP a positive
// multiple of 10 kHz; a refusal names any part that is missing, and the
// option as `what`.
Reading<SweepRange> ReadSweep(const std::string& text, const std::string& what = "--sweep");

// A reference frequency in kHz, 5000 to 27000 with decimals, read like a
// frequency but kept whole.
Reading<double> ReadReference(const std::string& text);

struct CalibrationReading {
    int sliderValue = 0;       // the CLK1 step the chip was set to
    double measuredKhz = 0.0;  // what the counter reads on CLK1
};

// KHZ:MEASURED_KHZ, KHZ read like a frequency and MEASURED_KHZ a counter's
// reading, a plain decimal number (core::ReadReadingKhz).
Reading<CalibrationReading> ReadCalibration(const std::string& text);

// The last slider value that a sweep loads: TO, or the last step before it
// when the steps do not land on it.
int LastSweepValue(const SweepRange& range);

// A pause in milliseconds, 0 to a day, read as a frequency is ("1e3",
// "500 ms"), or in seconds with the unit s ("0.5s"); any other unit is
// refused.
Reading<double> ReadDwell(const std::string& text);

}  // namespace cli
