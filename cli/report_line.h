#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/update_cycle.h"
#include "lineio/port_list.h"

// One line of output per load (or per plan, or per port), as text for a
// person or as a JSON object for a tool. Numbers are written the same way
// whatever the locale; no line ends in a newline.

namespace cli {

// What the window shows for the load: "CLK1 123450 kHz  CLK2 61724.1 kHz
// bytes 57  85  155", with "  not sent" after the bytes when they were not.
std::string LoadText(const core::CyclePlan& plan, bool sent);

// The same with the divider words and the VCO between CLK1 and CLK2, for a
// plan that is not sent.
std::string PlanText(const core::CyclePlan& plan);

// {"clk1_khz":123450,"clk2_khz":61724.1,"rdw":..,"vdw":..,"vco_khz":..,
//  "bytes":[57,85,155],"sent":true,"time_s":1765612345.678}: `timeMs` is when
// the load ended, in milliseconds since the Unix epoch; a plan, which loads
// nothing, has none and writes "time_s":null.
std::string PlanJson(const core::CyclePlan& plan, bool sent, std::optional<std::int64_t> timeMs);

// The Port menu's text for the port: "ttyUSB0 — FT232R USB UART, serial
// A1B2C3, USB 0403:6001, /dev/serial/by-id/…", and " — not usable: system
// console" after a port the tool must not drive.
std::string PortText(const lineio::PortEntry& port);
// Each fact a field: the USB numbers as lsusb writes them ("0403"), and ""
// for what the system does not know.
std::string PortJson(const lineio::PortEntry& port);

}  // namespace cli
