#include "chipload/load_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/chip_model.h"
#include "tests/support/memory_line.h"

namespace {

using chipload::LoadProgramWord;
using chipload::PAUSE_LENGTH;
using chipload::ProgramWord;
using testsupport::ChipModel;
using testsupport::LineCall;
using testsupport::MemoryLine;
using testsupport::WordOf;
using Routine = LineCall::Routine;

// Renders the record compactly: D for a pause, and R1, T0, S1 ... for RTS,
// TXD and DTR (the strobe) changes.
std::string Trace(const std::vector<LineCall>& calls) {
    std::string out;
    for (const LineCall& call : calls) {
        switch (call.routine) {
            case Routine::DELAY:
                out += 'D';
                break;
            case Routine::RTS:
                out += 'R';
                break;
            case Routine::TXD:
                out += 'T';
                break;
            case Routine::DTR:
                out += 'S';
                break;
            default:
                out += '?';
                break;
        }
        if (call.isLineChange()) out += static_cast<char>('0' + call.state);
        out += ' ';
    }
    return out;
}

std::string ExpectedByteTrace(std::uint8_t value) {
    std::string out = "D ";
    for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
        out += "R0 T";
        out += (value & mask) != 0 ? '1' : '0';
        out += " D R1 D ";
    }
    out += "D T0 ";
    return out;
}

TEST(LoadProgramWord, ExactSequenceOfOneLoad) {
    MemoryLine line;
    ASSERT_TRUE(LoadProgramWord(line, ProgramWord{{57, 85, 155}}));
    const std::string expected =
        "S0 " + ExpectedByteTrace(57) + ExpectedByteTrace(85) + ExpectedByteTrace(155) + "S1 D ";
    EXPECT_EQ(Trace(line.calls()), expected);
    // Spelled out once, so a fault shared by the helper above cannot hide:
    // the strobe falls, one pause, then the first bit (0) with clock low.
    EXPECT_EQ(Trace(line.calls()).substr(0, 24), "S0 D R0 T0 D R1 D R0 T0 ");
    for (const LineCall& call : line.calls()) {
        if (call.routine == Routine::DELAY) {
            EXPECT_EQ(call.argument, PAUSE_LENGTH);
        }
    }
}

class LoadThroughChip : public ::testing::TestWithParam<ProgramWord> {};

TEST_P(LoadThroughChip, ChipLatchesTheWordThatWasBuilt) {
    const ProgramWord word = GetParam();
    MemoryLine line;
    ASSERT_TRUE(LoadProgramWord(line, word));

    ChipModel chip;
    chip.feed(line.calls(), PAUSE_LENGTH);
    EXPECT_TRUE(chip.faults().empty()) << chip.faults().front();
    ASSERT_EQ(chip.latches().size(), 1u);
    EXPECT_EQ(chip.latches()[0].word, WordOf(word.bytes[0], word.bytes[1], word.bytes[2]));
    EXPECT_EQ(chip.latches()[0].bitsShifted, 24);

    // The counts that hold for every word.
    EXPECT_EQ(chip.risingClockEdges(), 24);
    EXPECT_EQ(chip.strobeFalls(), 1);
    EXPECT_EQ(chip.strobeRises(), 1);
    EXPECT_EQ(line.count(Routine::DELAY), chipload::PAUSES_PER_LOAD);
    EXPECT_EQ(line.count(Routine::DELAY), 55);
    EXPECT_DOUBLE_EQ(line.nowMs(), 55 * PAUSE_LENGTH);

    // The lines rest at DTR 1, RTS 1, TXD 0 after a load.
    const auto last = [&](Routine r) {
        for (auto it = line.calls().rbegin(); it != line.calls().rend(); ++it)
            if (it->routine == r) return it->state;
        return -1;
    };
    EXPECT_EQ(last(Routine::DTR), 1);
    EXPECT_EQ(last(Routine::RTS), 1);
    EXPECT_EQ(last(Routine::TXD), 0);
}

INSTANTIATE_TEST_SUITE_P(Words, LoadThroughChip,
                         ::testing::Values(ProgramWord{{57, 5, 4}}, ProgramWord{{57, 6, 2}},
                                           ProgramWord{{57, 16, 2}}, ProgramWord{{57, 85, 155}},
                                           ProgramWord{{57, 255, 188}},
                                           // A zero byte still gets eight clock pulses.
                                           ProgramWord{{57, 0, 0}}, ProgramWord{{0, 0, 0}},
                                           ProgramWord{{255, 255, 255}}),
                         [](const ::testing::TestParamInfo<ProgramWord>& param) {
                             const auto& b = param.param.bytes;
                             return "bytes_" + std::to_string(b[0]) + "_" + std::to_string(b[1]) +
                                    "_" + std::to_string(b[2]);
                         });

TEST(LoadProgramWord, ChipModelCatchesADataBitSetTooLate) {
    // A sequence that changes TXD after the clock's fall but without a pause
    // before the rising edge must be flagged: this guards the model itself.
    MemoryLine line;
    line.DTR(0);
    line.RTS(0);
    line.TXD(1);
    line.RTS(1);
    line.DTR(1);
    ChipModel chip;
    chip.feed(line.calls(), PAUSE_LENGTH);
    EXPECT_EQ(chip.faults().size(), 1u);
}

TEST(LoadProgramWord, StopsAtTheFirstFailedLineChange) {
    // 77 line changes make a load; the last one (76) is the strobe's rise.
    for (int failAt : {0, 1, 2, 40, 76}) {
        MemoryLine line;
        line.failLineChangesFrom(failAt, "RTS could not be set on /dev/ttyUSB0: broken pipe.");
        const lineio::LineResult result = LoadProgramWord(line, ProgramWord{{57, 5, 4}});
        ASSERT_FALSE(result) << failAt;
        EXPECT_EQ(result.reason(),
                  "The program word was not loaded: RTS could not be set on /dev/ttyUSB0: "
                  "broken pipe.");
        int changes = 0;
        for (const LineCall& call : line.calls()) changes += call.isLineChange() ? 1 : 0;
        EXPECT_EQ(changes, failAt + 1) << "went on after the failure at " << failAt;

        ChipModel chip;
        chip.feed(line.calls(), PAUSE_LENGTH);
        EXPECT_TRUE(chip.latches().empty()) << "latched after the failure at " << failAt;
    }
}

}  // namespace
