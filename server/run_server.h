#pragma once

#include <string>

#include "server/serving.h"

// The --serve mode. Needs a QCoreApplication and no display.

namespace server {

// Serves SCPI at `serve` ([ADDRESS:]TCPPORT) for the chip on `portName`,
// planning with the chip's reference `referenceKhz`, until SIGINT, SIGTERM or
// SIGHUP, and returns the exit status: 0 after a stop signal, 1 when the
// address cannot be bound or VXI-11 asked for cannot be offered, 2 for a
// malformed `serve`, with nothing opened.
int RunServer(const std::string& serve, const Protocols& protocols, const std::string& portName,
              const std::string& version, double referenceKhz);

}  // namespace server
