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
#include <utility>
#include <vector>

#include "core/instrument_lock.h"
#include "core/tuning_session.h"
#include "server/client_transport.h"
#include "server/log_line.h"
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

// It watches the session, which it may share with a window serving as the
// front panel: what the window asks for is the frequency last asked for,
// and only its own loads answer its clients.
class ScpiServer : public QObject, private core::TuningSession::Watcher {
    Q_OBJECT

public:
    static constexpr int MAX_CLIENTS = 16;

    // `session` keeps every load the server asks for (it marks them to be
    // kept), and is watched from here on. It is used until shutDown(), as is
    // `lock`, the one every front end of the session shares; `version` is
    // what *IDN? names.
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
    // *SAV: keeps the value as the window's preset `which`, where the window
    // keeps it; a failure goes to the client's queue.
    void savePreset(ScpiClient* client, int which, int sliderValue);
    // *RCL: loads the window's preset `which` for `client`, as a load of its
    // own (true); an empty preset or one that is no frequency goes to the
    // client's queue (false).
    bool recallPreset(ScpiClient* client, int which);

    // Takes no more clients, stops sweeping and closes every connection;
    // the session is not touched from then on, so it can be ended (which
    // lets the load in progress finish whole).
    void shutDown();

private:
    // The session's news: a job is done or dropped (on the thread that did
    // it), and what another front end asked for.
    void jobDone(const chipload::LoadJob& job, const lineio::LineResult& result,
                 bool current) override;
    void jobDropped(const chipload::LoadJob& job) override;
    void requested(const core::CyclePlan& plan, const void* asker) override;
    void referenceSet(double referenceKhz, const void* asker) override;

    void forget(ScpiClient* client);
    void submit(int sliderValue, std::function<void(const lineio::LineResult&)> done);
    // The load of `ticket` is done: its asker is told, if it is one of ours.
    void loadFinished(std::uint64_t ticket, const lineio::LineResult& result);
    // The questionable condition from the word on the chip at the reference
    // in use; each client's event register takes the bits that came on.
    void updateQuestionable();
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
    // The word of the last load that reached the chip, and what it makes of
    // the questionable condition.
    std::optional<chipload::ProgramWord> onChip_;
    int questionable_ = 0;
    // What to do once each load asked for is done, by its ticket, in the
    // order asked: the session makes them in that order, with the loads of
    // a window that shares it in between.
    std::deque<std::pair<std::uint64_t, std::function<void(const lineio::LineResult&)>>> inFlight_;
    Sweep sweep_;
    QTimer dwell_;
    bool shutDown_ = false;
};

}  // namespace server
