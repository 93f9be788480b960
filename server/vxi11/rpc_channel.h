#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "server/rawsocket/tcp_stream.h"
#include "server/vxi11/rpc_message.h"
#include "server/vxi11/rpc_record.h"

// One TCP connection of a VXI-11 channel: calls come in as records and are
// answered one at a time, in order. While a call waits for its reply (a read
// that waits for a response, a lock that waits to be freed) nothing more is
// taken from the connection beyond one record, so the system's own flow
// control holds the client; every other connection goes on being served.

namespace server::vxi11 {

class RpcChannel : public QObject {
    Q_OBJECT

public:
    // Above this a record is not a call of this protocol: the connection is
    // closed. A write's data is at most the link's receive size.
    static constexpr std::size_t RECORD_LIMIT = 64 * 1024 + 1024;

    // Takes the stream over.
    explicit RpcChannel(TcpStream* stream, QObject* parent = nullptr);

    const QString& peer() const { return stream_->peer(); }
    // Why the connection ended, once finished() is sent.
    QString endReason() const;

    // Each call, as it comes; the channel waits for reply() before the next.
    std::function<void(RpcChannel& channel, const Call& call)> onCall;
    void reply(const std::string& record);

    // Closes at once, as the server stops.
    void drop();

signals:
    void finished(server::vxi11::RpcChannel* channel);

private:
    void pump();
    void endInput();

    TcpStream* stream_;
    RecordReader reader_{RECORD_LIMIT};
    bool waiting_ = false;  // a call waits for its reply
    bool pumping_ = false;
    bool ended_ = false;
    QString problem_;
};

}  // namespace server::vxi11
