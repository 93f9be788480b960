#pragma once

#include <QHostAddress>
#include <memory>
#include <string>

// How the server shows itself on a lab network, where the build has it (not
// on Windows): the LXI web pages over HTTP, and the DNS-SD announcement of
// every way in that listens on more than loopback.

namespace server {

class ScpiServer;

struct Listening {
    QHostAddress address;  // what --serve listens on
    int rawPort = 0;       // 0: the raw socket is not offered
    bool vxi11 = false;
    QHostAddress httpAddress;
    int httpPort = 0;  // 0: no web pages
};

class LanPresence {
public:
    explicit LanPresence(ScpiServer& hub);
    ~LanPresence();

    // Whether this build serves web pages and announces itself.
    static bool available();

    // The web pages at `address`:`port` (0: the system picks), pointing at
    // the raw socket's `rawPort` and at VXI-11; false with the reason.
    bool serveHttp(const QHostAddress& address, quint16 port, int rawPort, bool vxi11,
                   std::string& error);
    quint16 httpPort() const;

    // Announces what `listening` offers beyond loopback; nothing when it
    // all listens on loopback.
    void announce(const Listening& listening, const std::string& portName,
                  const std::string& version);

    // Closes the web pages and withdraws the announcement, before the
    // session they read from goes: a page request after it would read a
    // freed session.
    void stop();

private:
    struct Parts;
    ScpiServer& hub_;
    std::unique_ptr<Parts> parts_;
};

}  // namespace server
