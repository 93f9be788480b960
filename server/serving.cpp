#include "server/serving.h"

#include <cstdio>

#include "lineio/port_name.h"
#include "server/rawsocket/raw_socket_server.h"
#include "server/scpi_server.h"
#ifdef ICS307_WITH_VXI11
#include "server/vxi11/vxi11_server.h"
#include "server/vxi11_links.h"
#endif

namespace server {

namespace {

void Say(std::FILE* stream, const std::string& line) {
    std::fprintf(stream, "ics307-tune: %s\n", line.c_str());
    std::fflush(stream);
}

}  // namespace

std::string ShownAddress(const ServeAddress& serve, quint16 port) {
    const QString host = serve.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + serve.address.toString() + QLatin1Char(']')
                             : serve.address.toString();
    return (host + QLatin1Char(':') + QString::number(port)).toStdString();
}

struct Serving::Parts {
    Parts(core::TuningSession& session, core::InstrumentLock& lock, const std::string& version)
        : scpi(session, lock, version),
          rawSocket(scpi)
#ifdef ICS307_WITH_VXI11
          ,
          links(scpi),
          vxi(links)
#endif
    {
    }

    ScpiServer scpi;
    RawSocketServer rawSocket;
#ifdef ICS307_WITH_VXI11
    Vxi11Links links;
    vxi11::Vxi11Server vxi;
#endif
    bool stopped = false;
};

Serving::Serving(core::TuningSession& session, core::InstrumentLock& lock,
                 const std::string& version)
    : parts_(std::make_unique<Parts>(session, lock, version)) {}

Serving::~Serving() { stop(); }

bool Serving::start(const ServeAddress& address, const Protocols& protocols,
                    const std::string& portName) {
    if (!address.address.isLoopback()) {
        Say(stderr, "warning: serving on " + ShownAddress(address, address.port) +
                        ", which is not a loopback address: anyone who can reach it can retune "
                        "the chip; the server asks for no password");
    }
    QString error;
    if (protocols.raw && !parts_->rawSocket.listen(address.address, address.port, error)) {
        Say(stderr, "could not listen on " + ShownAddress(address, address.port) + ": " +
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
            if (!reason.empty()) Say(stderr, reason);
            offered = "VXI-11 device inst0";
            vxiCore = ShownAddress(address, parts_->vxi.corePort());
        } else if (protocols.vxi11Asked || !protocols.raw) {
            Say(stderr, "could not serve VXI-11: " + reason);
            return false;
        } else {
            Say(stderr, "VXI-11 is not offered: " + reason + "; serving the raw socket only");
        }
    }
#endif
    const std::string chip = " for the chip on " + lineio::PortDisplayName(portName);
    // The core channel's port is for the log: clients ask the portmapper.
    if (!protocols.raw) {
        listening_ = vxiCore;
        Say(stdout, "serving SCPI on " + vxiCore + " as " + offered + chip);
    } else {
        listening_ = ShownAddress(address, parts_->rawSocket.serverPort());
        Say(stdout, "serving SCPI on " + listening_ + chip +
                        (offered.empty() ? "" : ", and as " + offered + " on " + vxiCore));
    }
    return true;
}

void Serving::stop() {
    if (parts_->stopped) return;
    parts_->stopped = true;
    parts_->rawSocket.close();
#ifdef ICS307_WITH_VXI11
    parts_->vxi.shutDown();
#endif
    parts_->scpi.shutDown();
}

}  // namespace server
