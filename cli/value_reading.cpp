/*
 * Turns the text of each command-line value into a Reading, which holds either the value or a
 * Refusal. A refusal quotes the text, says how it was read, and gives the accepted form with an
 * example. Frequencies go through core::ParseLeadingNumber and core::SliderValueForKhz. ReadKhz is
 * shared by ReadSweep's FROM and TO and by ReadCalibration's KHZ, each passing its own name for
 * the message. Splitting on colons happens here, while range checks for frequency, reference and
 * reading are left to core. A reader returns only the first problem it meets, except that
 * ReadSweep names every blank part at once.
 */
#include "cli/value_reading.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

#include "core/calibration.h"
#include "core/number_text.h"
#include "core/update_cycle.h"

namespace cli {

namespace {

std::string Shown(double kilohertz) {
    std::string text = core::NumberText(kilohertz);
    // Drops the blank NumberText leaves for a sign, so a message reads "reads as 123450 kHz".
    return text.empty() || text[0] != ' ' ? text : text.substr(1);
}

constexpr char kAcceptedKhz[] =
    "give a CLK1 frequency in kHz from 60000 to 300000 (it goes to the nearest 10 kHz), "
    "e.g. 123450";

// Steps beyond the whole range all give one load; capping them keeps the
// arithmetic in range.
constexpr double kLargestStepKhz = 1e6;
// The upper bound for --dwell, one day in milliseconds: 24 × 60 × 60 × 1000.
constexpr double kLongestDwellMs = 86400000.0;

constexpr char kSweepForm[] = "give FROM:TO:STEP in kHz, e.g. 100000:101000:100.";
// Indexed by the position of each part in the split text, so the order must stay FROM, TO, STEP.
constexpr const char* kSweepParts[] = {"FROM", "TO", "STEP"};

// The blanks that the number reader drops.
bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Also true for an empty text, since all_of over nothing holds, so an empty part counts as
// missing.
bool IsBlank(const std::string& text) { return std::all_of(text.begin(), text.end(), IsBlankChar); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the number reader finds a number at the start, blanks dropped:
// a sign at most, then a digit, or a point and a digit.
bool StartsWithNumber(const std::string& text) {
    std::string s;
    std::copy_if(text.begin(), text.end(), std::back_inserter(s),
                 [](char c) { return !IsBlankChar(c); });
    // Blanks are removed everywhere before this test, not only at the start, so "- 5" passes as
    // "-5". "+.5" passes, while "." or "-" alone does not.
    std::size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i < s.size() && s[i] == '.') ++i;
    return i < s.size() && IsDigit(s[i]);
}

}  // namespace

Reading<int> ReadKhz(const std::string& what, const std::string& text) {
    const double kilohertz = core::ParseLeadingNumber(text);
    // An empty result from SliderValueForKhz is refused as out of range, and the message shows the
    // number the text was read as.
    if (const std::optional<int> value = core::SliderValueForKhz(kilohertz)) return *value;
    return Refusal{what + ": \"" + text + "\" reads as " + Shown(kilohertz) +
                   " kHz, outside 60000..300000 kHz; " + kAcceptedKhz + "."};
}

Reading<SweepRange> ReadSweep(const std::string& text, const std::string& what) {
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    // Exactly two colons are needed. "100000:101000" has no second colon, and a third colon is
    // refused in the same way.
    if (second == std::string::npos || text.find(':', second + 1) != std::string::npos) {
        return Refusal{what + ": \"" + text + "\" is not three values separated by colons; " +
                       kSweepForm};
    }
    const std::string parts[] = {text.substr(0, first), text.substr(first + 1, second - first - 1),
                                 text.substr(second + 1)};
    // An empty part would read as 0 kHz, which says nothing of what is
    // missing.
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        if (IsBlank(parts[i])) missing.emplace_back(kSweepParts[i]);
    }
    if (!missing.empty()) {
        std::string names = missing.front();
        for (std::size_t i = 1; i < missing.size(); ++i) {
            // Joins the names as a list: "FROM", "FROM and STEP", or "FROM, TO and STEP".
            names += (i + 1 == missing.size() ? " and " : ", ") + missing[i];
        }
        return Refusal{what + ": " + names + (missing.size() == 1 ? " is" : " are") +
                       " missing in \"" + text + "\"; " + kSweepForm};
    }
    SweepRange range;
    const Reading<int> from = ReadKhz(what + " FROM", parts[0]);
    // FROM is checked before TO, so only the first bad frequency is reported.
    if (const auto* refused = std::get_if<Refusal>(&from)) return *refused;
    const Reading<int> to = ReadKhz(what + " TO", parts[1]);
    if (const auto* refused = std::get_if<Refusal>(&to)) return *refused;
    range.from = std::get<int>(from);
    range.to = std::get<int>(to);

