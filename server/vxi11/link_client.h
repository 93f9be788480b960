#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What a VXI-11 link needs of the instrument: a client of its language, as a
// raw socket's connection is one, and the lock that one client at a time
// may hold. The transport knows nothing of the commands.

namespace server::vxi11 {

class LinkClient {
public:
    virtual ~LinkClient() = default;

    // What a link's writes carried up to the END flag: one program message,
    // or several on lines of their own as a raw socket takes them; carried
    // out after those given before.
    virtual void submit(std::string messages) = 0;
    // A message that passed the size limit was dropped: the client's error
    // queue says so, as it does for a raw socket.
    virtual void refuseTooLong() = 0;
    // Every message given has been carried out.
    virtual bool idle() const = 0;
    // The oldest response not yet taken, without its terminator.
    virtual std::optional<std::string> takeResponse() = 0;
    // The status byte as *STB? gives it, without touching the responses.
    virtual int statusByte() const = 0;
    // A device clear and *CLS: the messages not begun and the responses are
    // dropped, the error queue and the event register emptied.
    virtual void clear() = 0;
    // Whether, since the last submit(), a command was refused because
    // another client holds the lock.
    virtual bool refusedForLock() const = 0;

    // The lock: true once this client holds it (at once when it is free).
    virtual bool tryLock() = 0;
    // False when this client did not hold it.
    virtual bool unlock() = 0;
    virtual bool lockedByAnother() const = 0;

    // The link is gone; its messages are still carried out, and then the
    // client goes, with `reason` in the log.
    virtual void close(const QString& reason) = 0;

    // Called when a response comes, the client becomes idle or the lock is
    // freed.
    std::function<void()> changed;
};

// The hub that makes the clients and counts them with every other kind.
class LinkHost {
public:
    virtual ~LinkHost() = default;
    // A new client for `peer`, or none with `refusal` when no more are taken.
    virtual std::unique_ptr<LinkClient> openLink(const QString& peer, QString& refusal) = 0;
};

}  // namespace server::vxi11
