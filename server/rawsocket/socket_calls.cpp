/*
 * Wraps the socket calls on a connected descriptor for both POSIX and Winsock. Each platform block
 * defines the native types, how the last error is read and described, and which codes mean
 * would-block, interrupted, reset or timed out. The public functions use only these, so they share
 * one body. Receive and Send retry when interrupted and turn any other error into a Transfer
 * outcome through Failure. The option setters report failure as text in `error`.
 */
#include "server/rawsocket/socket_calls.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// After the Winsock headers, which it needs.
#include <mstcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace server::net {

namespace {

#ifdef _WIN32
using Native = SOCKET;
using Length = int;

// Winsock keeps its own error code; errno is not set.
int LastError() { return WSAGetLastError(); }

std::string Reason(int code) { return "Winsock error " + std::to_string(code); }

bool IsWouldBlock(int code) { return code == WSAEWOULDBLOCK; }
constexpr int kInterrupted = WSAEINTR;
// WSAESHUTDOWN is counted as a reset: it comes from using a socket whose direction is already
// shut.
bool IsReset(int code) {
    return code == WSAECONNRESET || code == WSAECONNABORTED || code == WSAESHUTDOWN;
}
constexpr int kTimedOut = WSAETIMEDOUT;
#else
using Native = int;
using Length = std::size_t;

int LastError() { return errno; }

std::string Reason(int code) { return std::strerror(code); }

bool IsWouldBlock(int code) { return code == EAGAIN || code == EWOULDBLOCK; }
constexpr int kInterrupted = EINTR;
// EPIPE is what a send to a peer that has closed returns when MSG_NOSIGNAL suppresses the signal.
bool IsReset(int code) { return code == ECONNRESET || code == EPIPE || code == ECONNABORTED; }
constexpr int kTimedOut = ETIMEDOUT;
#endif

// Descriptor is an intptr_t, wide enough for a SOCKET, so the cast back loses nothing.
Native ToNative(Descriptor socket) { return static_cast<Native>(socket); }

bool SetInt(Descriptor socket, int level, int name, int value, const char* what,
            std::string& error) {
    // Winsock's setsockopt takes a const char*, so this one cast serves both platforms.
    if (setsockopt(ToNative(socket), level, name, reinterpret_cast<const char*>(&value),
                   sizeof value) == 0) {
        return true;
    }
    error = std::string("could not set ") + what + ": " + Reason(LastError());
    return false;
}

// For example, ECONNRESET becomes Reset, with its strerror text as the reason.
Transfer Failure(int code) {
    Transfer transfer;
    if (IsWouldBlock(code)) {
        transfer.outcome = Transfer::Outcome::WouldBlock;
    } else if (IsReset(code)) {
        transfer.outcome = Transfer::Outcome::Reset;
    } else if (code == kTimedOut) {
        transfer.outcome = Transfer::Outcome::TimedOut;
    } else {
        transfer.outcome = Transfer::Outcome::Failed;
    }
    transfer.reason = Reason(code);
    return transfer;
}

}  // namespace

