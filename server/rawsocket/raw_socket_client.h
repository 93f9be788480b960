#pragma once

#include <QObject>
#include <QString>

#include "server/client_transport.h"
#include "server/scpi/message_framer.h"

// A client over a plain TCP socket: its byte stream cut into messages on
// line feeds, each response ended with one. The two directions end apart:
// after a half-close every answer still goes out before the server closes
// its side, and after a close or a reset the answers are dropped. A last
// line with no line feed is discarded, and the log says so.

namespace server {

class TcpStream;

class RawSocketClient : public QObject, public ClientTransport {
    Q_OBJECT

public:
    // Unsent answers above this stop the taking of the client's messages.
    static constexpr qint64 OUTPUT_LIMIT = 64 * 1024;

    // Takes the stream over.
    explicit RawSocketClient(TcpStream* stream);
    ~RawSocketClient() override;

    QString peer() const override;
    std::optional<InputMessage> takeMessage() override;
    bool inputEnded() const override;
    void sendResponse(std::string response) override;
    bool outputFull() const override;
    void finish() override;
    void drop() override;
    QString endReason() const override;

private:
    TcpStream* stream_;
    MessageFramer framer_;
    QString discarded_;  // what the end of the input left unframed, for the log
};

}  // namespace server
