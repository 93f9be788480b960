// What the chip is told and what it makes of it: the queries under CHIP.
// Each answers for the value last asked for, at the reference the session
// plans with.

#include <cmath>

#include "server/scpi/command_rules.h"
#include "server/scpi/command_table.h"
#include "server/scpi/scpi_values.h"

namespace server {

namespace {

// The plan of the value last asked for; DATA_STALE before the first.
ScpiError Planned(CommandContext& c, core::CyclePlan& plan) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    if (!c.chip.requested) return {DATA_STALE, "nothing has been loaded yet"};
    plan = core::PlanCycle(*c.chip.requested, c.chip.referenceKhz);
    return {};
}

// What the dividers really make of the request.
ScpiError Clk1(CommandContext& c) {
    core::CyclePlan plan;
    if (ScpiError error = Planned(c, plan)) return error;
    c.answer = NumberAnswer(plan.clk1OutKhz * 1000.0);
    return {};
}

// How far that is from the request.
ScpiError Offset(CommandContext& c) {
    core::CyclePlan plan;
    if (ScpiError error = Planned(c, plan)) return error;
    c.answer = NumberAnswer(plan.clk1ErrorPpm);
    return {};
}

ScpiError Clk2(CommandContext& c) {
    core::CyclePlan plan;
    if (ScpiError error = Planned(c, plan)) return error;
    c.answer = NumberAnswer(std::round(plan.clk2Khz * 10) * 100);
    return {};
}

ScpiError Vco(CommandContext& c) {
    core::CyclePlan plan;
    if (ScpiError error = Planned(c, plan)) return error;
    c.answer = NumberAnswer(plan.choice.vco * 1000.0);
    return {};
}

ScpiError Divider(CommandContext& c) {
    core::CyclePlan plan;
    if (ScpiError error = Planned(c, plan)) return error;
    c.answer = std::to_string(plan.choice.rdw) + "," + std::to_string(plan.choice.vdw);
    return {};
}

ScpiError Bytes(CommandContext& c) {
    core::CyclePlan plan;
    if (ScpiError error = Planned(c, plan)) return error;
    const auto& b = plan.word.bytes;
    c.answer = std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]);
    return {};
}

ScpiError Sent(CommandContext& c) {
    core::CyclePlan plan;
    if (ScpiError error = Planned(c, plan)) return error;
    c.answer = c.chip.loaded && c.chip.sent ? "1" : "0";
    return {};
}

ScpiError DemoClk1(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    if (!c.chip.demo) return {HARDWARE_MISSING, "the port is not the demo chip"};
    c.answer = c.chip.demoClk1Khz ? NumberAnswer(*c.chip.demoClk1Khz * 1000.0) : NOT_A_NUMBER;
    return {};
}

constexpr CommandRow kRows[] = {
    {"[SOURce]:CHIP:CLK1", nullptr, Clk1, OWN_STATE},
    {"[SOURce]:CHIP:OFFSet", nullptr, Offset, OWN_STATE},
    {"[SOURce]:CHIP:CLK2", nullptr, Clk2, OWN_STATE},
    {"[SOURce]:CHIP:VCO", nullptr, Vco, OWN_STATE},
    {"[SOURce]:CHIP:DIVider", nullptr, Divider, OWN_STATE},
    {"[SOURce]:CHIP:BYTes", nullptr, Bytes, OWN_STATE},
    {"[SOURce]:CHIP:SENT", nullptr, Sent, OWN_STATE},
    {"[SOURce]:CHIP:DEMO:CLK1", nullptr, DemoClk1, OWN_STATE},
};

}  // namespace

std::span<const CommandRow> ChipCommandRows() { return kRows; }

}  // namespace server
