/*
 * Adapts a TcpStream to ClientTransport. readyRead and bytesWritten both call the wake callback,
 * and closed calls the closed callback. takeMessage feeds 16 KiB reads into the framer until a
 * whole message appears or nothing more can be read. A framing error is handed to the caller with
 * its message rather than handled here.
 */
#include "server/rawsocket/raw_socket_client.h"

#include "server/rawsocket/tcp_stream.h"

namespace server {

namespace {

constexpr qint64 kReadChunk = 16 * 1024;

}  // namespace

RawSocketClient::RawSocketClient(TcpStream* stream) : stream_(stream) {
    stream_->setParent(this);
    const auto wakeClient = [this] {
        // A callback that is not set is skipped.
        if (wake) wake();
    };
    connect(stream_, &TcpStream::readyRead, this, wakeClient);
    connect(stream_, &TcpStream::bytesWritten, this, wakeClient);
    connect(stream_, &TcpStream::closed, this, [this] {
        if (closed) closed();
    });
}

RawSocketClient::~RawSocketClient() = default;

QString RawSocketClient::peer() const { return stream_->peer(); }

std::optional<InputMessage> RawSocketClient::takeMessage() {
    for (;;) {
        if (std::optional<MessageFramer::Framed> framed = framer_.next()) {
            // The framer's error travels with the message, so the caller decides what to record.
            return InputMessage{std::move(framed->message), std::move(framed->error)};
        }
        char chunk[kReadChunk];
        const qint64 got = stream_->read(chunk, kReadChunk);
        if (got <= 0) return std::nullopt;
        framer_.push(std::string_view(chunk, static_cast<std::size_t>(got)));
    }
}

bool RawSocketClient::inputEnded() const { return stream_->inputEnded(); }

void RawSocketClient::sendResponse(std::string response) {
    // Each response gets exactly one line feed.
    response += '\n';
    stream_->write(response);
}

bool RawSocketClient::outputFull() const { return stream_->bytesToWrite() > OUTPUT_LIMIT; }

void RawSocketClient::finish() {
    // A message is whole only with its line feed: what came after the last
    // one may have been cut anywhere, so none of it is carried out.
    if (const std::size_t partial = framer_.held(); partial > 0) {
        discarded_ =
            QStringLiteral("; the %1 bytes after its last line feed were discarded").arg(partial);
    }
    stream_->closeWhenWritten();
}

void RawSocketClient::drop() { stream_->abort(); }

// discarded_ is empty unless finish found bytes held after the last line feed.
QString RawSocketClient::endReason() const { return stream_->endReason() + discarded_; }

}  // namespace server
