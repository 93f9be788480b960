#include "server/run_server.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "core/instrument_lock.h"
#include "core/stop_signal.h"
#include "core/tuning_session.h"
#include "lineio/port_name.h"
#include "lineio/serial_lines.h"
#include "server/log_line.h"
#include "server/serve_address.h"

namespace server {

namespace {

// What the session does on its own: the first opening of the port, and the
// reload after a replug.
void LogSessionJob(const chipload::LoadJob& job, const lineio::LineResult& result, bool current) {
    if (!current || job.kind == chipload::LoadJob::Kind::Load) return;
    if (job.kind == chipload::LoadJob::Kind::Open) {
        if (!result) LogLine(result.reason() + " Serving on; each load tries the port again.");
        return;
    }
    LogLine(result ? "the port is back; reloaded " + std::to_string(job.value * 10) + " kHz"
                   : "the port is back, but the reload failed: " + result.reason());
}

}  // namespace

int RunServer(const std::string& serve, const Protocols& protocols, const std::string& portName,
              const std::string& version, double referenceKhz) {
    std::string refusal;
    const std::optional<ServeAddress> address = ReadServeAddress(serve, refusal);
    if (!address) {
        LogLine("--serve: " + refusal + "; see ics307-tune --help for the options");
        return 2;
    }
    if (!protocols.http.empty() && !ReadServeAddress(protocols.http, refusal)) {
        LogLine("--http: " + refusal + "; see ics307-tune --help for the options");
        return 2;
    }
    // From here on a signal waits for the load in progress to end.
    core::CatchStopSignals();

    lineio::SerialLines lines;
    auto session = std::make_unique<core::TuningSession>(
        lines, portName, core::TuningSession::Waiting::Keep, &LogSessionJob);
    session->setReference(referenceKhz);
    // The session's thread, made above, is the one left to take the stop
    // signals: a line call that one cuts short is made again there. The
    // event loop only looks at the flag.
    const core::StopSignalsElsewhere signalsToTheLoads;
    // Beside the session, so that every front end on it shares one lock.
    core::InstrumentLock lock;
    Serving serving(*session, lock, version);
    if (!serving.start(*address, protocols, portName)) return 1;
    session->open();

    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [&] {
        if (core::StopSignal() == 0) return;
        serving.stop();
        // The load in progress finishes whole; those that wait are dropped.
        session.reset();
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
