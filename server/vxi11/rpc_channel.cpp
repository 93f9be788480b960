#include "server/vxi11/rpc_channel.h"

#include <QMetaObject>

namespace server::vxi11 {

namespace {

constexpr qint64 kReadChunk = 16 * 1024;

}  // namespace

RpcChannel::RpcChannel(TcpStream* stream, QObject* parent) : QObject(parent), stream_(stream) {
    stream_->setParent(this);
    connect(stream_, &TcpStream::readyRead, this, &RpcChannel::pump);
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
    // The next call, on the event loop's next turn, so that a reply given
    // from within onCall does not recurse.
    QMetaObject::invokeMethod(this, &RpcChannel::pump, Qt::QueuedConnection);
}

void RpcChannel::drop() {
    ended_ = true;
    stream_->abort();
}

void RpcChannel::pump() {
    if (pumping_ || waiting_ || ended_) return;
    pumping_ = true;
    while (!waiting_ && !ended_) {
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
        if (reader_.overflowed()) {
            problem_ = QStringLiteral("it sent a record longer than %1 bytes").arg(RECORD_LIMIT);
            stream_->closeWhenWritten();
            break;
        }
        char chunk[kReadChunk];
        const qint64 got = stream_->read(chunk, kReadChunk);
        if (got <= 0) {
            if (stream_->inputEnded()) stream_->closeWhenWritten();
            break;
        }
        reader_.push(std::string_view(chunk, static_cast<std::size_t>(got)));
    }
    pumping_ = false;
}

}  // namespace server::vxi11
