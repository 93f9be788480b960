#pragma once

#include <optional>
#include <string>

// The --serve mode. Needs a QCoreApplication and no display.

namespace server {

// What --serve offers.
struct Protocols {
    bool raw = true;    // SCPI on the TCP port of `serve`
    bool vxi11 = true;  // VXI-11, where the build has it
    // VXI-11 was asked for by name: if it cannot be offered the run ends,
    // where by default the raw socket is served alone.
    bool vxi11Asked = false;
    // --http's [ADDRESS:]TCPPORT, loopback unless an address is given; empty
    // for no web pages.
    std::string http;
};

// Serves SCPI at `serve` ([ADDRESS:]TCPPORT) for the chip on `portName`,
// planning with the chip's reference `referenceKhz`, until SIGINT, SIGTERM or
// SIGHUP, and returns the exit status: 0 after a stop signal, 1 when the
// address cannot be bound or VXI-11 asked for cannot be offered, 2 for a
// malformed `serve` or `protocols.http`, with nothing opened.
int RunServer(const std::string& serve, const Protocols& protocols, const std::string& portName,
              const std::string& version, double referenceKhz);

}  // namespace server
