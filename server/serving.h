#pragma once

#include <memory>
#include <string>

#include "core/instrument_lock.h"
#include "core/tuning_session.h"
#include "server/serve_address.h"

// The server's hub and transports on a tuning session and a lock kept by
// whoever runs them: the --serve mode, or the program when the window serves
// as the front panel (--panel-serve), so that the window and the clients
// share one session and one lock. Needs a QCoreApplication; no display.

namespace server {

// What is offered.
struct Protocols {
    bool raw = true;    // SCPI on the TCP port of the serve address
    bool vxi11 = true;  // VXI-11, where the build has it
    // VXI-11 was asked for by name: if it cannot be offered the run ends,
    // where by default the raw socket is served alone.
    bool vxi11Asked = false;
    // --http's [ADDRESS:]TCPPORT, loopback unless an address is given; empty
    // for no web pages. Read by start(), after the serve address.
    std::string http;
};

class Serving {
public:
    // `session` and `lock` are used until stop(); `version` is what *IDN?
    // names.
    Serving(core::TuningSession& session, core::InstrumentLock& lock, const std::string& version);
    ~Serving();

    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

    // Listens and says where on standard output, in one line ("serving SCPI
    // on 127.0.0.1:5025 for the chip on ttyUSB0..."), with a warning on
    // standard error for an address that is not loopback. False, with the
    // reason said on standard error, when an address cannot be bound or
    // VXI-11 asked for cannot be offered. Beyond loopback, what listens is
    // announced by DNS-SD where the build can.
    bool start(const ServeAddress& address, const Protocols& protocols,
               const std::string& portName);
    // Where the raw socket listens (or VXI-11's core channel when it is
    // served alone), as the line names it: "127.0.0.1:5025".
    std::string listening() const { return listening_; }

    // Closes the listeners and every connection; the locks of clients end.
    // The session is not touched from then on. Later calls do nothing.
    void stop();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    std::string version_;
    std::string listening_;
};

// ADDRESS:PORT as the log names it, IPv6 in brackets.
std::string ShownAddress(const ServeAddress& serve, quint16 port);

}  // namespace server
