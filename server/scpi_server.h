#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/tuning_session.h"
#include "server/instrument.h"
#include "server/load_runner.h"

// The SCPI server: it takes up to MAX_CLIENTS connections, keeps the
// instrument's settings that every client shares, runs sweeps, and hands the
// loads of all clients to the tuning session one at a time, in the order
// they come. Connections, disconnections and failed loads are logged on
// standard error.

namespace server {

class ClientConnection;

class ScpiServer : public QObject {
    Q_OBJECT

public:
    static constexpr int MAX_CLIENTS = 16;

    // `session` must outlive the server; `version` is what *IDN? names.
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

    // Stops taking clients and sweeping, lets the load in progress finish
    // whole, and closes every connection.
    void shutDown();

private:
    void accept();
    void forget(ClientConnection* client);
    void submit(int sliderValue, std::function<void(const lineio::LineResult&)> done);
    void loadFinished(std::uint64_t ticket, const lineio::LineResult& result);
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
    QTcpServer listener_;
    std::vector<ClientConnection*> clients_;
    InstrumentSettings settings_;
    std::optional<int> requested_;
    std::map<std::uint64_t, std::function<void(const lineio::LineResult&)>> pending_;
    std::uint64_t nextTicket_ = 1;
    Sweep sweep_;
    QTimer dwell_;
    bool shutDown_ = false;
    // Last, so that its thread ends before the state above goes.
    LoadRunner runner_;
};

}  // namespace server
