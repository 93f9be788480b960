#include "core/update_cycle.h"

#include <cmath>

#include "core/number_text.h"

namespace core {

CyclePlan PlanCycle(int sliderValue) {
    CyclePlan plan;
    plan.sliderValue = sliderValue;
    plan.requestedKhz = std::int32_t{sliderValue} * 10;  // past 16 bits from 3277 on
    // std::to_string never groups the digits of an integer.
    plan.requestedText = std::to_string(plan.requestedKhz);

    const double target = static_cast<double>(plan.requestedKhz) / 2.0 * 4.0;
    plan.choice = planning::FindDividers(target);
    plan.clk2Khz = std::floor(plan.choice.vco / 4.0 * 10.0) / 10.0;
    plan.clk2Text = NumberText(plan.clk2Khz);

    plan.word =
        chipload::BuildProgramWord(chipload::OUTPUT_SELECT, plan.choice.vdw, plan.choice.rdw);
    plan.bytesText = NumberText(plan.word.bytes[0]) + " " + NumberText(plan.word.bytes[1]) + " " +
                     NumberText(plan.word.bytes[2]);
    return plan;
}

std::optional<int> SliderValueForKhz(double kilohertz) {
    const std::optional<std::int16_t> n = RoundToInteger(kilohertz / 10.0);
    if (!n || *n < SLIDER_MINIMUM || *n > SLIDER_MAXIMUM) return std::nullopt;
    return *n;
}

}  // namespace core
