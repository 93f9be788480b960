#include "server/vxi11/rpc_channel.h"

#include <QMetaObject>

namespace server::vxi11 {

namespace {

constexpr qint64 kReadChunk = 16 * 1024;
// Replies not yet sent above this stop the taking of calls until the client
// reads, so that one that sends calls and never reads its replies cannot
// make the server grow: its calls wait in the system's buffers instead.
constexpr qint64 kOutputLimit = 64 * 1024;

}  // namespace

RpcChannel::RpcChannel(TcpStream* stream, QObject* parent) : QObject(parent), stream_(stream) {
    stream_->setParent(this);
    connect(stream_, &TcpStream::readyRead, this, &RpcChannel::pump);
    connect(stream_, &TcpStream::bytesWritten, this, &RpcChannel::pump);
    connect(stream_, &TcpStream::closed, this, [this] {
        if (ended_) return;
        ended_ = true;
        emit finished(this);
    });
    QMetaObject::invokeMethod(this, &RpcChannel::pump, Qt::QueuedConnection);
}

QString RpcChannel::endReason() const {
    return problem_.isEmpty() ? stream_->endReason() : problem_;
}

void RpcChannel::reply(const std::string& record) {
    if (!waiting_ || ended_) return;
    waiting_ = false;
    stream_->write(FrameRecord(record));
    // Given from within onCall, the loop in pump() takes the next call. Given
    // later, the next call is taken on the event loop's next turn, so that
    // the reply does not recurse; and only then, since a turn asked for each
    // call of a long run would pile up with the run.
    if (!pumping_) QMetaObject::invokeMethod(this, &RpcChannel::pump, Qt::QueuedConnection);
}

void RpcChannel::drop() {
    ended_ = true;
    stream_->abort();
}

void RpcChannel::pump() {
    if (pumping_ || ended_) return;
    pumping_ = true;
    while (!ended_) {
        if (stream_->bytesToWrite() > kOutputLimit) {
            // Not a byte more until the client reads: bytesWritten resumes.
            // A client that has gone fails the send, which empties the queue.
            break;
        }
        if (!waiting_) {
            if (std::optional<std::string> record = reader_.next()) {
                std::optional<Call> call = ReadCall(std::move(*record));
                if (!call) {
                    problem_ = QStringLiteral("it sent a record that is no RPC call");
                    stream_->closeWhenWritten();
                    break;
                }
                waiting_ = true;
                if (onCall) onCall(*this, *call);
                continue;
            }
        }
        if (reader_.overflowed()) {
            problem_ = QStringLiteral("it sent a record longer than %1 bytes").arg(RECORD_LIMIT);
            stream_->closeWhenWritten();
            break;
        }
        // While a call waits, what comes next is still read, up to one
        // record, so that a client that closes or vanishes (keep-alive) is
        // seen at once rather than when the call's time runs out.
        if (waiting_ && reader_.held() > RECORD_LIMIT) break;
        char chunk[kReadChunk];
        const qint64 got = stream_->read(chunk, kReadChunk);
        if (got <= 0) {
            if (stream_->inputEnded()) endInput();
            break;
        }
        reader_.push(std::string_view(chunk, static_cast<std::size_t>(got)));
    }
    pumping_ = false;
}

void RpcChannel::endInput() {
    if (!waiting_) {
        stream_->closeWhenWritten();
        return;
    }
    // A VXI-11 client sends nothing more only when it is gone: the call
    // that waits has no one to answer, and its link ends now.
    ended_ = true;
    problem_ = stream_->endReason() + QStringLiteral(" while a call waited");
    stream_->abort();
    emit finished(this);
}

}  // namespace server::vxi11
