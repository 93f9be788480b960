/*
 * Accepts connections from a TcpListener as raw descriptors. Each is wrapped in a TcpStream and
 * handed to the hub as a RawSocketClient, unless the hub is shut down, is full, or the socket
 * cannot be made non-blocking. Refusals are logged with the peer.
 */
#include "server/rawsocket/raw_socket_server.h"

#include <memory>

#include "server/rawsocket/raw_socket_client.h"
#include "server/scpi_server.h"

namespace server {

RawSocketServer::RawSocketServer(ScpiServer& hub) : hub_(hub) {
    listener_.onConnection = [this](net::Descriptor descriptor) { accept(descriptor); };
}

bool RawSocketServer::listen(const QHostAddress& address, quint16 port, QString& error) {
    if (listener_.listen(address, port)) return true;
    error = listener_.errorString();
    return false;
}

void RawSocketServer::accept(net::Descriptor descriptor) {
    // Held by a unique_ptr, so each early return destroys the stream.
    auto stream = std::make_unique<TcpStream>(descriptor);
    if (hub_.isShutDown()) return;
    if (!hub_.hasRoom()) {
        LogLine(QStringLiteral("refused a connection from %1: %2 clients are connected already")
                    .arg(stream->peer())
                    .arg(ScpiServer::MAX_CLIENTS));
        return;
    }
    if (!stream->nonBlocking()) {
        LogLine(QStringLiteral("refused a connection from %1: %2")
                    .arg(stream->peer(), stream->setupProblem()));
        return;
    }
    // A setup problem that still leaves the socket non-blocking is only logged, and the client is
    // kept.
    if (!stream->setupProblem().isEmpty()) {
        LogLine(QStringLiteral("client %1: %2").arg(stream->peer(), stream->setupProblem()));
    }
    // release passes ownership to RawSocketClient, which reparents the stream to itself.
    hub_.addClient(std::make_unique<RawSocketClient>(stream.release()));
}

}  // namespace server
