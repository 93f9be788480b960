#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "core/instrument_lock.h"
#include "lineio/line_control.h"
#include "server/client_transport.h"
#include "server/scpi/scpi_message.h"
#include "server/scpi/status_registers.h"

// One client, whatever transport carries it: its messages carried out a
// command at a time, in order, with its own status registers. A command that
// loads the chip, or waits for a sweep, holds the rest back until it is
// done; meanwhile no message is taken from the transport, so its own flow
// control holds what the client sends. No message is taken either while the
// transport's output is full, so a client that never reads cannot make the
// server grow.
//
// The end of the client's input ends its input, not the work: every whole
// message it sent is carried out, in order, and its answers are sent while
// it can take them; then the transport ends the connection.

namespace server {

class ScpiServer;

class ScpiClient : public QObject {
    Q_OBJECT

public:
    // Takes the transport over.
    ScpiClient(std::unique_ptr<ClientTransport> transport, ScpiServer& server);
    ~ScpiClient() override;

    // As the transport names the client, for the log.
    const QString& peer() const { return peer_; }
    // Why the connection ended, once finished() is sent.
    QString endReason() const { return transport_->endReason(); }
    StatusRegisters& status() { return status_; }
    // Whom the instrument's lock knows the client as.
    core::InstrumentLock::HolderId lockId() const { return lockId_; }

    // The load this client waits for is done.
    void loadDone(const lineio::LineResult& result);
    // No sweep runs any more: a waiting *OPC? or *WAI goes on, an *OPC
    // given during the sweep sets its bit.
    void operationsDone();
    // Closes the connection at once, as the server stops.
    void drop();

    // A device clear, as VXI-11's device_clear asks (IEEE 488.2's device
    // clear with *CLS): the rest of the message under way and the answers
    // not yet sent are dropped, the error queue and the event register
    // emptied, and a wait for a sweep (*OPC?, *WAI) is given up. A load
    // under way still finishes whole: a word is never cut. The transport
    // empties its own queues.
    void deviceClear();
    // The status byte as *STB? answers it, with no queue touched.
    int statusByte() const { return status_.statusByte(); }

    // Takes what the transport holds; the transport's `wake` calls it.
    void pump();

signals:
    // Its commands are done and its connection ended; the server lets the
    // object go.
    void finished(server::ScpiClient* client);

private:
    bool takeMessage();
    void endMessage();

    enum class Wait { Nothing, Load, Operations };

    std::unique_ptr<ClientTransport> transport_;
    ScpiServer& server_;
    QString peer_;
    core::InstrumentLock::HolderId lockId_;
    StatusRegisters status_;
    MessageUnits units_;
    bool inMessage_ = false;
    std::vector<std::string> answers_;
    Wait wait_ = Wait::Nothing;
    std::string answerAfterWait_;
    bool pumping_ = false;
    bool ending_ = false;  // the input has ended; the answers go out, then the close
    bool gone_ = false;
};

}  // namespace server
