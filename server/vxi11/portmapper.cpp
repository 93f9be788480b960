#include "server/vxi11/portmapper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vxi11.h>

#include <cerrno>
#include <cstring>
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

// Whether a registration's port is served: a server that was killed leaves
// its registration behind, and the port it names then refuses. Anything
// other than a refusal (an answer, a wait) counts as served.
bool Served(const sockaddr_storage& registered) {
    if (registered.ss_family != AF_INET) return true;
    sockaddr_in where{};
    std::memcpy(&where, &registered, sizeof where);
    if (where.sin_addr.s_addr == htonl(INADDR_ANY)) where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) return true;
    bool served = true;
    if (::connect(probe, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        if (errno == ECONNREFUSED) {
            served = false;
        } else if (errno == EINPROGRESS) {
            pollfd wait{probe, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            if (::poll(&wait, 1, 2000) == 1 &&
                ::getsockopt(probe, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                error == ECONNREFUSED) {
                served = false;
            }
        }
    }
    ::close(probe);
    return served;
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
        // Left by a server that is gone: taken over.
        if (!Served(found) && rpcb_unset(DEVICE_CORE, DEVICE_CORE_VERSION, tcp.get()) &&
            rpcb_set(DEVICE_CORE, DEVICE_CORE_VERSION, tcp.get(), &buffer)) {
            reason = "the VXI-11 registration left by a server that is gone was taken over";
            return true;
        }
        reason =
            "the VXI-11 program is registered with the portmapper already, by another server on "
            "this machine (the portmapper holds one registration of it)";
        return false;
    }
    reason = "no portmapper (rpcbind) answers on this machine (" +
             (failure.empty() ? CreateError() : failure) +
             "): install and start rpcbind (apt install rpcbind, then systemctl enable --now "
             "rpcbind)";
    return false;
}

void UnregisterCoreProgram() {
    const auto tcp = Tcp();
    if (tcp) rpcb_unset(DEVICE_CORE, DEVICE_CORE_VERSION, tcp.get());
}

}  // namespace server::vxi11
