#include "chipload/load_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    const std::vector<LineCall> calls = line.calls();
    const auto last = [&](Routine r) {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->routine == r) return it->state;
        return -1;
    };
    EXPECT_EQ(last(Routine::DTR), 1);
    EXPECT_EQ(last(Routine::RTS), 1);
    EXPECT_EQ(last(Routine::TXD), 0);
}

// The timing the chip sees on its pins, in pauses, beyond the data bit's
// setup that the chip model checks: the clock stays high a pause after each
// rising edge (three between bytes, with TXD dropped after the second), one
// pause from the strobe's fall to the first falling clock edge, and two from
// the last rising edge to the strobe's rise.
TEST_P(LoadThroughChip, EdgesAreAsFarApartAsTheDataSheetAsks) {
    MemoryLine line;
    ASSERT_TRUE(LoadProgramWord(line, GetParam()));
    std::vector<double> clockRises, clockFalls, dataDrops, strobe;
    for (const LineCall& call : line.calls()) {
        if (!call.isLineChange()) continue;
        const double pauses = call.atMs / PAUSE_LENGTH;
        if (call.routine == Routine::RTS) (call.state ? clockRises : clockFalls).push_back(pauses);
        if (call.routine == Routine::TXD && call.state == 0) dataDrops.push_back(pauses);
        if (call.routine == Routine::DTR) strobe.push_back(pauses);
    }
    ASSERT_EQ(strobe.size(), 2u);
    ASSERT_EQ(clockRises.size(), 24u);
    ASSERT_EQ(clockFalls.size(), 24u);
    EXPECT_NEAR(clockFalls[0] - strobe[0], 1.0, 1e-9);
    for (std::size_t bit = 0; bit + 1 < 24; ++bit) {
        const bool byteEnds = bit % 8 == 7;
        EXPECT_NEAR(clockFalls[bit + 1] - clockRises[bit], byteEnds ? 3.0 : 1.0, 1e-9) << bit;
        if (byteEnds) {
            const bool dropped = std::any_of(dataDrops.begin(), dataDrops.end(), [&](double t) {
                return std::abs(t - (clockRises[bit] + 2.0)) < 1e-9;
            });
            EXPECT_TRUE(dropped) << "no TXD drop two pauses after bit " << bit;
        }
    }
    EXPECT_NEAR(strobe[1] - clockRises[23], 2.0, 1e-9);
    for (const LineCall& call : line.calls()) {
        if (call.routine == Routine::DELAY) {
            EXPECT_EQ(call.argument, PAUSE_LENGTH);
        }
    }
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
