#include "server/run_server.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <memory>

#include "core/instrument_lock.h"
#include "core/stop_signal.h"
#include "core/tuning_session.h"
#include "lineio/port_name.h"
#include "lineio/serial_lines.h"
#include "server/lan_presence.h"
#include "server/rawsocket/raw_socket_server.h"
#include "server/scpi_server.h"
#include "server/serve_address.h"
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

QString Shown(const ServeAddress& serve, quint16 port) {
    const QString host = serve.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + serve.address.toString() + QLatin1Char(']')
                             : serve.address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

// What the session does on its own: the first opening of the port, and the
// reload after a replug.
void LogSessionJob(const chipload::LoadJob& job, const lineio::LineResult& result, bool current) {
    if (!current || job.kind == chipload::LoadJob::Kind::Load) return;
    if (job.kind == chipload::LoadJob::Kind::Open) {
        if (!result) Say(stderr, result.reason() + " Serving on; each load tries the port again.");
        return;
    }
    Say(stderr, result ? "the port is back; reloaded " + std::to_string(job.value * 10) + " kHz"
                       : "the port is back, but the reload failed: " + result.reason());
}

}  // namespace

int RunServer(const std::string& serve, const Protocols& protocols, const std::string& portName,
              const std::string& version, double referenceKhz) {
    std::string refusal;
    const std::optional<ServeAddress> address = ReadServeAddress(serve, refusal);
    if (!address) {
        Say(stderr, "--serve: " + refusal + "; see ics307-tune --help for the options");
        return 2;
    }
    std::optional<ServeAddress> http;
    if (!protocols.http.empty()) {
        http = ReadServeAddress(protocols.http, refusal);
        if (!http) {
            Say(stderr, "--http: " + refusal + "; see ics307-tune --help for the options");
            return 2;
        }
    }
    // From here on a signal waits for the load in progress to end.
    core::CatchStopSignals();

    lineio::SerialLines lines;
    // The server is made after the session, whose listener hands it each
    // job; until then, and once it has shut down, there is no one to tell.
    std::atomic<ScpiServer*> server{nullptr};
    auto session = std::make_unique<core::TuningSession>(
        lines, portName, core::TuningSession::Waiting::Keep,
        [&server](const chipload::LoadJob& job, const lineio::LineResult& result, bool current) {
            LogSessionJob(job, result, current);
            if (ScpiServer* scpi = server.load()) scpi->jobDone(job, result);
        });
    session->setReference(referenceKhz);
    // The session's thread, made above, is the one left to take the stop
    // signals: a line call that one cuts short is made again there. The
    // event loop only looks at the flag.
    const core::StopSignalsElsewhere signalsToTheLoads;
    if (!address->address.isLoopback()) {
        Say(stderr, "warning: serving on " + Shown(*address, address->port).toStdString() +
                        ", which is not a loopback address: anyone who can reach it can retune "
                        "the chip; the server asks for no password");
    }
    // Beside the session, so that every front end on it shares one lock.
    core::InstrumentLock lock;
    ScpiServer scpi(*session, lock, version);
    RawSocketServer rawSocket(scpi);
    QString error;
    if (protocols.raw && !rawSocket.listen(address->address, address->port, error)) {
        Say(stderr, "could not listen on " + Shown(*address, address->port).toStdString() + ": " +
                        error.toStdString());
        return 1;
    }
    std::string offered;
    std::string vxiCore;
#ifdef ICS307_WITH_VXI11
    // One VXI-11 server per machine: a second one serves its raw socket.
    Vxi11Links links(scpi);
    vxi11::Vxi11Server vxi(links);
    if (protocols.vxi11) {
        std::string reason;
        if (vxi.offer(address->address, reason)) {
            if (!reason.empty()) Say(stderr, reason);
            offered = "VXI-11 device inst0";
            vxiCore = Shown(*address, vxi.corePort()).toStdString();
        } else if (protocols.vxi11Asked || !protocols.raw) {
            Say(stderr, "could not serve VXI-11: " + reason);
            return 1;
        } else {
            Say(stderr, "VXI-11 is not offered: " + reason + "; serving the raw socket only");
        }
    }
#endif
    LanPresence presence(scpi);
    std::string webPages;
    if (http) {
        std::string reason;
        const int rawPort = protocols.raw ? rawSocket.serverPort() : 0;
        if (!presence.serveHttp(http->address, http->port, rawPort, !offered.empty(), reason)) {
            Say(stderr, "could not serve web pages on " + Shown(*http, http->port).toStdString() +
                            ": " + reason);
            return 1;
        }
        webPages =
            ", and web pages on http://" + Shown(*http, presence.httpPort()).toStdString() + "/";
        if (!http->address.isLoopback()) {
            Say(stderr, "warning: web pages on " + Shown(*http, presence.httpPort()).toStdString() +
                            " tell anyone who can reach them what the chip is set to");
        }
    }
    server = &scpi;
    const std::string chip = " for the chip on " + lineio::PortDisplayName(portName);
    // The core channel's port is for the log: clients ask the portmapper.
    if (!protocols.raw) {
        Say(stdout, "serving SCPI on " + vxiCore + " as " + offered + chip + webPages);
    } else {
        Say(stdout, "serving SCPI on " + Shown(*address, rawSocket.serverPort()).toStdString() +
                        chip + (offered.empty() ? "" : ", and as " + offered + " on " + vxiCore) +
                        webPages);
    }
    presence.announce(
        {address->address, protocols.raw ? rawSocket.serverPort() : 0, !offered.empty(),
         http ? http->address : QHostAddress(), presence.httpPort()},
        portName, version);
    session->open();

    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [&] {
        if (core::StopSignal() == 0) return;
        rawSocket.close();
#ifdef ICS307_WITH_VXI11
        vxi.shutDown();
#endif
        scpi.shutDown();
        // The load in progress finishes whole; those that wait are dropped.
        session.reset();
        server = nullptr;
        QCoreApplication::exit(0);
    });
    stopWatch.start(20);
    QTimer replugWatch;
    QObject::connect(&replugWatch, &QTimer::timeout, [&session] {
        if (session) session->pollReplug(&lineio::PortPresent);
    });
    replugWatch.start(core::TuningSession::REPLUG_POLL_MS);
    QCoreApplication::exec();
    return 0;
}

}  // namespace server
