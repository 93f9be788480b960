/*
 * Puts the server on a lab network when the build defines ICS307_WITH_LAN_PRESENCE: an HTTP server
 * for the LXI pages, and a DNS-SD announcer that advertises the raw socket, VXI-11 and the pages.
 * Both live in Parts, behind a unique_ptr, so lan_presence.h names none of their types. Without
 * the macro, each method is a stub that offers nothing and reports that. A caller starts serveHttp
 * first, reads the bound port from httpPort (which matters when 0 let the system pick), and passes
 * what listens in Listening to announce. stop() must run before the hub's session goes.
 */
#include "server/lan_presence.h"

#include "lineio/port_name.h"
#include "server/scpi/instrument.h"
#ifdef ICS307_WITH_LAN_PRESENCE

#include <QHostInfo>
#include <QNetworkInterface>
#include <vector>

#include "server/discovery/dns_sd_announcer.h"
#include "server/http/web_server.h"
#endif

namespace server {

struct LanPresence::Parts {
#ifdef ICS307_WITH_LAN_PRESENCE
    // Empty until serveHttp succeeds; httpPort reads 0 until then.
    std::unique_ptr<http::WebServer> web;
    // Made together with Parts. Once stop() resets it, announce returns early.
    std::unique_ptr<discovery::Announcer> announcer = std::make_unique<discovery::Announcer>();
#endif
};

LanPresence::LanPresence(ScpiServer& hub) : hub_(hub), parts_(std::make_unique<Parts>()) {}

LanPresence::~LanPresence() = default;

#ifdef ICS307_WITH_LAN_PRESENCE

bool LanPresence::available() { return true; }

bool LanPresence::serveHttp(const QHostAddress& address, quint16 port, int rawPort, bool vxi11,
                            std::string& error) {
    // The new server replaces the kept one only after its listen succeeds. A failed call destroys
    // it on return and leaves any earlier server and its port in place.
    auto web = std::make_unique<http::WebServer>(hub_, rawPort, vxi11);
    QString reason;
    if (!web->listen(address, port, reason)) {
        error = reason.toStdString();
        return false;
    }
    parts_->web = std::move(web);
    return true;
}

quint16 LanPresence::httpPort() const { return parts_->web ? parts_->web->port() : 0; }

namespace {

// The interface that holds `address`, for a service listening on it alone;
// every one (-1) for a wildcard address or one no interface holds.
discovery::Service On(const std::string& type, int port, const QHostAddress& address) {
    discovery::Service service{type, port};
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ||
        address == QHostAddress::AnyIPv6) {
        return service;
    }
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : nic.addressEntries()) {
            if (entry.ip().isEqual(address)) {
                service.interface = nic.index();
                service.family = address.protocol() == QAbstractSocket::IPv6Protocol
                                     ? discovery::Service::Family::IPv6
                                     : discovery::Service::Family::IPv4;
                return service;
            }
        }
    }
    // When no interface holds the address, the service stays as it would be for a wildcard.
    return service;
}

}  // namespace

void LanPresence::announce(const Listening& listening, const std::string& portName,
                           const std::string& version) {
    std::vector<discovery::Service> services;
    // Ways in that listen on loopback alone are left out, since no other host could reach them.
    if (!listening.address.isLoopback()) {
        if (listening.rawPort != 0) {
            services.push_back(On("_scpi-raw._tcp", listening.rawPort, listening.address));
        }
        // VXI-11 clients start at the portmapper, as LXI lists it.
        if (listening.vxi11) services.push_back(On("_vxi-11._tcp", 111, listening.address));
    }
    // The pages are checked against their own address, which may differ from the one the raw
    // socket and VXI-11 listen on.
    if (listening.httpPort != 0 && !listening.httpAddress.isLoopback()) {
        services.push_back(On("_lxi._tcp", listening.httpPort, listening.httpAddress));
    }
    // Nothing is started when there is nothing to announce, or when stop() has already run.
    if (services.empty() || !parts_->announcer) return;
    // The TXT record carries the instrument's identity fields. The instance name is built from the
    // host name and the port's display name.
    const Identity identity = InstrumentIdentity(portName, version);
    parts_->announcer->start(
        discovery::InstanceName(QHostInfo::localHostName().toStdString(),
                                lineio::PortDisplayName(portName)),
        std::move(services),
        {"txtvers=1", "Manufacturer=" + identity.manufacturer, "Model=" + identity.model,
         "SerialNumber=" + identity.serialNumber, "FirmwareVersion=" + identity.firmwareVersion});
}

// After this, announce does nothing and httpPort returns 0.
void LanPresence::stop() {
    parts_->web.reset();
    parts_->announcer.reset();
}

#else

bool LanPresence::available() { return false; }

// Fails with a reason, so the caller can report why no pages are served.
bool LanPresence::serveHttp(const QHostAddress&, quint16, int, bool, std::string& error) {
    error = "this build serves no web pages";
    return false;
}

quint16 LanPresence::httpPort() const { return 0; }

void LanPresence::announce(const Listening&, const std::string&, const std::string&) {}

void LanPresence::stop() {}

#endif

}  // namespace server
