#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "chipload/program_word.h"
#include "planning/divider_search.h"

// The update cycle that every front end shares: what a slider value asks for,
// what the chip is sent for it, and the texts that show it. The load itself
// goes through a tuning session. No toolkit is needed, so the command line
// and the server run it without a display.

namespace core {

// The slider counts in units of 10 kHz: 60000..300000 kHz.
inline constexpr int SLIDER_MINIMUM = 6000;
inline constexpr int SLIDER_MAXIMUM = 30000;

// The highest CLK1 output the chip's data sheet rates it for. Loads whose
// real CLK1 is above it are planned and sent all the same; the front ends say
// that they are beyond the rating.
inline constexpr std::int32_t RATED_CLK1_MAX_KHZ = 200000;

struct CyclePlan {
    int sliderValue = 0;
    std::int32_t requestedKhz = 0;                  // CLK1, 10 x the slider value
    double referenceKhz = planning::REFERENCE_KHZ;  // what the search took the chip to run from
    planning::DividerChoice choice;
    double clk1OutKhz = 0.0;    // what CLK1 really is: the VCO / 2, not rounded
    double clk1ErrorPpm = 0.0;  // its offset from the request, in ppm (negative: low)
    // The real CLK1, to the Hz as it is shown, is above RATED_CLK1_MAX_KHZ: a
    // request of 200010 kHz that comes out at 200000 kHz is within it.
    bool beyondRating = false;
    double clk2Khz = 0.0;  // the VCO / 4, cut (not rounded) to 0.1 kHz
    chipload::ProgramWord word;

    std::string requestedText;  // as Text1 shows it: "123450"
    std::string clk2Text;       // as Text2 shows it: " 61724.1"
    std::string bytesText;      // as the bottom line shows it: " 57  85  155"
};

// Everything up to the load: the request, the divider search with the given
// reference, the real CLK1 and its offset, CLK2 and the program word with
// their texts.
CyclePlan PlanCycle(int sliderValue, double referenceKhz = planning::REFERENCE_KHZ);

// Whether a real CLK1 is above RATED_CLK1_MAX_KHZ, to the Hz as it is shown.
bool BeyondRating(double clk1OutKhz);

// What CLK1 really is while the chip holds `word` (CLK1 = VCO / 2) and runs
// from `referenceKhz`: what a word already on the chip makes once the
// reference is known better.
double Clk1OutKhzOfWord(const chipload::ProgramWord& word, double referenceKhz);

// The three bytes as the bottom line shows them: " 57  85  155".
std::string BytesText(const chipload::ProgramWord& word);

// The slider value that a preset of `kilohertz` asks for: the nearest 10 kHz
// step, halfway cases to the even step; none outside 60000..300000 kHz.
std::optional<int> SliderValueForKhz(double kilohertz);

}  // namespace core
