#include "core/update_cycle.h"

#include <cmath>

#include "core/number_text.h"

namespace core {

CyclePlan PlanCycle(int sliderValue, double referenceKhz) {
    CyclePlan plan;
    plan.sliderValue = sliderValue;
    plan.requestedKhz = std::int32_t{sliderValue} * 10;  // past 16 bits from 3277 on
    // std::to_string never groups the digits of an integer.
    plan.requestedText = std::to_string(plan.requestedKhz);

    const double target = static_cast<double>(plan.requestedKhz) / 2.0 * 4.0;
    plan.referenceKhz = referenceKhz;
    plan.choice = planning::FindDividers(target, referenceKhz);
    plan.clk1OutKhz = plan.choice.vco / 2.0;
    plan.clk1ErrorPpm = (plan.clk1OutKhz - plan.requestedKhz) / plan.requestedKhz * 1e6;
    // Judged on what the chip makes, to the Hz that every front end shows, so
    // that "out 200000 kHz" never comes with the note.
    plan.beyondRating = BeyondRating(plan.clk1OutKhz);
    plan.clk2Khz = std::floor(plan.choice.vco / 4.0 * 10.0) / 10.0;
    plan.clk2Text = NumberText(plan.clk2Khz);

    plan.word =
        chipload::BuildProgramWord(chipload::OUTPUT_SELECT, plan.choice.vdw, plan.choice.rdw);
    plan.bytesText = BytesText(plan.word);
    return plan;
}

bool BeyondRating(double clk1OutKhz) {
    return std::round(clk1OutKhz * 1e3) > RATED_CLK1_MAX_KHZ * 1e3;
}

double Clk1OutKhzOfWord(const chipload::ProgramWord& word, double referenceKhz) {
    const int vdw = (word.bytes[1] << 1) | (word.bytes[2] >> 7);
    const int rdw = word.bytes[2] & 0x7F;
    return referenceKhz * (vdw + 8) / (rdw + 2);
}

std::string BytesText(const chipload::ProgramWord& word) {
    return NumberText(word.bytes[0]) + " " + NumberText(word.bytes[1]) + " " +
           NumberText(word.bytes[2]);
}

std::optional<int> SliderValueForKhz(double kilohertz) {
    const std::optional<std::int16_t> n = RoundToInteger(kilohertz / 10.0);
    if (!n || *n < SLIDER_MINIMUM || *n > SLIDER_MAXIMUM) return std::nullopt;
    return *n;
}

}  // namespace core
