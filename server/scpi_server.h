#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/tuning_session.h"
#include "server/rawsocket/tcp_stream.h"
#include "server/scpi/instrument.h"

// The SCPI server: it takes up to MAX_CLIENTS connections, keeps the
// instrument's settings that every client shares, runs sweeps, and hands the
// loads of all clients to the tuning session, which keeps every one and
// makes them one at a time, in the order they come, on its own thread; the
// event loop goes on serving meanwhile. Connections, disconnections (with
// why they ended) and failed loads are logged on standard error.

namespace server {

class ClientConnection;

class ScpiServer : public QObject {
    Q_OBJECT

public:
    static constexpr int MAX_CLIENTS = 16;

    // `session` keeps every load (Waiting::Keep), and its listener passes
    // each job to jobDone(). It is used until shutDown(); `version` is what
    // *IDN? names.
    ScpiServer(core::TuningSession& session, std::string version);
    ~ScpiServer() override;

    // False, with the system's reason, when the address cannot be bound.
    bool listen(const QHostAddress& address, quint16 port, QString& error);
    quint16 serverPort() const { return listener_.serverPort(); }

    // For the clients' commands.
    InstrumentSettings& settings() { return settings_; }
    ChipView chipView() const;
    bool sweeping() const { return sweep_.running; }
    void load(ClientConnection* client, int sliderValue);
    void startSweep(ClientConnection* client, const SweepPlan& plan);
    void abortSweep();
    // Later loads, of every client, are planned with this reference; those
    // already asked for keep theirs. For this run only: nothing is kept.
    // When it changes the word of the value last asked for, that value is
    // loaded again for `client`, as for a load of its own (true), so that
    // the chip keeps making what was asked.
    bool setReference(ClientConnection* client, double referenceKhz);
    // *SAV: keeps the value as the window's preset `which`, where the window
    // keeps it; a failure goes to the client's queue.
    void savePreset(ClientConnection* client, int which, int sliderValue);
    // *RCL: loads the window's preset `which` for `client`, as a load of its
    // own (true); an empty preset or one that is no frequency goes to the
    // client's queue (false).
    bool recallPreset(ClientConnection* client, int which);

    // From the session's listener, on its thread: a job is done.
    void jobDone(const chipload::LoadJob& job, const lineio::LineResult& result);

    // Stops taking clients and sweeping and closes every connection; the
    // session is not touched from then on, so it can be ended (which lets
    // the load in progress finish whole).
    void shutDown();

private:
    void accept(net::Descriptor descriptor);
    void forget(ClientConnection* client);
    void submit(int sliderValue, std::function<void(const lineio::LineResult&)> done);
    void loadFinished(const lineio::LineResult& result);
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
        QPointer<ClientConnection> starter;
    };

    core::TuningSession& session_;
    std::string version_;
    TcpListener listener_;
    std::vector<ClientConnection*> clients_;
    InstrumentSettings settings_;
    std::optional<int> requested_;
    // The word of the last load that reached the chip, and what it makes of
    // the questionable condition.
    std::optional<chipload::ProgramWord> onChip_;
    int questionable_ = 0;
    // What to do once each load asked for is done, in the order asked: the
    // session makes them in that order.
    std::deque<std::function<void(const lineio::LineResult&)>> inFlight_;
    Sweep sweep_;
    QTimer dwell_;
    bool shutDown_ = false;
};

}  // namespace server