    const std::string& stepText = parts[2];
    const double step = core::ParseLeadingNumber(stepText);
    const char* wrong = nullptr;
    // The order matters. A NaN step fails both < 0 and the fmod test, so it is caught first and
    // reported as zero.
    if (std::isnan(step) || step == 0.0) {
        wrong = "is zero";
    } else if (step < 0.0) {
        wrong = "is negative";
    } else if (!std::isfinite(step) || std::fmod(step, 10.0) != 0.0) {
        wrong = "is not a multiple of 10 kHz";
    }
    if (wrong != nullptr) {
        return Refusal{what + " STEP: \"" + stepText + "\" reads as " + Shown(step) +
                       " kHz, which " + wrong +
                       "; give a positive step in kHz that is a multiple of 10, e.g. 10, 100 or "
                       "1000."};
    }
    // The cap keeps the int cast in range. A step of 1e9 becomes 1e6 / 10 = 100000 units, still
    // wider than the 24000 steps between 60000 and 300000 kHz, so it still gives one load.
    range.stepUnits = static_cast<int>(std::fmin(step, kLargestStepKhz) / 10.0);
    return range;
}

Reading<double> ReadReference(const std::string& text) {
    // ReadReferenceKhz both reads the text and checks its range. The refusal parses the text again
    // only to show the number.
    if (const std::optional<double> reference = core::ReadReferenceKhz(text)) return *reference;
    return Refusal{"--reference: \"" + text + "\" reads as " +
                   Shown(core::ParseLeadingNumber(text)) + " kHz, outside " +
                   core::ReferenceRangeText() +
                   "; give the frequency of the chip's reference crystal in kHz from 5000 to "
                   "27000, decimals allowed, e.g. 14318.18."};
}

Reading<CalibrationReading> ReadCalibration(const std::string& text) {
    const std::size_t colon = text.find(':');
    // Exactly one colon is needed: "100000" and "100000:1:2" are refused alike.
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
        return Refusal{"--calibrate: \"" + text +
                       "\" is not KHZ:MEASURED_KHZ; give the CLK1 frequency the chip is set to "
                       "and the counter's reading of CLK1, both in kHz, e.g. 100000:100000.42."};
    }
    CalibrationReading reading;
    const Reading<int> khz = ReadKhz("--calibrate KHZ", text.substr(0, colon));
    if (const auto* refused = std::get_if<Refusal>(&khz)) return *refused;
    reading.sliderValue = std::get<int>(khz);

    const std::string measured = text.substr(colon + 1);
    // No range is checked here; any number that ReadReadingKhz accepts is kept.
    const std::optional<double> kilohertz = core::ReadReadingKhz(measured);
    if (!kilohertz) {
        return Refusal{"--calibrate MEASURED_KHZ: \"" + measured +
                       "\" is not a number; give the counter's reading of CLK1 in kHz, e.g. "
                       "100000.42."};
    }
    reading.measuredKhz = *kilohertz;
    return reading;
}

int LastSweepValue(const SweepRange& range) {
    // Works in either direction: span is the distance, and reach is the largest whole number of
    // steps within it. From 10000 to 10025 with step 10, span is 25 and reach 20, giving 10020.
    // Downward from 10025 to 10000 gives 10005. stepUnits must be positive, as ReadSweep ensures,
    // or the % divides by zero.
    const int span = range.to >= range.from ? range.to - range.from : range.from - range.to;
    const int reach = span - span % range.stepUnits;
    return range.to >= range.from ? range.from + reach : range.from - reach;
}

Reading<double> ReadDwell(const std::string& text) {
    constexpr char kAccepted[] =
        "give milliseconds from 0 to 86400000 (a day), e.g. 500, 500ms or 1e3, or seconds "
        "with s, e.g. 0.5s";
    // Read as a frequency is, so "1e3" and "500 ms" are pauses too; only a
    // text with no number at all is not 0. A unit other than ms or s would
    // be taken as milliseconds a thousand times off, or worse, so it is
    // refused rather than ignored as a frequency's is.
    const double number = core::ParseLeadingNumber(text);
    const std::string given = core::TextAfterLeadingNumber(text);
    std::string unit = given;
    // Lower-cased only for the comparison; the refusal quotes the unit as given.
    std::transform(unit.begin(), unit.end(), unit.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    // Checked only when a number leads, so a text with no number reaches the next refusal instead.
    // "500ms" and "0.5S" pass, and "5min" is refused here.
    if (StartsWithNumber(text) && unit != "ms" && unit != "s" && !unit.empty()) {
        return Refusal{"--dwell: \"" + text + "\" has the unit \"" + given +
                       "\", which is neither ms nor s; " + kAccepted + "."};
    }
    // "0.5s" gives 500; ms or no unit keep the number as read.
    const double ms = unit == "s" ? number * 1000.0 : number;
    // !(ms >= 0.0) also refuses NaN. 86400000 is kept and 86400001 refused.
    if (!StartsWithNumber(text) || !(ms >= 0.0) || ms > kLongestDwellMs) {
        return Refusal{"--dwell: \"" + text + "\" is not a pause from 0 to a day; " + kAccepted +
                       "."};
    }
    return ms;
}

}  // namespace cli
