#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/calibration.h"
#include "core/update_cycle.h"
#include "lineio/port_list.h"

// One line of output per load (or per plan, or per port), as text for a
// person or as a JSON object for a tool. Numbers are written the same way
// whatever the locale; no line ends in a newline.

namespace cli {

// What the window shows for the load, with the real CLK1 after the request
// and the port the word went to: "CLK1 123450 kHz  out 123448.276 kHz  -14.0
// ppm  CLK2 61724.1 kHz  bytes 57  85  155  port /dev/ttyUSB0", with "  not
// sent" before the port when they were not. Notes follow: "  beyond the 200
// MHz rating" when the real CLK1 is above it, and "  reference 14318.18 kHz"
// with a reference other than 20000 kHz.
std::string LoadText(const core::CyclePlan& plan, bool sent, const std::string& port);

// The same with the divider words and the VCO before CLK2, for a plan that
// is not sent.
std::string PlanText(const core::CyclePlan& plan);

// {"clk1_khz":123450,"clk1_out_khz":123448.275862069,"clk1_error_ppm":-13.966..,
//  "beyond_rating":false,"reference_khz":20000,"clk2_khz":61724.1,"rdw":..,
//  "vdw":..,"vco_khz":..,"bytes":[57,85,155],"sent":true,"port":"/dev/ttyUSB0",
//  "time_s":1765612345.678}: `timeMs` is when the load ended, in milliseconds
// since the Unix epoch; a plan, which loads nothing, has neither a time nor a
// port and writes null for both.
// "demo_clk1_khz" comes last when a demo chip's frequency is given (null
// when it has taken no word yet).
std::string PlanJson(const core::CyclePlan& plan, bool sent, std::optional<std::int64_t> timeMs,
                     const std::optional<std::string>& port = std::nullopt,
                     const std::optional<std::optional<double>>& demoClk1Khz = std::nullopt);

// The reference worked out by --calibrate: "reference 20000.084 kHz  +4.2 ppm
// from 20000 kHz  (CLK1 100000 kHz read as 100000.42 kHz with RDW 2, VDW
// 12)  kept", or as JSON with reference_khz, reference_error_ppm,
// nominal_reference_khz, clk1_khz, measured_clk1_khz, rdw, vdw and kept.
std::string CalibrationText(const core::Calibration& calibration);
std::string CalibrationJson(const core::Calibration& calibration);

// The Port menu's text for the port: "ttyUSB0 — FT232R USB UART, serial
// A1B2C3, USB 0403:6001, /dev/serial/by-id/…", and " — not usable: system
// console" after a port the tool must not drive.
std::string PortText(const lineio::PortEntry& port);
// Each fact a field: the USB numbers as lsusb writes them ("0403"), and ""
// for what the system does not know.
std::string PortJson(const lineio::PortEntry& port);

}  // namespace cli
