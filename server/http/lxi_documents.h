#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/scpi/instrument.h"

// What the instrument's web side shows: the LXI identification document,
// which connection tools read to learn what answers at an address, and the
// welcome page a person opens in a browser. Plain text in, text out.

namespace server::http {

struct PageFacts {
    Identity identity;
    // VISA resource strings: how to connect, one per protocol offered.
    std::vector<std::string> resources;
    std::string portName;  // the serial port, as the log names it
    // The frequency last asked for, in kHz, and what the chip makes of it;
    // none before the first.
    std::optional<int> requestedKhz;
    std::string clk1OutText;  // "123448.276"
    std::string errorText;    // "-14.0" or "exact"
    std::string referenceText;
    bool sent = false;
    bool beyondRating = false;
};

// The resource strings for `host` (a name, an IPv4 address or a bracketed
// IPv6 one): VXI-11's INSTR when offered, the raw socket's SOCKET when
// `rawPort` is not 0.
std::vector<std::string> VisaResources(const std::string& host, bool vxi11, int rawPort);

// The document at /lxi/identification.
std::string LxiIdentification(const PageFacts& facts, const std::string& identificationUrl);

// The page at /.
std::string WelcomePage(const PageFacts& facts);

}  // namespace server::http
