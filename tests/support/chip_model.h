#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lineio/chip_register.h"
#include "tests/support/memory_line.h"

// The chip, fed from what an in-memory line or a recorded serial device
// recorded. The shifting and latching are the demo chip's own register
// (lineio/chip_register.h); this adds what a test looks at: every latch with
// the bits it took, the edges counted, and timing faults, collected rather
// than thrown so that a test can show them all.

namespace testsupport {

struct Latch {
    std::uint32_t word = 0;  // the last 24 bits shifted in
    int bitsShifted = 0;     // rising clock edges during this strobe period
};

class ChipModel {
public:
    // The lines' states before the first recorded call: a port opened on
    // Linux asserts DTR and RTS.
    ChipModel(int dtr = 1, int rts = 1, int txd = 0) : chip_(dtr != 0, rts != 0, txd != 0) {}

    // Feeds every line change and pause of the record, in order. Each data
    // bit must have stood at least minSetupMs before its rising clock edge.
    void feed(const std::vector<LineCall>& calls, double minSetupMs);
    // One line change at a given time, for records made outside an
    // in-memory line (a recorded serial device).
    void change(double atMs, LineCall::Routine line, int state, double minSetupMs);

    const std::vector<Latch>& latches() const { return latches_; }
    const std::vector<std::string>& faults() const { return faults_; }
    int risingClockEdges() const { return risingEdges_; }
    int strobeFalls() const { return strobeFalls_; }
    int strobeRises() const { return strobeRises_; }
    // The lines' present states, and the bits shifted in since the strobe
    // last fell.
    int dtr() const { return chip_.strobe() ? 1 : 0; }
    int rts() const { return chip_.clock() ? 1 : 0; }
    int txd() const { return chip_.data() ? 1 : 0; }
    int bitsThisStrobe() const { return chip_.bitsThisStrobe(); }

private:
    lineio::ChipRegister chip_;
    double txdSince_ = -1e9;
    int risingEdges_ = 0;
    int strobeFalls_ = 0;
    int strobeRises_ = 0;
    std::vector<Latch> latches_;
    std::vector<std::string> faults_;
};

// The word as the chip takes it: the three bytes, first byte highest.
inline std::uint32_t WordOf(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return (std::uint32_t{b1} << 16) | (std::uint32_t{b2} << 8) | b3;
}

}  // namespace testsupport
