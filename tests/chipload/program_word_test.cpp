/*
 * Checks that BuildProgramWord packs a select code, VDW and RDW into the three bytes of a
 * ProgramWord, through a table of cases named by their inputs and a separate check of where the
 * select code lands.
 */
#include "chipload/program_word.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using chipload::BuildProgramWord;
using chipload::OUTPUT_SELECT;
using chipload::ProgramWord;

struct Case {
    int rdw;
    int vdw;
    ProgramWord expected;
};

class BuildProgramWordTable : public ::testing::TestWithParam<Case> {};

TEST_P(BuildProgramWordTable, PacksSelectVdwAndRdw) {
    const Case& c = GetParam();
    EXPECT_EQ(BuildProgramWord(OUTPUT_SELECT, c.vdw, c.rdw), c.expected);
}

// In the table, byte 1 is VDW shifted right once (171 gives 85), and byte 2 is RDW plus 128 when
// VDW is odd (27 + 128 = 155).
INSTANTIATE_TEST_SUITE_P(EdgeCases, BuildProgramWordTable,
                         ::testing::Values(Case{4, 10, {{57, 5, 4}}}, Case{2, 12, {{57, 6, 2}}},
                                           Case{2, 32, {{57, 16, 2}}},
                                           // Odd VDW: V0 sets the top bit of byte 3.
                                           Case{27, 171, {{57, 85, 155}}},
                                           Case{60, 511, {{57, 255, 188}}}),
                         // Named by their inputs: gtest would print the raw
                         // bytes of the struct, padding and all.
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return "rdw" + std::to_string(param.param.rdw) + "_vdw" +
                                    std::to_string(param.param.vdw);
                         });

// The upper bits stay 0b00111000 whatever the select code, from 0 to 7.
TEST(BuildProgramWord, SelectCodeSitsInTheLowBitsOfTheFirstByte) {
    EXPECT_EQ(BuildProgramWord(0, 10, 2).bytes[0], 0b00111000);
    EXPECT_EQ(BuildProgramWord(7, 10, 2).bytes[0], 0b00111111);
}

}  // namespace
