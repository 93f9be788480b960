#include "server/rawsocket/tcp_stream.h"

namespace server {

namespace {

QString Words(const net::Transfer& transfer) {
    switch (transfer.outcome) {
        case net::Transfer::Outcome::EndOfInput:
            return QStringLiteral("closed by the client");
        case net::Transfer::Outcome::Reset:
            return QStringLiteral("reset by the client (%1)")
                .arg(QString::fromStdString(transfer.reason));
        case net::Transfer::Outcome::TimedOut:
            return QStringLiteral(
                       "the client stopped answering: keep-alive gave up, or its answers went "
                       "unacknowledged (%1)")
                .arg(QString::fromStdString(transfer.reason));
        default:
            return QStringLiteral("the connection failed (%1)")
                .arg(QString::fromStdString(transfer.reason));
    }
}

}  // namespace

TcpStream::TcpStream(net::Descriptor descriptor, QObject* parent)
    : QObject(parent),
      descriptor_(descriptor),
      readNotifier_(descriptor, QSocketNotifier::Read),
      writeNotifier_(descriptor, QSocketNotifier::Write) {
    peer_ = QString::fromStdString(net::PeerName(descriptor_));
    // A client that resets the connection before it is taken leaves no
    // address behind.
    if (peer_.isEmpty()) peer_ = QStringLiteral("(address unknown)");
    std::string problem;
    const auto note = [this, &problem] {
        if (!setupProblem_.isEmpty()) setupProblem_ += QStringLiteral("; ");
        setupProblem_ += QString::fromStdString(problem);
    };
    nonBlocking_ = net::MakeNonBlocking(descriptor_, problem);
    if (!nonBlocking_) note();
    if (!net::SetNoDelay(descriptor_, problem)) note();
    if (!net::SetKeepAlive(descriptor_, net::KeepAlive{}, problem)) note();
    // Each notice is taken once: reading again (read() finding nothing more)
    // asks for the next, so a reader that waits is not woken in a loop.
    writeNotifier_.setEnabled(false);
    connect(&readNotifier_, &QSocketNotifier::activated, this, [this] {
        readNotifier_.setEnabled(false);
        emit readyRead();
    });
    connect(&writeNotifier_, &QSocketNotifier::activated, this, [this] {
        flush();
        emit bytesWritten();
    });
}

TcpStream::~TcpStream() { abort(); }

qint64 TcpStream::read(char* data, qint64 size) {
    if (!open_ || inputEnded() || closing_) return 0;
    const net::Transfer got = net::Receive(descriptor_, data, size);
    switch (got.outcome) {
        case net::Transfer::Outcome::Moved:
            return got.bytes;
        case net::Transfer::Outcome::WouldBlock:
            readNotifier_.setEnabled(true);
            return 0;
        default:
            inputEnded_ = true;
            if (end_.isEmpty()) end_ = Words(got);
            return 0;
    }
}

void TcpStream::write(std::string_view bytes) {
    if (!open_ || outputLost_ || bytes.empty()) return;
    const bool waiting = bytesToWrite() > 0;
    output_.append(bytes);
    // Queued behind what waits, which the notifier sends on.
    if (!waiting) flush();
}

void TcpStream::flush() {
    while (open_ && bytesToWrite() > 0) {
        const net::Transfer sent =
            net::Send(descriptor_, output_.data() + outputStart_, bytesToWrite());
        if (sent.outcome == net::Transfer::Outcome::Moved) {
            outputStart_ += static_cast<std::size_t>(sent.bytes);
            continue;
        }
        if (sent.outcome == net::Transfer::Outcome::WouldBlock) {
            output_.erase(0, outputStart_);
            outputStart_ = 0;
            writeNotifier_.setEnabled(true);
            return;
        }
        // The client has gone: what it was to be told has no one to read it.
        // A client that closes while answers come is reset by its system,
        // so a reset seen here first is the reason the connection ended.
        outputLost_ = true;
        if (end_.isEmpty()) {
            end_ = Words(sent);
        } else {
            droppedAfterEnd_ = true;
        }
        break;
    }
    output_.clear();
    outputStart_ = 0;
    writeNotifier_.setEnabled(false);
    if (closing_) finishClose();
}

void TcpStream::closeWhenWritten() {
    if (!open_ || closing_) return;
    closing_ = true;
    readNotifier_.setEnabled(false);
    if (bytesToWrite() == 0) finishClose();
}

void TcpStream::finishClose() {
    if (!open_) return;
    readNotifier_.setEnabled(false);
    writeNotifier_.setEnabled(false);
    // The end of the answers, then the descriptor; the client has sent all
    // it will, so nothing unread is left to turn the close into a reset.
    net::ShutdownSending(descriptor_);
    net::Close(descriptor_);
    open_ = false;
    emit closed();
}

void TcpStream::abort() {
    if (!open_) return;
    readNotifier_.setEnabled(false);
    writeNotifier_.setEnabled(false);
    net::Close(descriptor_);
    open_ = false;
}

QString TcpStream::endReason() const {
    if (end_.isEmpty()) return QStringLiteral("closed by the server");
    return droppedAfterEnd_ ? end_ + QStringLiteral("; answers not delivered") : end_;
}

void TcpListener::incomingConnection(qintptr descriptor) {
    if (onConnection) {
        onConnection(static_cast<net::Descriptor>(descriptor));
    } else {
        net::Close(static_cast<net::Descriptor>(descriptor));
    }
}

}  // namespace server