bool SetKeepAlive(Descriptor socket, const KeepAlive& timers, std::string& error) {
    // SO_KEEPALIVE alone enables probes on the system's timers; the calls below tune those timers.
    if (!SetInt(socket, SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE", error)) return false;
#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && defined(TCP_KEEPCNT)
    // With the defaults of 60, 10 and 6, the first probe goes out after 60 s of quiet, and the
    // connection fails at 60 + 6 × 10 = 120 s.
    if (!SetInt(socket, IPPROTO_TCP, TCP_KEEPIDLE, timers.idleS, "TCP_KEEPIDLE", error) ||
        !SetInt(socket, IPPROTO_TCP, TCP_KEEPINTVL, timers.intervalS, "TCP_KEEPINTVL", error) ||
        !SetInt(socket, IPPROTO_TCP, TCP_KEEPCNT, timers.probes, "TCP_KEEPCNT", error)) {
        return false;
    }
#ifdef TCP_USER_TIMEOUT
    // No probe goes out while an answer waits to be acknowledged: a peer that
    // vanishes just after it was sent one would otherwise hold its slot for
    // the system's retransmission limit, about a quarter of an hour.
    return SetInt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, timers.userTimeoutMs(), "TCP_USER_TIMEOUT",
                  error);
#else
    // Without TCP_USER_TIMEOUT, only the probe timers are set, and the call succeeds.
    return true;
#endif
#elif defined(_WIN32) && defined(SIO_KEEPALIVE_VALS)
    // Older Windows headers: the idle time and the interval alone; Windows
    // itself sends 10 probes.
    tcp_keepalive values{};
    values.onoff = 1;
    // Seconds become milliseconds here. `probes` is not used on this path.
    values.keepalivetime = static_cast<ULONG>(timers.idleS) * 1000;
    values.keepaliveinterval = static_cast<ULONG>(timers.intervalS) * 1000;
    DWORD returned = 0;
    if (WSAIoctl(ToNative(socket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0,
                 &returned, nullptr, nullptr) == 0) {
        return true;
    }
    error = "could not set SIO_KEEPALIVE_VALS: " + Reason(LastError());
    return false;
#else
    // The system's own timers, often two hours idle: a vanished peer is
    // still found, only later.
    (void)timers;
    // SO_KEEPALIVE is already on at this point; the false return only reports that the timers stay
    // the system's.
    error = "keep-alive uses the system's timers: this system names no TCP_KEEPIDLE";
    return false;
#endif
}

bool MakeNonBlocking(Descriptor socket, std::string& error) {
#ifdef _WIN32
    u_long on = 1;
    if (ioctlsocket(ToNative(socket), FIONBIO, &on) == 0) return true;
#else
    // The flags are read first, so that adding O_NONBLOCK keeps the others.
    const int flags = fcntl(ToNative(socket), F_GETFL);
    if (flags != -1 && fcntl(ToNative(socket), F_SETFL, flags | O_NONBLOCK) == 0) return true;
#endif
    error = "could not make the socket non-blocking: " + Reason(LastError());
    return false;
}

bool SetNoDelay(Descriptor socket, std::string& error) {
    return SetInt(socket, IPPROTO_TCP, TCP_NODELAY, 1, "TCP_NODELAY", error);
}

std::string PeerName(Descriptor socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(ToNative(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    // INET6_ADDRSTRLEN is large enough for the text of either family.
    char host[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        if (!inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host)) return {};
        return std::string(host) + ':' + std::to_string(ntohs(v4->sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (!inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host)) return {};
        // The brackets keep the address's colons apart from the port: "[::1]:40312".
        return '[' + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    // An address of any other family yields an empty name.
    return {};
}

Transfer Receive(Descriptor socket, char* data, std::int64_t size) {
    for (;;) {
        const auto got = recv(ToNative(socket), data, static_cast<Length>(size), 0);
        if (got > 0) return {Transfer::Outcome::Moved, static_cast<std::int64_t>(got), {}};
        // A read of zero is an orderly end: the client shut its sending side or closed.
        if (got == 0) return {Transfer::Outcome::EndOfInput, 0, {}};
        const int code = LastError();
        // Only an interrupted call is retried; every other error ends the loop.
        if (code != kInterrupted) return Failure(code);
    }
}

Transfer Send(Descriptor socket, const char* data, std::int64_t size) {
#ifdef MSG_NOSIGNAL
    constexpr int kFlags = MSG_NOSIGNAL;
#else
    constexpr int kFlags = 0;  // Windows has no SIGPIPE
#endif
    for (;;) {
        const auto sent = send(ToNative(socket), data, static_cast<Length>(size), kFlags);
        // Fewer bytes than `size` may be sent; the count tells the caller where to continue.
        if (sent >= 0) return {Transfer::Outcome::Moved, static_cast<std::int64_t>(sent), {}};
        const int code = LastError();
        if (code != kInterrupted) return Failure(code);
    }
}

void ShutdownSending(Descriptor socket) {
#ifdef _WIN32
    // Only the sending side is shut, so the client's input can still be read.
    shutdown(ToNative(socket), SD_SEND);
#else
    shutdown(ToNative(socket), SHUT_WR);
#endif
}

void Close(Descriptor socket) {
#ifdef _WIN32
    closesocket(ToNative(socket));
#else
    close(ToNative(socket));
#endif
}

}  // namespace server::net
