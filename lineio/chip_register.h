#pragma once

#include <cstdint>
#include <optional>

// The ICS307-2's serial interface as the chip sees its three inputs: while
// the strobe is low, every rising edge of the serial clock shifts the data
// input into a 24-bit register, and the strobe's rise takes the register over
// as the word the chip runs on. The demo chip is made of one, and the tests'
// chip model reads recordings through one.

namespace lineio {

class ChipRegister {
public:
    enum class Input { Clock, Data, Strobe };
    enum class Event { None, Shifted, Latched };

    // The inputs' levels before the first change: a port opened on Linux
    // asserts DTR and RTS, so the strobe and the clock start high.
    explicit ChipRegister(bool strobe = true, bool clock = true, bool data = false)
        : strobe_(strobe), clock_(clock), data_(data) {}

    // One input changes level (or is set to the level it has).
    Event change(Input input, bool high);

    bool strobe() const { return strobe_; }
    bool clock() const { return clock_; }
    bool data() const { return data_; }
    // The last 24 bits shifted in, and how many were shifted in since the
    // strobe last fell.
    std::uint32_t shiftRegister() const { return shift_; }
    int bitsThisStrobe() const { return bitsThisStrobe_; }
    // The word taken over at the last rise of the strobe; none before one.
    std::optional<std::uint32_t> latched() const { return latched_; }
    int bitsAtLatch() const { return bitsAtLatch_; }

private:
    bool strobe_, clock_, data_;
    std::uint32_t shift_ = 0;
    int bitsThisStrobe_ = 0;
    int bitsAtLatch_ = 0;
    std::optional<std::uint32_t> latched_;
};

// The CLK1 frequency in kHz that a program word makes with the 20 MHz
// reference: VCO = 2 x 20 MHz x (VDW + 8) / (RDW + 2), divided by the output
// divider that S2..S0 select. Every word gives one; a word outside the
// data sheet's ranges gives what the formula does.
double Clk1KhzOfWord(std::uint32_t word);

}  // namespace lineio
