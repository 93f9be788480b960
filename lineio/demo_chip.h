#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "lineio/serial_device.h"

// The demo chip: an ICS307-2 that lives in the program, behind the port name
// "demo", so that every front end can be tried with no hardware. SerialLines
// drives it through the same line changes and the same pauses as a real
// port, so a load takes the time it would take on the chip. There is one per
// process; it keeps its word when its port is closed, as the chip does.

namespace lineio {

// A device whose line changes go to the demo chip: RTS its serial clock, TXD
// its data input and DTR its strobe.
std::unique_ptr<SerialDevice> OpenDemoDevice();

// The word the demo chip took at its last strobe rise; none before one.
std::optional<std::uint32_t> DemoChipWord();

// The CLK1 frequency in kHz that the demo chip makes now, worked out from
// the word in its register; none before it took one.
std::optional<double> DemoChipClk1Khz();

}  // namespace lineio
