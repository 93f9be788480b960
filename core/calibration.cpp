/*
 * Reads reference and counter frequencies from text, and turns a counter's reading of CLK1 into
 * the crystal's true frequency. CalibrateReference plans the given step again at the nominal
 * reference to learn which dividers the chip used. It refuses a reading that is not finite, is too
 * far from the expected CLK1 or gives an out-of-range reference, each time with a sentence that
 * names the numbers. Otherwise it inverts the divider formula.
 */
#include "core/calibration.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "core/accuracy_text.h"
#include "core/number_text.h"
#include "core/update_cycle.h"

namespace core {

namespace {

std::string Khz(double kilohertz) {
    const std::string text = NumberText(kilohertz);
    return !text.empty() && text[0] == ' ' ? text.substr(1) : text;
}

// Relative offset in ppm: a value of 100000.5 from 100000 gives (1.000005 - 1) x 1e6, which is 5
// ppm.
double OffsetPpm(double value, double from) { return (value / from - 1.0) * 1e6; }

}  // namespace

std::string ReferenceRangeText() {
    return ReferenceText(planning::REFERENCE_MIN_KHZ) + " to " +
           ReferenceText(planning::REFERENCE_MAX_KHZ) + " kHz";
}

std::optional<double> ReadReferenceKhz(std::string_view text) {
    const double kilohertz = ParseLeadingNumber(text);
    if (!planning::ReferenceInRange(kilohertz)) return std::nullopt;
    return kilohertz;
}

std::optional<double> ReadReadingKhz(std::string_view text) {
    std::string number;
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n') number.push_back(c);
    }
    // The unit may follow; any other would be a mistake.
    if (number.size() >= 3) {
        std::string unit = number.substr(number.size() - 3);
        // Setting bit 0x20 lower-cases ASCII letters, so "kHz", "KHZ" and "khz" all match; the
        // unit is only dropped from the very end.
        for (char& c : unit) c = static_cast<char>(c | 0x20);
        if (unit == "khz") number.resize(number.size() - 3);
    }
    const char* begin = number.data();
    const char* end = begin + number.size();
    if (begin < end && *begin == '+') ++begin;  // from_chars takes no plus sign
    // Only digits, a point, signs and exponents: from_chars would also take
    // "inf" and "nan".
    if (begin == end || number.find_first_not_of("0123456789.+-eE") != std::string::npos) {
        return std::nullopt;
    }
    double kilohertz = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, kilohertz, std::chars_format::general);
    // stop != end refuses texts that pass the character check but are not one number, such as
    // "1.2.3" or "5-3".
    if (error != std::errc() || stop != end || !std::isfinite(kilohertz)) return std::nullopt;
    return kilohertz;
}

Calibration CalibrateReference(int sliderValue, double measuredClk1Khz,
                               double nominalReferenceKhz) {
    Calibration result;
    result.sliderValue = sliderValue;
    result.nominalReferenceKhz = nominalReferenceKhz;
    result.measuredClk1Khz = measuredClk1Khz;
    const CyclePlan plan = PlanCycle(sliderValue, nominalReferenceKhz);
    result.choice = plan.choice;
    result.expectedClk1Khz = plan.clk1OutKhz;

    const std::string dividers =
        "RDW " + std::to_string(plan.choice.rdw) + ", VDW " + std::to_string(plan.choice.vdw);
    if (!std::isfinite(measuredClk1Khz)) {
        result.refusal = "The reading is not a number; give the counter's reading of CLK1 in kHz.";
        return result;
    }
    const double offset = OffsetPpm(measuredClk1Khz, plan.clk1OutKhz);
    // Written negated so that a NaN offset is refused as well as a large one.
    if (!(std::fabs(offset) <= CALIBRATION_LIMIT_PPM)) {
        result.refusal = "A reading of " + Khz(measuredClk1Khz) + " kHz is " + PpmText(offset) +
                         " ppm from the " + Clk1OutText(plan) + " kHz that " + dividers +
                         " give at the reference " + ReferenceText(nominalReferenceKhz) +
                         " kHz; a crystal is not that far off (more than " +
                         Khz(CALIBRATION_LIMIT_PPM) +
                         " ppm), so it cannot come from these "
                         "dividers.";
        // CLK2 runs at half of CLK1: the easiest mistake to make at the bench.
        if (std::fabs(OffsetPpm(measuredClk1Khz, plan.clk1OutKhz / 2.0)) <= CALIBRATION_LIMIT_PPM) {
            result.refusal += " It is near CLK2, which is half of CLK1: give the reading of CLK1.";
        } else {
            result.refusal += " Check that the chip is set to " + plan.requestedText +
                              " kHz and that the counter is on CLK1.";
        }
        return result;
    }
    // The divider formula inverted: a reading of 100000 kHz with RDW 3 and VDW 17 gives 100000 x 5
    // / 25 = 20000 kHz.
    const double reference =
        measuredClk1Khz * static_cast<double>(plan.choice.rdw + 2) / (plan.choice.vdw + 8);
    if (!planning::ReferenceInRange(reference)) {
        result.refusal = "The reading gives a reference of " + ReferenceText(reference) +
                         " kHz, outside the " + ReferenceRangeText() + " that the chip takes.";
        return result;
    }
    result.referenceKhz = reference;
    // The crystal's error against its marked value; on a refusal the defaults of 0 stay.
    result.offsetPpm = OffsetPpm(reference, nominalReferenceKhz);
    return result;
}

}  // namespace core
