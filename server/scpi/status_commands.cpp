// The STATus subsystem: the questionable register, whose frequency bit is
// set while the chip's real CLK1 is beyond its 200 MHz rating. The
// condition is the instrument's; the event and enable registers each
// client's own.

#include "server/scpi/command_rules.h"
#include "server/scpi/command_table.h"
#include "server/scpi/scpi_values.h"

namespace server {

namespace {

// A 16-bit register whose top bit SCPI leaves unused: it reads back as 0.
constexpr double kEnableMax = 65535.0;
constexpr int kUnusedBit = 1 << 15;

ScpiError QuestionableEvent(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.answer = std::to_string(c.status.takeQuestionableEvent());
    return {};
}

ScpiError QuestionableCondition(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.answer = std::to_string(c.chip.questionable);
    return {};
}

ScpiError SetQuestionableEnable(CommandContext& c) {
    if (ScpiError error = OneParameter(c.unit)) return error;
    double value = 0.0;
    if (ScpiError error = ReadInteger(c.unit.params[0], value)) return error;
    if (!(value >= 0.0 && value <= kEnableMax)) return OutOfRange("the register takes 0 to 65535");
    c.status.questionableEnable = static_cast<int>(value) & ~kUnusedBit;
    return {};
}

ScpiError QuestionableEnable(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.answer = std::to_string(c.status.questionableEnable);
    return {};
}

constexpr CommandRow kRows[] = {
    {"STATus:QUEStionable:[EVENt]", nullptr, QuestionableEvent, OWN_STATE},
    {"STATus:QUEStionable:CONDition", nullptr, QuestionableCondition, OWN_STATE},
    {"STATus:QUEStionable:ENABle", SetQuestionableEnable, QuestionableEnable, OWN_STATE},
};

}  // namespace

std::span<const CommandRow> StatusCommandRows() { return kRows; }

}  // namespace server
