/*
 * Runs one client's commands. pump takes a message from the transport, parses it into units, and
 * executes each unit against the server's settings and a chip view made for this client's lock id,
 * collecting the answers. An action that loads the chip or waits for a sweep stops the loop until
 * loadDone or operationsDone resumes it. When a message's units run out, its answers go out joined
 * into one response. Once the input has ended and nothing is left, the transport is finished.
 */
#include "server/scpi_client.h"

#include <utility>

#include "server/scpi/instrument.h"
#include "server/scpi_server.h"

namespace server {

namespace {

// Commands carried out for one client before the others get their turn: a
// client that sends tens of thousands of units back to back would otherwise
// hold every other client's answer until its last one is done.
constexpr int kUnitsPerTurn = 1024;

}  // namespace

ScpiClient::ScpiClient(std::unique_ptr<ClientTransport> transport, ScpiServer& server)
    : transport_(std::move(transport)),
      server_(server),
      peer_(transport_->peer()),
      lockId_(server.lock().newHolderId()) {
    // Both callbacks capture this, which is why the destructor clears them. closed sends finished
    // at most once, and not after drop.
    transport_->wake = [this] { pump(); };
    transport_->closed = [this] {
        if (gone_) return;
        gone_ = true;
        emit finished(this);
    };
}

ScpiClient::~ScpiClient() {
    // The transport may be torn down with callbacks still set.
    transport_->wake = nullptr;
    transport_->closed = nullptr;
}

void ScpiClient::drop() {
    gone_ = true;
    transport_->drop();
}

void ScpiClient::loadDone(const lineio::LineResult& result) {
    // A result that arrives while no load is awaited is ignored.
    if (wait_ != Wait::Load) return;
    // A failed load is queued as a hardware error, and the client still goes on with its next
    // command.
    if (!result) status_.report({HARDWARE_ERROR, result.reason()});
    wait_ = Wait::Nothing;
    pump();
}

void ScpiClient::operationsDone() {
    // The *OPC bit is set whatever this client waits for, because this runs each time a sweep
    // ends.
    if (status_.operationCompletePending) {
        status_.operationCompletePending = false;
        status_.setOperationComplete();
    }
    if (wait_ != Wait::Operations) return;
    // The *OPC? answer held back during the sweep joins the current message's answers now.
    if (!answerAfterWait_.empty()) answers_.push_back(std::exchange(answerAfterWait_, {}));
    wait_ = Wait::Nothing;
    pump();
}

void ScpiClient::deviceClear() {
    units_ = {};
    inMessage_ = false;
    answers_.clear();
    answerAfterWait_.clear();
    status_.clear();
    status_.operationCompletePending = false;
    // A wait for a load is kept, because its loadDone must still come to resume the loop. Pumping
    // restarts from the event loop rather than at once.
    if (wait_ == Wait::Operations) wait_ = Wait::Nothing;
    QMetaObject::invokeMethod(this, &ScpiClient::pump, Qt::QueuedConnection);
}

void ScpiClient::pump() {
    // Each command runs to its end before the next; a signal that comes
    // while one runs finds the loop below still going.
    if (pumping_ || gone_) return;
    pumping_ = true;
    int turn = 0;
    while (wait_ == Wait::Nothing && !gone_) {
        // After kUnitsPerTurn units, the loop posts itself back to the event loop and returns, so
        // other clients' events run between turns.
        if (++turn > kUnitsPerTurn) {
            QMetaObject::invokeMethod(this, &ScpiClient::pump, Qt::QueuedConnection);
            break;
        }
        // The current message's units come first. Only when they run out is the message ended and
        // the next one taken.
        if (const std::optional<ProgramUnit> unit = units_.next()) {
            std::string answer;
            const Action action =
                ExecuteUnit(*unit, status_, server_.settings(), server_.chipView(lockId_), answer);
            if (!answer.empty()) answers_.push_back(std::move(answer));
            switch (action.kind) {
                case Action::Kind::None:
                    break;
                case Action::Kind::Load:
                    wait_ = Wait::Load;
                    server_.load(this, action.sliderValue);
                    break;
                case Action::Kind::WaitForOperations:
                    // With no sweep running, *OPC? answers at once. Otherwise its answer waits in
                    // answerAfterWait_ until operationsDone.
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
                    // Only a reference change that needs a reload makes the client wait.
                    if (server_.setReference(this, action.referenceKhz)) wait_ = Wait::Load;
                    break;
                case Action::Kind::LockRequest:
                    answers_.push_back(server_.requestLock(this) ? "1" : "0");
                    break;
                case Action::Kind::LockRelease:
                    server_.releaseLock(this);
                    break;
            }
            continue;
        }
        if (inMessage_) endMessage();
        // The message is ended first, so its answers are sent even when no new message may be
        // read.
        if (ending_ || transport_->outputFull()) break;  // the transport wakes it when drained
        if (!takeMessage()) {
            // No message is left and the input is over, so the transport is told to finish once
            // its answers are out.
            if (transport_->inputEnded()) {
                ending_ = true;
                transport_->finish();
            }
            break;
        }
    }
    pumping_ = false;
}

bool ScpiClient::takeMessage() {
    while (std::optional<InputMessage> message = transport_->takeMessage()) {
        // A message the transport could not read is reported and skipped, and reading goes on with
        // the next one.
        if (message->error) {
            status_.report(message->error);
            continue;
        }
        units_ = ParseMessage(std::move(message->text));
        inMessage_ = true;
        return true;
    }
    return false;
}

void ScpiClient::endMessage() {
    inMessage_ = false;
    units_ = {};
    if (answers_.empty()) return;
    std::string response;
    // Answers from several queries in one message go out as one line, for example "1;0" for two
    // answers.
    for (const std::string& answer : answers_) response += (response.empty() ? "" : ";") + answer;
    answers_.clear();
    transport_->sendResponse(std::move(response));
}

}  // namespace server
