/*
 * Turns a plan's real CLK1 output, its offset from the request, a reference frequency and the
 * chip's rating into fixed ASCII text. Frequencies are rounded to a fixed step and printed by
 * NumberText with its sign blank cut off, so trailing zeros fall away. Offsets are built from
 * whole tenths instead, so one decimal always shows.
 */
#include "core/accuracy_text.h"

#include <cmath>

#include "core/number_text.h"

namespace core {

namespace {

// NumberText without the blank it keeps for a minus sign.
std::string Unpadded(double x) {
    const std::string text = NumberText(x);
    return !text.empty() && text[0] == ' ' ? text.substr(1) : text;
}

// Rounds to the nearest 1/unitsPerOne: 123448.27586 kHz with 1e3 gives 123448276 / 1e3, which is
// 123448.276.
double RoundedTo(double x, double unitsPerOne) { return std::round(x * unitsPerOne) / unitsPerOne; }

}  // namespace

std::string Clk1OutText(const CyclePlan& plan) { return Unpadded(RoundedTo(plan.clk1OutKhz, 1e3)); }

bool Clk1Exact(const CyclePlan& plan) {
    return plan.choice.found() && plan.clk1OutKhz == static_cast<double>(plan.requestedKhz);
}

std::string Clk1ErrorText(const CyclePlan& plan) {
    return Clk1Exact(plan) ? std::string("exact") : PpmText(plan.clk1ErrorPpm);
}

std::string ReferenceText(double referenceKhz) { return Unpadded(RoundedTo(referenceKhz, 1e4)); }

std::string PpmText(double ppm) {
    if (!std::isfinite(ppm)) return Unpadded(ppm);
    const double tenths = std::round(ppm * 10.0);
    if (tenths == 0.0) return "0.0";
    // Whole tenths as integers, so that "-14.0" keeps its ".0".
    const long long whole = static_cast<long long>(std::fabs(tenths));
    return std::string(tenths < 0 ? "-" : "+") + std::to_string(whole / 10) + "." +
           std::to_string(whole % 10);
}

std::string BeyondRatingText() {
    return "beyond the " + std::to_string(RATED_CLK1_MAX_KHZ / 1000) + " MHz rating";
}

}  // namespace core
