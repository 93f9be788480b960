#pragma once

#include <cstdint>
#include <string>

// The few calls on a connected TCP socket that Qt's sockets do not make the
// way the server needs them: Qt takes a client's half-close for the end of
// the whole connection, so the server reads and writes the descriptor
// itself. Everything that differs between POSIX and Winsock stays in
// socket_calls.cpp; no Qt here.

namespace server::net {

using Descriptor = std::intptr_t;  // an int on POSIX, a SOCKET on Windows

// A peer that vanishes without a word (cable pulled, laptop suspended) is
// found by probes once the connection has been quiet for `idleS`: one every
// `intervalS`, and after `probes` unanswered the connection fails with a
// timeout. The defaults free a vanished peer's slot within two minutes, as
// they do when it vanishes with answers unacknowledged.
struct KeepAlive {
    int idleS = 60;
    int intervalS = 10;
    int probes = 6;
    // As long for a peer that stops acknowledging what it is sent.
    int userTimeoutMs() const { return (idleS + intervalS * probes) * 1000; }
};

// False, with the system's reason, when a timer could not be set.
bool SetKeepAlive(Descriptor socket, const KeepAlive& timers, std::string& error);
bool MakeNonBlocking(Descriptor socket, std::string& error);
// Each answer goes out as soon as it is written, not after the next one.
bool SetNoDelay(Descriptor socket, std::string& error);

// "127.0.0.1:40312" or "[::1]:40312"; empty when the system cannot tell.
std::string PeerName(Descriptor socket);

struct Transfer {
    enum class Outcome {
        Moved,       // `bytes` were read or written (a read of 0 is EndOfInput)
        WouldBlock,  // nothing now; the socket's notifier tells when to try again
        EndOfInput,  // the client shut its sending side or closed
        Reset,       // the client reset the connection, or it cannot take more
        TimedOut,    // the keep-alive probes went unanswered
        Failed,      // anything else; `reason` says what
    };
    Outcome outcome = Outcome::Moved;
    std::int64_t bytes = 0;
    std::string reason;
};

Transfer Receive(Descriptor socket, char* data, std::int64_t size);
// Never raises SIGPIPE: a peer that has gone is a Reset.
Transfer Send(Descriptor socket, const char* data, std::int64_t size);
// The client reads to the end of what was sent, then sees the end.
void ShutdownSending(Descriptor socket);
void Close(Descriptor socket);

}  // namespace server::net
