/*
 * Models the chip's serial input and decodes its words: change() records each input's level,
 * shifts the data bit in on a clock rise while the strobe is low, and copies the shift register
 * out when the strobe rises. Clk1KhzOfWord turns a 24-bit word into its CLK1 frequency.
 */
#include "lineio/chip_register.h"

namespace lineio {

ChipRegister::Event ChipRegister::change(Input input, bool high) {
    Event event = Event::None;
    switch (input) {
        case Input::Data:
            data_ = high;
            break;
        case Input::Clock:
            if (high && !clock_ && !strobe_) {
                // The mask keeps only the last 24 bits, so a 25th bit pushes out the oldest.
                shift_ = ((shift_ << 1) | (data_ ? 1U : 0U)) & 0xFFFFFFU;
                ++bitsThisStrobe_;
                event = Event::Shifted;
            }
            clock_ = high;
            break;
        case Input::Strobe:
            if (!high && strobe_) {
                // The strobe's fall starts a fresh count of bits for the next latch.
                bitsThisStrobe_ = 0;
            } else if (high && !strobe_) {
                latched_ = shift_;
                bitsAtLatch_ = bitsThisStrobe_;
                event = Event::Latched;
            }
            strobe_ = high;
            break;
    }
    return event;
}

double Clk1KhzOfWord(std::uint32_t word) {
    // The output divider for each S2..S0, from the data sheet's table.
    static constexpr int kOutputDivide[8] = {10, 2, 8, 4, 5, 7, 3, 6};
    constexpr double kReferenceKhz = 20000.0;
    const int select = static_cast<int>((word >> 16) & 0x7U);
    const int vdw = static_cast<int>((word >> 7) & 0x1FFU);
    const int rdw = static_cast<int>(word & 0x7FU);
    // For example, VDW 0 and RDW 0 give 2 x 20000 x 8 / 2 = 160000 kHz, and select 1 divides that
    // by 2 to give 80000 kHz.
    const double vco = 2.0 * kReferenceKhz * (vdw + 8) / (rdw + 2);
    return vco / kOutputDivide[select];
}

}  // namespace lineio
