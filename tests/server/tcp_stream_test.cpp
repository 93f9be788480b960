// The server's own TCP connection on a real loopback connection: the socket
// options it sets on every client, read back from the system, and a close
// that waits for the answers the system could not take yet.

#include "server/rawsocket/tcp_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <string>

namespace {

// A connected pair on 127.0.0.1: the client's end and the server's.
struct LoopbackPair {
    int client = -1;
    int accepted = -1;

    // `clientReceiveBuffer` above 0 keeps what the client's system takes small.
    explicit LoopbackPair(int clientReceiveBuffer = 0) {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (bind(listener, raw, length) == 0 && listen(listener, 1) == 0 &&
            getsockname(listener, raw, &length) == 0) {
            client = socket(AF_INET, SOCK_STREAM, 0);
            if (clientReceiveBuffer > 0) {
                setsockopt(client, SOL_SOCKET, SO_RCVBUF, &clientReceiveBuffer,
                           sizeof clientReceiveBuffer);
            }
            if (connect(client, raw, length) == 0) accepted = accept(listener, nullptr, nullptr);
        }
        close(listener);
    }
    ~LoopbackPair() {
        if (client >= 0) close(client);
    }
};

int Option(int socket, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    if (getsockopt(socket, level, name, &value, &length) != 0) return -1;
    return value;
}

class TcpStreamTest : public testing::Test {
protected:
    int argc_ = 1;
    char name_[16] = "tcp_stream_test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
};

TEST_F(TcpStreamTest, EveryConnectionHasShortKeepAliveNoDelayAndDoesNotBlock) {
    LoopbackPair pair;
    ASSERT_GE(pair.accepted, 0);
    const server::TcpStream stream(pair.accepted);
    EXPECT_EQ(stream.setupProblem(), QString());
    EXPECT_EQ(stream.peer().left(10), QStringLiteral("127.0.0.1:"));

    // A vanished peer found within two minutes: 60 s of quiet, then 6
    // probes 10 s apart.
    EXPECT_NE(Option(pair.accepted, SOL_SOCKET, SO_KEEPALIVE), 0);
    EXPECT_EQ(Option(pair.accepted, IPPROTO_TCP, TCP_KEEPIDLE), 60);
    EXPECT_EQ(Option(pair.accepted, IPPROTO_TCP, TCP_KEEPINTVL), 10);
    EXPECT_EQ(Option(pair.accepted, IPPROTO_TCP, TCP_KEEPCNT), 6);
    // And as long when it vanishes with an answer unacknowledged, when no
    // probe goes out.
    EXPECT_EQ(Option(pair.accepted, IPPROTO_TCP, TCP_USER_TIMEOUT), 120000);
    EXPECT_NE(Option(pair.accepted, IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_NE(fcntl(pair.accepted, F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(TcpStreamTest, ClosesOnlyOnceEveryQueuedByteIsOut) {
    LoopbackPair pair(4096);
    ASSERT_GE(pair.accepted, 0);
    const int small = 4096;
    setsockopt(pair.accepted, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    server::TcpStream stream(pair.accepted);
    bool closed = false;
    QObject::connect(&stream, &server::TcpStream::closed, [&closed] { closed = true; });

    std::string sent;
    for (int i = 0; sent.size() < (1 << 20); ++i) sent += std::to_string(i) + ';';
    stream.write(sent);
    // Far more than the two systems hold: most of it waits in the stream.
    ASSERT_GT(stream.bytesToWrite(), 512 * 1024);
    stream.closeWhenWritten();
    EXPECT_FALSE(closed);

    std::string received;
    QElapsedTimer waited;
    waited.start();
    char chunk[8192];
    for (;;) {
        ASSERT_LT(waited.elapsed(), 20000) << "the stream sent " << received.size() << " bytes";
        app_.processEvents();
        const ssize_t got = recv(pair.client, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0) break;  // the server's end, after the last byte
        if (got > 0) received.append(chunk, static_cast<std::size_t>(got));
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(stream.endReason(), QStringLiteral("closed by the server"));
}

}  // namespace
