/*
 * Serves one SCPI client over a TcpStream. Bytes read in 16 KiB chunks go to the MessageFramer;
 * each framed message is parsed into units, which pump runs one by one through ExecuteUnit. A
 * message's answers are joined with ';' and sent with a line feed once its units run out. Actions
 * that need the hub go to ScpiServer. A load, or a wait while a sweep runs, sets wait_ and halts
 * the loop until loadDone or operationsDone resumes it. Both readyRead and bytesWritten re-enter
 * pump, and closed emits finished once.
 */
#include "server/rawsocket/client_connection.h"

#include "server/rawsocket/tcp_stream.h"
#include "server/scpi/instrument.h"
#include "server/scpi_server.h"

namespace server {

namespace {

constexpr qint64 kReadChunk = 16 * 1024;
// Commands carried out for one client before the others get their turn: a
// client that sends tens of thousands of units back to back would otherwise
// hold every other client's answer until its last one is done.
constexpr int kUnitsPerTurn = 1024;

}  // namespace

ClientConnection::ClientConnection(TcpStream* stream, ScpiServer& server)
    : stream_(stream), server_(server) {
    // Parented to the connection, so the stream is deleted with it.
    stream_->setParent(this);
    connect(stream_, &TcpStream::readyRead, this, &ClientConnection::pump);
    connect(stream_, &TcpStream::bytesWritten, this, &ClientConnection::pump);
    connect(stream_, &TcpStream::closed, this, [this] {
        // gone_ keeps finished from being emitted twice, or after drop().
        if (gone_) return;
        gone_ = true;
        // The stream's reason comes first, followed by any discarded-bytes note that endInput
        // stored.
        endReason_ = stream_->endReason() + endReason_;
        emit finished(this);
    });
}

ClientConnection::~ClientConnection() = default;

const QString& ClientConnection::peer() const { return stream_->peer(); }

void ClientConnection::drop() {
    // Set before the abort, so if closed fires from it the handler returns without emitting
    // finished.
    gone_ = true;
    stream_->abort();
}

void ClientConnection::loadDone(const lineio::LineResult& result) {
    // A result that comes when this client is not waiting for a load is ignored.
    if (wait_ != Wait::Load) return;
    // A failed load is recorded in the status registers as HARDWARE_ERROR; the units after it
    // still run.
    if (!result) status_.report({HARDWARE_ERROR, result.reason()});
    wait_ = Wait::Nothing;
    pump();
}

void ClientConnection::operationsDone() {
    // The *OPC bit is set whenever sweeps end, even if this client is not waiting.
    if (status_.operationCompletePending) {
        status_.operationCompletePending = false;
        status_.setOperationComplete();
    }
    if (wait_ != Wait::Operations) return;
    // The *OPC? answer held back during the sweep joins the current message's answers.
    if (!answerAfterWait_.empty()) answers_.push_back(std::exchange(answerAfterWait_, {}));
    wait_ = Wait::Nothing;
    pump();
}

void ClientConnection::pump() {
    // Each command runs to its end before the next; a signal that comes
    // while one runs finds the loop below still going.
    if (pumping_ || gone_) return;
    pumping_ = true;
    int turn = 0;
    while (wait_ == Wait::Nothing && !gone_) {
        // After 1024 units, another pump is queued and the loop yields. pumping_ is cleared below,
        // so the queued call can run.
        if (++turn > kUnitsPerTurn) {
            QMetaObject::invokeMethod(this, &ClientConnection::pump, Qt::QueuedConnection);
            break;
        }
        if (const std::optional<ProgramUnit> unit = units_.next()) {
            std::string answer;
            const Action action =
                ExecuteUnit(*unit, status_, server_.settings(), server_.chipView(), answer);
            if (!answer.empty()) answers_.push_back(std::move(answer));
            switch (action.kind) {
                case Action::Kind::None:
                    break;
                case Action::Kind::Load:
                    // wait_ is set before load is called, so a loadDone made during that call is
                    // not ignored.
                    wait_ = Wait::Load;
                    server_.load(this, action.sliderValue);
                    break;
                case Action::Kind::WaitForOperations:
                    // With no sweep running, the held answer (for example, *OPC?'s) is given at
                    // once.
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
                    // True means a load was started for this client, so the loop waits for it as
                    // with Load.
                    if (server_.setReference(this, action.referenceKhz)) wait_ = Wait::Load;
                    break;
                case Action::Kind::SavePreset:
                    server_.savePreset(this, action.preset, action.sliderValue);
                    break;
                case Action::Kind::RecallPreset:
                    if (server_.recallPreset(this, action.preset)) wait_ = Wait::Load;
                    break;
            }
            continue;
        }
        // The units have run out: the message's answers go out now.
        if (inMessage_) endMessage();
        // Reading stops while more than 64 KiB of answers are unsent, or once the input has ended.
        if (ending_ || stream_->bytesToWrite() > OUTPUT_LIMIT) break;  // bytesWritten resumes
        // No whole message is available; if the client's input has also ended, closing begins.
        if (!takeMessage()) {
            if (stream_->inputEnded()) endInput();
            break;
        }
    }
    pumping_ = false;
}

bool ClientConnection::takeMessage() {
    for (;;) {
        if (std::optional<MessageFramer::Framed> framed = framer_.next()) {
            if (framed->error) {
                // A framing error is recorded, and the next message is tried.
                status_.report(framed->error);
                continue;
            }
            units_ = ParseMessage(std::move(framed->message));
            inMessage_ = true;
            return true;
        }
        char chunk[kReadChunk];
        const qint64 got = stream_->read(chunk, kReadChunk);
        // A result of zero or less means nothing can be read now, or the input has ended.
        if (got <= 0) return false;
        framer_.push(std::string_view(chunk, static_cast<std::size_t>(got)));
    }
}

void ClientConnection::endMessage() {
    inMessage_ = false;
    units_ = {};
    if (answers_.empty()) return;
    std::string response;
    // For example, the answers "1" and "2" give "1;2\n". A message with no answers sends nothing.
    for (const std::string& answer : answers_) response += (response.empty() ? "" : ";") + answer;
    response += '\n';
    answers_.clear();
    stream_->write(response);
}

void ClientConnection::endInput() {
    ending_ = true;
    // A message is whole only with its line feed: what came after the last
    // one may have been cut anywhere, so none of it is carried out.
    if (const std::size_t partial = framer_.held(); partial > 0) {
        endReason_ =
            QStringLiteral("; the %1 bytes after its last line feed were discarded").arg(partial);
    }
    // Answers already written still go out before the server closes its side.
    stream_->closeWhenWritten();
}

}  // namespace server
