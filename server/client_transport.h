#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "server/scpi/scpi_error.h"

// What a client's language needs from the transport that carries it: whole
// program messages in, one response message at a time out, back-pressure,
// and the end of the connection. Each transport frames and terminates
// messages as its protocol has it (the raw socket on line feeds; VXI-11 on
// its END flag), so the language never sees a byte of framing.

namespace server {

// One whole program message, or the error that refused one (too long, or a
// byte that is not text).
struct InputMessage {
    std::string text;  // without its terminator; empty when `error` is set
    ScpiError error;
};

class ClientTransport {
public:
    virtual ~ClientTransport() = default;

    // Names the client in the log and as the holder of the lock:
    // "127.0.0.1:40312".
    virtual QString peer() const = 0;

    // The next whole message; none when none waits now (wake follows when
    // one comes) or once the input has ended.
    virtual std::optional<InputMessage> takeMessage() = 0;
    // No message will come any more; what takeMessage() gave is all.
    virtual bool inputEnded() const = 0;

    // One response: the answers to one program message, joined by ";". The
    // transport adds its own terminator.
    virtual void sendResponse(std::string response) = 0;
    // While true the client takes no more messages, so a peer that never
    // reads cannot make the server grow; wake follows when it drains.
    virtual bool outputFull() const = 0;

    // The input has ended and every command in it is carried out: what is
    // queued goes out, then the connection ends and `closed` follows.
    virtual void finish() = 0;
    // Ends the connection at once, as the server stops; nothing follows.
    virtual void drop() = 0;
    // Why the connection ended, for the log, once `closed` has come.
    virtual QString endReason() const = 0;

    // Set by the client that the transport carries: `wake` when a message
    // comes or the output drains, `closed` once the connection has ended.
    std::function<void()> wake;
    std::function<void()> closed;
};

}  // namespace server
