#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "lineio/line_control.h"
#include "server/message_framer.h"
#include "server/scpi_message.h"
#include "server/status_registers.h"

class QTcpSocket;

// One client: its messages read as they come and carried out a command at a
// time, in order. A command that loads the chip, or waits for a sweep, holds
// the rest back until it is done; meanwhile nothing more is read from the
// client, so the system's own flow control holds what it sends. Nothing more
// is read either while the answers it has not taken exceed a bound, so a
// client that never reads cannot make the server grow.

namespace server {

class ScpiServer;

class ClientConnection : public QObject {
    Q_OBJECT

public:
    // Unsent answers above this stop the reading of the client's commands.
    static constexpr qint64 OUTPUT_LIMIT = 64 * 1024;

    // Takes the socket over.
    ClientConnection(QTcpSocket* socket, ScpiServer& server);
    ~ClientConnection() override;

    // "127.0.0.1:40312", as the log names the client.
    const QString& peer() const { return peer_; }
    StatusRegisters& status() { return status_; }

    // The load this client waits for is done.
    void loadDone(const lineio::LineResult& result);
    // No sweep runs any more: a waiting *OPC? or *WAI goes on, an *OPC
    // given during the sweep sets its bit.
    void operationsDone();
    // Closes the connection at once, as the server stops.
    void drop();

signals:
    // The client has gone; the server lets the object go.
    void finished(server::ClientConnection* client);

private:
    void pump();
    bool takeMessage();
    void endMessage();

    enum class Wait { Nothing, Load, Operations };

    QTcpSocket* socket_;
    ScpiServer& server_;
    QString peer_;
    MessageFramer framer_;
    StatusRegisters status_;
    MessageUnits units_;
    bool inMessage_ = false;
    std::vector<std::string> answers_;
    Wait wait_ = Wait::Nothing;
    std::string answerAfterWait_;
    bool pumping_ = false;
    bool gone_ = false;
};

}  // namespace server
