/*
 * Parses the text of a serve option, "[ADDRESS:]TCPPORT", into a host address and port, and on
 * failure returns nothing with `refusal` set to a message that quotes the text at fault. The
 * address is read first: a leading bracket splits the text at "]:", otherwise the last colon
 * splits it, and text with no colon is all port, with the host left at 127.0.0.1. ReadPort then
 * checks the port, and QHostAddress checks the host.
 */
#include "server/serve_address.h"

#include <QString>

namespace server {

namespace {

constexpr char kForm[] = "give [ADDRESS:]TCPPORT, e.g. 5025, 127.0.0.1:5025 or [::1]:5025";

// Only one to five ASCII digits pass, so a sign, a space or an empty port is refused; five digits
// keep the value under 100000, so it cannot overflow before the range check, and "65536" is
// refused.
std::optional<quint16> ReadPort(const std::string& text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return static_cast<quint16>(value);
}

}  // namespace

std::optional<ServeAddress> ReadServeAddress(const std::string& text, std::string& refusal) {
    std::string host = "127.0.0.1";
    std::string port = text;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // "[::1]:5025" gives close 4, host "::1" and port "5025"; "[::1]" or "[::1]5025" is
        // refused here.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            refusal = "\"" + text + "\" has no \"]:TCPPORT\" after its IPv6 address; " + kForm;
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // For "::1:5025", rfind leaves host "::1", which still holds a colon, so an IPv6 address
        // without brackets is refused rather than split wrongly.
        if (host.find(':') != std::string::npos) {
            refusal = "\"" + text + "\": an IPv6 address goes in brackets, e.g. [::1]:5025";
            return std::nullopt;
        }
    }
    ServeAddress serve;
    const std::optional<quint16> number = ReadPort(port);
    if (!number) {
        refusal = "\"" + port + "\" is not a TCP port (0 to 65535); " + kForm;
        return std::nullopt;
    }
    serve.port = *number;
    if (host == "localhost") host = "127.0.0.1";
    // An empty host, as from ":5025" or "[]:5025", is refused here.
    if (host.empty() || !serve.address.setAddress(QString::fromStdString(host))) {
        refusal = "\"" + host + "\" is not an IP address; " + kForm;
        return std::nullopt;
    }
    return serve;
}

}  // namespace server
