/*
 * Builds the SCPI hub and the transports that share it, over a session and a lock the caller
 * keeps, then starts and stops them. start() opens the raw socket first, then VXI-11, then the web
 * pages. Each failure is logged on standard error and ends start() with false. On success it
 * prints one line on standard output and hands what listens to the presence announcer. stop()
 * closes the listeners and then shuts the hub down, and only does so once.
 */
#include "server/serving.h"

#include <cstdio>
#include <optional>

#include "lineio/port_name.h"
#include "server/lan_presence.h"
#include "server/rawsocket/raw_socket_server.h"
#include "server/scpi_server.h"
#ifdef ICS307_WITH_VXI11
#include "server/vxi11/vxi11_server.h"
#include "server/vxi11_links.h"
#endif

namespace server {

namespace {

// The one line on standard output, which scripts read for the port.
void SayListening(const std::string& line) {
    // Standard output is fully buffered when it is a pipe, so without the flush a script waiting
    // for the port could wait indefinitely.
    std::fprintf(stdout, "ics307-tune: %s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

std::string ShownAddress(const ServeAddress& serve, quint16 port) {
    const QString host = serve.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + serve.address.toString() + QLatin1Char(']')
                             : serve.address.toString();
    return (host + QLatin1Char(':') + QString::number(port)).toStdString();
}

struct Serving::Parts {
    // Members are built in declaration order, so `scpi` exists before the transports that take it,
    // and the VXI-11 server gets `links` already built; they are destroyed in reverse order,
    // transports first.
    Parts(core::TuningSession& session, core::InstrumentLock& lock, const std::string& version)
        : scpi(session, lock, version),
          rawSocket(scpi),
          presence(scpi)
#ifdef ICS307_WITH_VXI11
          ,
          links(scpi),
          vxi(links)
#endif
    {
    }

    ScpiServer scpi;
    RawSocketServer rawSocket;
    LanPresence presence;
#ifdef ICS307_WITH_VXI11
    Vxi11Links links;
    vxi11::Vxi11Server vxi;
#endif
    bool stopped = false;
};

Serving::Serving(core::TuningSession& session, core::InstrumentLock& lock,
                 const std::string& version)
    : parts_(std::make_unique<Parts>(session, lock, version)), version_(version) {}

// Runs stop() unless it already ran, so the hub is shut down even when the caller never called
// stop().
Serving::~Serving() { stop(); }

bool Serving::start(const ServeAddress& address, const Protocols& protocols,
                    const std::string& portName) {
    // Only a warning: serving goes on at any address the caller chose.
    if (!address.address.isLoopback()) {
        LogLine("warning: serving on " + ShownAddress(address, address.port) +
                ", which is not a loopback address: anyone who can reach it can retune "
                "the chip; the server asks for no password");
    }
    QString error;
    // Port 0 here binds a free port, which serverPort() later reports.
    if (protocols.raw && !parts_->rawSocket.listen(address.address, address.port, error)) {
        LogLine("could not listen on " + ShownAddress(address, address.port) + ": " +
                error.toStdString());
        return false;
    }
    std::string offered;
    std::string vxiCore;
#ifdef ICS307_WITH_VXI11
    // One VXI-11 server per machine: a second one serves its raw socket.
    if (protocols.vxi11) {
        std::string reason;
        if (parts_->vxi.offer(address.address, reason)) {
            if (!reason.empty()) LogLine(reason);
            offered = "VXI-11 device inst0";
            vxiCore = ShownAddress(address, parts_->vxi.corePort());
        } else if (protocols.vxi11Asked || !protocols.raw) {
            LogLine("could not serve VXI-11: " + reason);
            return false;
        } else {
            LogLine("VXI-11 is not offered: " + reason + "; serving the raw socket only");
        }
    }
#endif
    std::string webPages;
    quint16 httpPort = 0;
    std::optional<ServeAddress> http;
    if (!protocols.http.empty()) {
        std::string refusal;
        http = ReadServeAddress(protocols.http, refusal);
        if (!http) {
            // Read before anything opens, so this is for a caller that did not.
            LogLine("--http: " + refusal);
            return false;
        }
        std::string reason;
        // Zero tells the page server that there is no raw socket to name.
        const int rawPort = protocols.raw ? parts_->rawSocket.serverPort() : 0;
        if (!parts_->presence.serveHttp(http->address, http->port, rawPort, !offered.empty(),
                                        reason)) {
            LogLine("could not serve web pages on " + ShownAddress(*http, http->port) + ": " +
                    reason);
            return false;
        }
        // Read back from the page server, so an --http port of 0 is shown as the port actually
        // bound.
        httpPort = parts_->presence.httpPort();
        webPages = ", and web pages on http://" + ShownAddress(*http, httpPort) + "/";
        if (!http->address.isLoopback()) {
            LogLine("warning: web pages on " + ShownAddress(*http, httpPort) +
                    " tell anyone who can reach them what the chip is set to");
        }
    }
    const std::string chip = " for the chip on " + lineio::PortDisplayName(portName);
    // The core channel's port is for the log: clients ask the portmapper.
    if (!protocols.raw) {
        // Without the raw socket, what is reported is the VXI-11 core channel.
        listening_ = vxiCore;
        SayListening("serving SCPI on " + vxiCore + " as " + offered + chip + webPages);
    } else {
        listening_ = ShownAddress(address, parts_->rawSocket.serverPort());
        SayListening("serving SCPI on " + listening_ + chip +
                     (offered.empty() ? "" : ", and as " + offered + " on " + vxiCore) + webPages);
    }
    // The announcement gets port 0 when there is no raw socket and a null address when there are
    // no web pages.
    parts_->presence.announce({address.address, protocols.raw ? parts_->rawSocket.serverPort() : 0,
                               !offered.empty(), http ? http->address : QHostAddress(), httpPort},
                              portName, version_);
    return true;
}

void Serving::stop() {
    if (parts_->stopped) return;
    // Set before anything is closed, so a call to stop() made while closing returns at once.
    parts_->stopped = true;
    // The listeners close first, and the hub then closes the connections that remain.
    parts_->rawSocket.close();
#ifdef ICS307_WITH_VXI11
    parts_->vxi.shutDown();
#endif
    parts_->presence.stop();
    parts_->scpi.shutDown();
}

}  // namespace server
