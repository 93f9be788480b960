#pragma once

#include <QHostAddress>
#include <QHttpServer>
#include <QString>
#include <string>

// The instrument's HTTP side, with Qt's HTTP server: the LXI identification
// document at /lxi/identification and a welcome page at /, both made fresh
// from the hub at each request. GET and HEAD only; any other method is
// 405. A page request is answered at once and holds nothing, so HTTP
// connections are not among the hub's SCPI clients and take no lock.

namespace server {
class ScpiServer;
}

namespace server::http {

class WebServer {
public:
    // `rawPort` (0 when the raw socket is not offered) and `vxi11` make the
    // resource strings the pages list.
    WebServer(ScpiServer& hub, int rawPort, bool vxi11);

    // False with the reason in `error`.
    bool listen(const QHostAddress& address, quint16 port, QString& error);
    quint16 port() const { return port_; }

private:
    std::string hostFor(const QHttpServerRequest& request) const;

    ScpiServer& hub_;
    int rawPort_;
    bool vxi11_;
    QHostAddress address_;
    quint16 port_ = 0;
    QHttpServer http_;
};

}  // namespace server::http
