#pragma once

#include <QHostAddress>
#include <QString>

#include "server/rawsocket/socket_calls.h"
#include "server/rawsocket/tcp_stream.h"

// SCPI over a plain TCP socket: listens, and hands each connection the hub
// has room for to it as a client.

namespace server {

class ScpiServer;

class RawSocketServer {
public:
    explicit RawSocketServer(ScpiServer& hub);

    // False, with the system's reason, when the address cannot be bound.
    bool listen(const QHostAddress& address, quint16 port, QString& error);
    quint16 serverPort() const { return listener_.serverPort(); }
    // Takes no more connections.
    void close() { listener_.close(); }

private:
    void accept(net::Descriptor descriptor);

    ScpiServer& hub_;
    TcpListener listener_;
};

}  // namespace server
