/*
 * Reads a client's bytes and frames them into program messages, then runs each message's units one
 * at a time through ExecuteUnit. The answers to one message go back joined by ";" and ended by a
 * line feed. pump is the one loop, restarted by readyRead, bytesWritten, loadDone and
 * operationsDone. It pauses while wait_ names an outstanding load or sweep, or while more than
 * OUTPUT_LIMIT bytes wait to be sent. gone_ ends all work, and the guards on it let finished be
 * emitted at most once.
 */
#include "server/client_connection.h"

#include <QTcpSocket>

#include "server/instrument.h"
#include "server/scpi_server.h"

namespace server {

namespace {

constexpr qint64 kReadChunk = 16 * 1024;

}  // namespace

ClientConnection::ClientConnection(QTcpSocket* socket, ScpiServer& server)
    : socket_(socket), server_(server) {
    // The socket becomes this object's child, so Qt deletes it with the connection; that is why
    // the destructor can be defaulted.
    socket_->setParent(this);
    // Qt stops reading from the system once this much waits unread, so the
    // client's own sending is held up rather than the server's memory.
    socket_->setReadBufferSize(MessageFramer::MESSAGE_LIMIT);
    // An answer goes out as soon as it is written, not after the next one.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    peer_ =
        socket_->peerAddress().toString() + QLatin1Char(':') + QString::number(socket_->peerPort());
    // An IPv6 address is bracketed so that the colon before the port stays distinct, as in
    // "[::1]:40312".
    if (socket_->peerAddress().protocol() == QAbstractSocket::IPv6Protocol) {
        peer_ = QLatin1Char('[') + socket_->peerAddress().toString() + QStringLiteral("]:") +
                QString::number(socket_->peerPort());
    }
    connect(socket_, &QTcpSocket::readyRead, this, &ClientConnection::pump);
    connect(socket_, &QTcpSocket::bytesWritten, this, &ClientConnection::pump);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        if (gone_) return;
        gone_ = true;
        emit finished(this);
    });
    // An error that leaves the socket connected does not end the client, and the gone_ check keeps
    // an error and a disconnect from both emitting finished.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (gone_ || socket_->state() == QAbstractSocket::ConnectedState) return;
        gone_ = true;
        emit finished(this);
    });
}

ClientConnection::~ClientConnection() = default;

void ClientConnection::drop() {
    // gone_ is set before abort, so any disconnected that abort raises emits no finished.
    gone_ = true;
    socket_->abort();
}

void ClientConnection::loadDone(const lineio::LineResult& result) {
    // A loadDone that this client is not waiting for is ignored; a failed load is recorded as
    // HARDWARE_ERROR, and the units after it still run.
    if (wait_ != Wait::Load) return;
    if (!result) status_.report({HARDWARE_ERROR, result.reason()});
    wait_ = Wait::Nothing;
    pump();
}

void ClientConnection::operationsDone() {
    // The *OPC bit is set when a sweep ends even if this client is not waiting; only a waiting
    // client gets its held answer.
    if (status_.operationCompletePending) {
        status_.operationCompletePending = false;
        status_.setOperationComplete();
    }
    if (wait_ != Wait::Operations) return;
    if (!answerAfterWait_.empty()) answers_.push_back(std::exchange(answerAfterWait_, {}));
    wait_ = Wait::Nothing;
    pump();
}

void ClientConnection::pump() {
    // Each command runs to its end before the next; a signal that comes
    // while one runs finds the loop below still going.
    if (pumping_ || gone_) return;
    pumping_ = true;
    while (wait_ == Wait::Nothing && !gone_) {
        if (const std::optional<ProgramUnit> unit = units_.next()) {
            std::string answer;
            const Action action =
                ExecuteUnit(*unit, status_, server_.settings(), server_.chipView(), answer);
            if (!answer.empty()) answers_.push_back(std::move(answer));
            switch (action.kind) {
                case Action::Kind::None:
                    break;
                case Action::Kind::Load:
                    wait_ = Wait::Load;
                    server_.load(this, action.sliderValue);
                    break;
                case Action::Kind::WaitForOperations:
                    if (server_.sweeping()) {
                        wait_ = Wait::Operations;
                        answerAfterWait_ = action.answerAfterWait;
                    } else if (!action.answerAfterWait.empty()) {
                        answers_.push_back(action.answerAfterWait);
                    }
                    break;
                case Action::Kind::StartSweep:
                    server_.startSweep(this, action.sweep);
                    break;
                case Action::Kind::AbortSweep:
                    server_.abortSweep();
                    break;
                case Action::Kind::SetReference:
                    server_.setReference(action.referenceKhz);
                    break;
            }
            continue;
        }
        // Once the units run out, the message's response is written before the next message is
        // taken, so responses keep the order of the messages.
        if (inMessage_) endMessage();
        if (socket_->bytesToWrite() > OUTPUT_LIMIT) break;  // bytesWritten resumes
        if (!takeMessage()) break;
    }
    pumping_ = false;
}

bool ClientConnection::takeMessage() {
    for (;;) {
        if (std::optional<MessageFramer::Framed> framed = framer_.next()) {
            // A refused message is reported to the status registers and sends no response; framing
            // goes on with the next message.
            if (framed->error) {
                status_.report(framed->error);
                continue;
            }
            units_ = ParseMessage(std::move(framed->message));
            inMessage_ = true;
            return true;
        }
        char chunk[kReadChunk];
        const qint64 got = socket_->read(chunk, kReadChunk);
        // With nothing more to read, pump stops until readyRead calls it again.
        if (got <= 0) return false;
        framer_.push(std::string_view(chunk, static_cast<std::size_t>(got)));
    }
}

void ClientConnection::endMessage() {
    inMessage_ = false;
    units_ = {};
    if (answers_.empty()) return;
    std::string response;
    // The answers "1" and "2.5" go out as "1;2.5\n"; a message with no answers sends nothing at
    // all.
    for (const std::string& answer : answers_) response += (response.empty() ? "" : ";") + answer;
    response += '\n';
    answers_.clear();
    socket_->write(response.data(), static_cast<qint64>(response.size()));
}

}  // namespace server
