#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "server/rawsocket/tcp_stream.h"
#include "server/vxi11/link_client.h"

// The VXI-11 server: the core channel, on which clients make links to the
// device "inst0" and carry messages over them, and the abort channel, whose
// port create_link names, on which a client stops a call that waits. Both
// listen on ports the system picks; the portmapper tells clients the core
// channel's (see portmapper.h). The interrupt channel is not offered.

namespace server::vxi11 {

class DeviceLink;
class RpcChannel;
struct Call;

class Vxi11Server : public QObject {
    Q_OBJECT

public:
    // Connections to both channels taken at once; links are counted by the
    // host with every other client.
    static constexpr int MAX_CHANNELS = 32;

    explicit Vxi11Server(LinkHost& host);
    ~Vxi11Server() override;

    // Both channels on `address`, and the core channel registered with the
    // portmapper; false with the reason in words, and nothing left open.
    // On success `reason` may hold a note for the log.
    bool offer(const QHostAddress& address, std::string& reason);
    quint16 corePort() const { return core_.serverPort(); }
    quint16 abortPort() const { return abort_.serverPort(); }

    // Closes every channel, ends every link and takes the registration
    // back, as the server stops.
    void shutDown();

private:
    void accept(net::Descriptor descriptor, bool core);
    void coreCall(RpcChannel& channel, const Call& call);
    void abortCall(RpcChannel& channel, const Call& call);
    void createLink(RpcChannel& channel, const Call& call);
    void destroyLink(DeviceLink* link, const QString& reason);
    void channelEnded(RpcChannel* channel);
    DeviceLink* find(std::int32_t id) const;
    // The link, when `channel` made it.
    DeviceLink* find(std::int32_t id, const RpcChannel& channel) const;

    LinkHost& host_;
    TcpListener core_;
    TcpListener abort_;
    std::vector<RpcChannel*> channels_;
    std::map<std::int32_t, DeviceLink*> links_;
    std::int32_t nextId_ = 1;
    QHostAddress address_;  // where the core channel listens
    bool registered_ = false;
    bool shutDown_ = false;
};

}  // namespace server::vxi11
