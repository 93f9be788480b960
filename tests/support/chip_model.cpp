#include "tests/support/chip_model.h"

namespace testsupport {

using Routine = LineCall::Routine;

void ChipModel::feed(const std::vector<LineCall>& calls, double minSetupMs) {
    for (const LineCall& call : calls) {
        if (call.failed || !call.isLineChange()) continue;
        change(call.atMs, call.routine, call.state, minSetupMs);
    }
}

void ChipModel::change(double atMs, Routine line, int state, double minSetupMs) {
    // Pauses are recorded at their start; a tiny tolerance absorbs the
    // rounding of summed fractional milliseconds.
    constexpr double kEpsilonMs = 1e-9;
    switch (line) {
        case Routine::TXD:
            if (state != txd_) {
                txd_ = state;
                txdSince_ = atMs;
            }
            break;
        case Routine::RTS:
            if (state == 1 && rts_ == 0 && dtr_ == 0) {
                ++risingEdges_;
                ++bitsThisStrobe_;
                if (atMs - txdSince_ + kEpsilonMs < minSetupMs) {
                    faults_.push_back("data bit " + std::to_string(bitsThisStrobe_) +
                                      " stood less than a pause before its clock edge");
                }
                shift_ = ((shift_ << 1) | static_cast<std::uint32_t>(txd_ & 1)) & 0xFFFFFF;
            } else if (state == 1 && rts_ == 0) {
                ++risingEdges_;
            }
            rts_ = state;
            break;
        case Routine::DTR:
            if (state == 0 && dtr_ == 1) {
                ++strobeFalls_;
                bitsThisStrobe_ = 0;
            } else if (state == 1 && dtr_ == 0) {
                ++strobeRises_;
                latches_.push_back({shift_, bitsThisStrobe_});
            }
            dtr_ = state;
            break;
        default:
            break;
    }
}

}  // namespace testsupport
