/*
 * Passes recorded line changes to the chip register and keeps the tallies a test checks. TXD notes
 * when the data level last changed, RTS counts rising edges and flags any shift whose data bit
 * stood less than minSetupMs, and DTR counts strobe falls and records each latch.
 */
#include "tests/support/chip_model.h"

namespace testsupport {

using Routine = LineCall::Routine;

void ChipModel::feed(const std::vector<LineCall>& calls, double minSetupMs) {
    for (const LineCall& call : calls) {
        // Failed calls left the line as it was; pauses count only through each call's atMs.
        if (call.failed || !call.isLineChange()) continue;
        change(call.atMs, call.routine, call.state, minSetupMs);
    }
}

void ChipModel::change(double atMs, Routine line, int state, double minSetupMs) {
    // Pauses are recorded at their start; a tiny tolerance absorbs the
    // rounding of summed fractional milliseconds.
    constexpr double kEpsilonMs = 1e-9;
    using Input = lineio::ChipRegister::Input;
    using Event = lineio::ChipRegister::Event;
    const bool high = state != 0;
    switch (line) {
        case Routine::TXD:
            // Only a real change restarts the setup time, so repeating a level keeps the earlier
            // time.
            if (high != chip_.data()) txdSince_ = atMs;
            chip_.change(Input::Data, high);
            break;
        case Routine::RTS: {
            const bool rising = high && !chip_.clock();
            if (rising) ++risingEdges_;
            if (chip_.change(Input::Clock, high) == Event::Shifted &&
                atMs - txdSince_ + kEpsilonMs < minSetupMs) {
                faults_.push_back("data bit " + std::to_string(chip_.bitsThisStrobe()) +
                                  " stood less than a pause before its clock edge");
            }
            break;
        }
        case Routine::DTR:
            if (!high && chip_.strobe()) ++strobeFalls_;
            if (chip_.change(Input::Strobe, high) == Event::Latched) {
                ++strobeRises_;
                latches_.push_back({*chip_.latched(), chip_.bitsAtLatch()});
            }
            break;
        default:
            break;
    }
}

}  // namespace testsupport
