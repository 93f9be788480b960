#pragma once

#include <QHostAddress>
#include <optional>
#include <string>

// The value of --serve: [ADDRESS:]TCPPORT, the address an IPv4 or IPv6
// literal ("[::]:5025" for IPv6) or "localhost", 127.0.0.1 when none is
// given. TCP port 0 asks the system for a free one.

namespace server {

struct ServeAddress {
    QHostAddress address;
    quint16 port = 0;
};

// The address, or none with `refusal` saying what is wrong with the text.
std::optional<ServeAddress> ReadServeAddress(const std::string& text, std::string& refusal);

}  // namespace server
