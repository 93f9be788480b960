#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <string>
#include <string_view>

#include "server/rawsocket/socket_calls.h"

// One client's TCP connection, read and written by the server itself over
// the socket's descriptor. Its two directions end apart: a client that shuts
// its sending side (as `nc` does at the end of its input) still reads the
// answers to what it sent, and the server closes its own side only once they
// are all out. Nothing is read from the system unless read() is called, so a
// caller that stops reading holds the client back by TCP's own flow control.

namespace server {

class TcpStream : public QObject {
    Q_OBJECT

public:
    // Takes the descriptor over; closes it when destroyed. Sets keep-alive,
    // no delay and non-blocking; what could not be set is in setupProblem().
    explicit TcpStream(net::Descriptor descriptor, QObject* parent = nullptr);
    ~TcpStream() override;

    const QString& peer() const { return peer_; }
    const QString& setupProblem() const { return setupProblem_; }
    // False when a read or write could stop the whole server: not to be used.
    bool nonBlocking() const { return nonBlocking_; }

    // Up to `size` bytes that the system holds; 0 when none are there yet
    // (readyRead follows when some come) or once the input has ended.
    qint64 read(char* data, qint64 size);
    bool inputEnded() const { return inputEnded_; }

    // Queued and sent as the client takes it; dropped once the client can
    // take nothing more (it has closed or reset the connection).
    void write(std::string_view bytes);
    qint64 bytesToWrite() const { return static_cast<qint64>(output_.size() - outputStart_); }

    // What is queued goes out, then the server's side closes: closed() follows.
    void closeWhenWritten();
    // Closes at once; nothing more is sent and no signal follows.
    void abort();

    // Why the connection ended, for the log: the first of the input's end
    // and a failed send ("closed by the client", "reset by the client", a
    // keep-alive that gave up), and whether answers were dropped after it.
    QString endReason() const;

signals:
    void readyRead();
    void bytesWritten();
    void closed();

private:
    void flush();
    void finishClose();

    net::Descriptor descriptor_;
    bool open_ = true;
    bool nonBlocking_ = false;
    QSocketNotifier readNotifier_;
    QSocketNotifier writeNotifier_;
    QString peer_;
    QString setupProblem_;
    std::string output_;
    std::size_t outputStart_ = 0;
    bool closing_ = false;
    bool inputEnded_ = false;
    bool outputLost_ = false;  // the client can take no more answers
    bool droppedAfterEnd_ = false;
    QString end_;  // the first sign of the end, in words
};

// A QTcpServer that hands each new connection's descriptor over as it is,
// with no QTcpSocket made for it.
class TcpListener : public QTcpServer {
    Q_OBJECT

public:
    using QTcpServer::QTcpServer;
    std::function<void(net::Descriptor)> onConnection;

protected:
    void incomingConnection(qintptr descriptor) override;
};

}  // namespace server
