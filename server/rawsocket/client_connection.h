#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "lineio/line_control.h"
#include "server/scpi/message_framer.h"
#include "server/scpi/scpi_message.h"
#include "server/scpi/status_registers.h"

// One client: its messages read as they come and carried out a command at a
// time, in order. A command that loads the chip, or waits for a sweep, holds
// the rest back until it is done; meanwhile nothing more is read from the
// client, so the system's own flow control holds what it sends. Nothing more
// is read either while the answers it has not taken exceed a bound, so a
// client that never reads cannot make the server grow.
//
// The end of the client's input ends its input, not the work: every whole
// message it sent is carried out, in order, whether it then shut its sending
// side, closed or reset the connection. Its answers are sent while it can
// take them, then the server closes its side; a last line with no line feed
// is discarded.

namespace server {

class ScpiServer;
class TcpStream;

class ClientConnection : public QObject {
    Q_OBJECT

public:
    // Unsent answers above this stop the reading of the client's commands.
    static constexpr qint64 OUTPUT_LIMIT = 64 * 1024;

    // Takes the stream over.
    ClientConnection(TcpStream* stream, ScpiServer& server);
    ~ClientConnection() override;

    // "127.0.0.1:40312", as the log names the client.
    const QString& peer() const;
    // Why the connection ended, once finished() is sent.
    const QString& endReason() const { return endReason_; }
    StatusRegisters& status() { return status_; }

    // The load this client waits for is done.
    void loadDone(const lineio::LineResult& result);
    // No sweep runs any more: a waiting *OPC? or *WAI goes on, an *OPC
    // given during the sweep sets its bit.
    void operationsDone();
    // Closes the connection at once, as the server stops.
    void drop();

signals:
    // Its commands are done and its side closed; the server lets the
    // object go.
    void finished(server::ClientConnection* client);

private:
    void pump();
    bool takeMessage();
    void endMessage();
    void endInput();

    enum class Wait { Nothing, Load, Operations };

    TcpStream* stream_;
    ScpiServer& server_;
    QString endReason_;
    MessageFramer framer_;
    StatusRegisters status_;
    MessageUnits units_;
    bool inMessage_ = false;
    std::vector<std::string> answers_;
    Wait wait_ = Wait::Nothing;
    std::string answerAfterWait_;
    bool pumping_ = false;
    bool ending_ = false;  // the input has ended; the answers go out, then the close
    bool gone_ = false;
};

}  // namespace server
