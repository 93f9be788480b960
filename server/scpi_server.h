#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/instrument_lock.h"
#include "core/tuning_session.h"
#include "server/client_transport.h"
#include "server/scpi/instrument.h"

// The SCPI server's hub, which every transport shares: it serves up to
// MAX_CLIENTS clients over all transports together, keeps the
// instrument's settings that every client shares, runs sweeps, and hands the
// loads of all clients to the tuning session, which keeps every one and
// makes them one at a time, in the order they come, on its own thread; the
// event loop goes on serving meanwhile. Connections, disconnections (with
// why they ended) and failed loads are logged on standard error.

namespace server {

class ScpiClient;

// One line on standard error, as the server logs: "ics307-tune: ...".
void LogLine(const QString& line);

class ScpiServer : public QObject {
    Q_OBJECT

public:
    static constexpr int MAX_CLIENTS = 16;

    // `session` keeps every load (Waiting::Keep), and its listener passes
    // each job to jobDone(). It is used until shutDown(), as is `lock`, the
    // one every front end of the session shares; `version` is what *IDN?
    // names.
    ScpiServer(core::TuningSession& session, core::InstrumentLock& lock, std::string version);
    ~ScpiServer() override;

    // Whether another client can be taken; a transport refuses the
    // connection, and logs why, when not.
    bool hasRoom() const { return static_cast<int>(clients_.size()) < MAX_CLIENTS; }
    bool isShutDown() const { return shutDown_; }
    // Serves a new client on the transport, which it takes over.
    ScpiClient* addClient(std::unique_ptr<ClientTransport> transport);

    // For the clients' commands.
    InstrumentSettings& settings() { return settings_; }
    // As the client whose lock id is `lockId` sees it.
    ChipView chipView(core::InstrumentLock::HolderId lockId) const;
    core::InstrumentLock& lock() { return lock_; }
    // SYSTem:LOCK:REQuest?: true when `client` holds the lock now.
    bool requestLock(ScpiClient* client);
    // SYSTem:LOCK:RELease: given back if `client` holds it.
    void releaseLock(ScpiClient* client);
    bool sweeping() const { return sweep_.running; }
    void load(ScpiClient* client, int sliderValue);
    void startSweep(ScpiClient* client, const SweepPlan& plan);
    void abortSweep();
    // Later loads, of every client, are planned with this reference; those
    // already asked for keep theirs. For this run only: nothing is kept.
    // When it changes the word of the value last asked for, that value is
    // loaded again for `client`, as for a load of its own (true), so that
    // the chip keeps making what was asked.
    bool setReference(ScpiClient* client, double referenceKhz);

    // From the session's listener, on its thread: a job is done.
    void jobDone(const chipload::LoadJob& job, const lineio::LineResult& result);

    // Takes no more clients, stops sweeping and closes every connection;
    // the session is not touched from then on, so it can be ended (which
    // lets the load in progress finish whole).
    void shutDown();

private:
    void forget(ScpiClient* client);
    void submit(int sliderValue, std::function<void(const lineio::LineResult&)> done);
    void loadFinished(const lineio::LineResult& result);
    void sweepNext();
    void endSweep();

    struct Sweep {
        bool running = false;
        bool aborting = false;
        bool loadInFlight = false;
        SweepPlan plan;
        int next = 0;
        QPointer<ScpiClient> starter;
    };

    core::TuningSession& session_;
    core::InstrumentLock& lock_;
    std::string version_;
    std::vector<ScpiClient*> clients_;
    InstrumentSettings settings_;
    std::optional<int> requested_;
    // What to do once each load asked for is done, in the order asked: the
    // session makes them in that order.
    std::deque<std::function<void(const lineio::LineResult&)>> inFlight_;
    Sweep sweep_;
    QTimer dwell_;
    bool shutDown_ = false;
};

}  // namespace server
