#include "server/vxi11/portmapper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <vxi11.h>

#include <memory>

namespace server::vxi11 {

namespace {

struct NetconfigDeleter {
    void operator()(netconfig* config) const { freenetconfigent(config); }
};

std::unique_ptr<netconfig, NetconfigDeleter> Tcp() {
    return std::unique_ptr<netconfig, NetconfigDeleter>(getnetconfigent("tcp"));
}

std::string CreateError() {
    std::string text = clnt_spcreateerror("");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty() && text.front() == ':') text.erase(0, 1);
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

}  // namespace

bool RegisterCoreProgram(const QHostAddress& address, quint16 port, std::string& reason) {
    const auto tcp = Tcp();
    if (!tcp) {
        reason = "the system names no TCP transport for RPC in /etc/netconfig";
        return false;
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    // An IPv6 address is reached through the IPv4 mapping a client asks
    // the portmapper for: only the port is read from it.
    where.sin_addr.s_addr = address.protocol() == QAbstractSocket::IPv4Protocol
                                ? htonl(address.toIPv4Address())
                                : htonl(INADDR_ANY);
    netbuf buffer{sizeof where, sizeof where, &where};
    if (rpcb_set(DEVICE_CORE, DEVICE_CORE_VERSION, tcp.get(), &buffer)) return true;
    const std::string failure = CreateError();
    // Refused: either the program is taken, or no portmapper answered.
    sockaddr_storage found{};
    netbuf foundBuffer{sizeof found, 0, &found};
    if (rpcb_getaddr(DEVICE_CORE, DEVICE_CORE_VERSION, tcp.get(), &foundBuffer, "localhost")) {
        reason =
            "the VXI-11 program is registered with the portmapper already, by another server on "
            "this machine (the portmapper holds one registration of it)";
        return false;
    }
    reason = "no portmapper (rpcbind) answers on this machine (" +
             (failure.empty() ? CreateError() : failure) +
             "); install and start it: apt install rpcbind; systemctl enable --now rpcbind";
    return false;
}

void UnregisterCoreProgram() {
    const auto tcp = Tcp();
    if (tcp) rpcb_unset(DEVICE_CORE, DEVICE_CORE_VERSION, tcp.get());
}

}  // namespace server::vxi11
