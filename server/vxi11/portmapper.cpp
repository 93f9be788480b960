#include "server/vxi11/portmapper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vxi11.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace server::vxi11 {

namespace {

struct NetconfigDeleter {
    void operator()(netconfig* config) const { freenetconfigent(config); }
};
using Transport = std::unique_ptr<netconfig, NetconfigDeleter>;

Transport TransportNamed(const std::string& netid) {
    return Transport(getnetconfigent(netid.c_str()));
}

std::string CreateError() {
    std::string text = clnt_spcreateerror("");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty() && text.front() == ':') text.erase(0, 1);
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// Where the core channel listens, as the portmapper is told it: under "tcp"
// for an IPv4 address and "tcp6" for an IPv6 one, each with its own
// universal address, so that what clients are told is where it listens.
struct Place {
    std::string netid;
    sockaddr_storage address{};
    socklen_t length = 0;
};

Place PlaceOf(const QHostAddress& address, quint16 port) {
    Place place;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        where.sin_addr.s_addr = htonl(address.toIPv4Address());
        place.netid = "tcp";
        place.length = sizeof where;
        std::memcpy(&place.address, &where, sizeof where);
    } else {
        sockaddr_in6 where{};
        where.sin6_family = AF_INET6;
        where.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&where.sin6_addr, &bytes, sizeof where.sin6_addr);
        where.sin6_scope_id = address.scopeId().toUInt();
        place.netid = "tcp6";
        place.length = sizeof where;
        std::memcpy(&place.address, &where, sizeof where);
    }
    return place;
}

netbuf BufferOf(Place& place) { return netbuf{place.length, place.length, &place.address}; }

std::string UniversalAddress(Place& place, const netconfig* transport) {
    netbuf buffer = BufferOf(place);
    char* text = taddr2uaddr(transport, &buffer);
    std::string universal = text ? text : "";
    std::free(text);
    return universal;
}

// A registration of the core program, whichever transport it names.
struct Registration {
    std::string netid;
    std::string address;  // universal: "127.0.0.1.153.73", "::1.153.73"
};

// The portmapper's registrations of the core program; none when no
// portmapper answers (it lists itself, so its table is never empty).
std::optional<std::vector<Registration>> CoreRegistrations() {
    const Transport tcp = TransportNamed("tcp");
    if (!tcp) return std::nullopt;
    rpcblist* table = rpcb_getmaps(tcp.get(), "localhost");
    if (!table) return std::nullopt;
    std::vector<Registration> found;
    for (const rpcblist* entry = table; entry; entry = entry->rpcb_next) {
        const rpcb& map = entry->rpcb_map;
        if (map.r_prog == DEVICE_CORE && map.r_vers == DEVICE_CORE_VERSION && map.r_netid &&
            map.r_addr) {
            found.push_back({map.r_netid, map.r_addr});
        }
    }
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_rpcblist_ptr), reinterpret_cast<char*>(&table));
    return found;
}

// Whether a registration's port is served: a server that was killed leaves
// its registration behind, and the port it names then refuses. Anything
// other than a refusal (an answer, a wait, an address not understood)
// counts as served.
bool Served(const Registration& registration) {
    const Transport transport = TransportNamed(registration.netid);
    if (!transport) return true;
    netbuf* found = uaddr2taddr(transport.get(), registration.address.c_str());
    if (!found) return true;
    sockaddr_storage where{};
    const socklen_t length = std::min<socklen_t>(found->len, sizeof where);
    std::memcpy(&where, found->buf, length);
    std::free(found->buf);
    std::free(found);
    // A server on every address is asked on the loopback.
    if (where.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&where);
        if (in->sin_addr.s_addr == htonl(INADDR_ANY)) in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else if (where.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&where);
        if (IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr)) in6->sin6_addr = in6addr_loopback;
    } else {
        return true;
    }
    const int probe = ::socket(where.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) return true;
    bool served = true;
    if (::connect(probe, reinterpret_cast<const sockaddr*>(&where), length) != 0) {
        if (errno == ECONNREFUSED) {
            served = false;
        } else if (errno == EINPROGRESS) {
            pollfd wait{probe, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            if (::poll(&wait, 1, 2000) == 1 &&
                ::getsockopt(probe, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                error == ECONNREFUSED) {
                served = false;
            }
        }
    }
    ::close(probe);
    return served;
}

constexpr char kTaken[] =
    "the VXI-11 program is registered with the portmapper already, by another server on this "
    "machine (the portmapper holds one registration of it)";

}  // namespace

bool RegisterCoreProgram(const QHostAddress& address, quint16 port, std::string& reason) {
    Place place = PlaceOf(address, port);
    const Transport transport = TransportNamed(place.netid);
    if (!transport) {
        reason = "the system names no " + place.netid + " transport for RPC in /etc/netconfig";
        return false;
    }
    const std::optional<std::vector<Registration>> found = CoreRegistrations();
    if (!found) {
        reason = "no portmapper (rpcbind) answers on this machine (" + CreateError() +
                 "): install and start rpcbind (apt install rpcbind, then systemctl enable --now "
                 "rpcbind)";
        return false;
    }
    // One server per machine, whichever transport its registration names;
    // one left by a server that is gone is taken over.
    for (const Registration& other : *found) {
        if (Served(other)) {
            reason = kTaken;
            return false;
        }
    }
    for (const Registration& stale : *found) {
        if (const Transport its = TransportNamed(stale.netid)) {
            rpcb_unset(DEVICE_CORE, DEVICE_CORE_VERSION, its.get());
        }
    }
    netbuf buffer = BufferOf(place);
    if (!rpcb_set(DEVICE_CORE, DEVICE_CORE_VERSION, transport.get(), &buffer)) {
        // Another server registered in between.
        reason = kTaken;
        return false;
    }
    if (!found->empty()) {
        reason = "the VXI-11 registration left by a server that is gone was taken over";
    }
    return true;
}

void UnregisterCoreProgram(const QHostAddress& address, quint16 port) {
    Place place = PlaceOf(address, port);
    const Transport transport = TransportNamed(place.netid);
    const std::optional<std::vector<Registration>> found = CoreRegistrations();
    if (!transport || !found) return;
    // Only while it is still this server's: once it was taken away (rpcinfo
    // -d) and another server registered, that one keeps its own.
    const std::string ours = UniversalAddress(place, transport.get());
    for (const Registration& registration : *found) {
        if (registration.netid == place.netid && registration.address == ours) {
            rpcb_unset(DEVICE_CORE, DEVICE_CORE_VERSION, transport.get());
            return;
        }
    }
}

}  // namespace server::vxi11
