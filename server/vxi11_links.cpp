#include "server/vxi11_links.h"

#include <QMetaObject>
#include <QPointer>
#include <deque>
#include <utility>

#include "server/client_transport.h"
#include "server/scpi/message_framer.h"
#include "server/scpi_client.h"
#include "server/scpi_server.h"

namespace server {

namespace {

// Responses not yet read above this stop the taking of the link's
// messages, as unsent answers do on a raw socket.
constexpr std::size_t kOutputLimit = 64 * 1024;

// The link's side of its client: messages waiting to be taken, responses
// waiting to be read. It lives as long as the client, which may outlive
// the link while the commands it sent are carried out.
class LinkTransport : public ClientTransport {
public:
    explicit LinkTransport(QString peer) : peer_(std::move(peer)) {}

    QString peer() const override { return peer_; }

    std::optional<InputMessage> takeMessage() override {
        // Asked again: the message given last is carried out.
        given_ = false;
        if (input_.empty()) {
            if (notify) notify();
            return std::nullopt;
        }
        InputMessage message = std::move(input_.front());
        input_.pop_front();
        given_ = true;
        return message;
    }
    bool inputEnded() const override { return ended_ && input_.empty(); }
    void sendResponse(std::string response) override {
        // The link is gone: no one is left to read it.
        if (ended_) return;
        outputBytes_ += response.size();
        responses_.push_back(std::move(response));
        if (notify) notify();
    }
    // Never once the link is gone, so that a client that left answers
    // unread still carries out the rest and lets its lock and place go.
    bool outputFull() const override { return !ended_ && outputBytes_ > kOutputLimit; }
    void finish() override {
        if (closed) closed();
    }
    void drop() override {}
    QString endReason() const override { return endReason_; }

    bool idle() const { return input_.empty() && !given_; }
    std::optional<std::string> takeResponse() {
        if (responses_.empty()) return std::nullopt;
        std::string response = std::move(responses_.front());
        responses_.pop_front();
        outputBytes_ -= response.size();
        return response;
    }
    void clear() {
        input_.clear();
        responses_.clear();
        outputBytes_ = 0;
    }
    // The commands already sent are still carried out; only their answers
    // are dropped.
    void end(const QString& reason) {
        ended_ = true;
        endReason_ = reason;
        responses_.clear();
        outputBytes_ = 0;
        notify = nullptr;
    }

    std::deque<InputMessage> input_;
    std::function<void()> notify;

private:
    QString peer_;
    std::deque<std::string> responses_;
    std::size_t outputBytes_ = 0;
    bool given_ = false;
    bool ended_ = false;
    QString endReason_;
};

}  // namespace

// The link's handle on its client; it guards against a client that the hub
// has let go (as the server stops).
class HubLink : public vxi11::LinkClient {
public:
    HubLink(Vxi11Links& links, ScpiClient* client, LinkTransport* transport)
        : links_(links), client_(client), transport_(transport) {
        transport_->notify = [this] {
            if (changed) changed();
        };
    }
    ~HubLink() override {
        if (client_) transport_->notify = nullptr;
        links_.forget(this);
    }

    void submit(std::string messages) override {
        if (!client_) return;
        lockRefusalsBefore_ = client_->status().lockRefusals;
        // Framed as a raw socket's lines are, with the same limit and the
        // same refusal of bytes that are not text.
        if (messages.empty() || messages.back() != '\n') messages += '\n';
        framer_.push(messages);
        while (std::optional<MessageFramer::Framed> framed = framer_.next()) {
            transport_->input_.push_back({std::move(framed->message), framed->error});
        }
        wake();
    }
    void refuseTooLong() override {
        if (!client_) return;
        transport_->input_.push_back(
            {{}, ScpiError{TOO_MUCH_DATA, "a message may be 64 KiB at most"}});
        wake();
    }
    bool idle() const override { return !client_ || transport_->idle(); }
    std::optional<std::string> takeResponse() override {
        if (!client_) return std::nullopt;
        const bool wasFull = transport_->outputFull();
        std::optional<std::string> response = transport_->takeResponse();
        if (wasFull && !transport_->outputFull()) wake();
        return response;
    }
    int statusByte() const override { return client_ ? client_->statusByte() : 0; }
    void clear() override {
        if (!client_) return;
        transport_->clear();
        client_->deviceClear();
        wake();
    }
    bool refusedForLock() const override {
        return client_ && client_->status().lockRefusals != lockRefusalsBefore_;
    }
    // The instrument's one lock, which raw sockets take with SYST:LOCK.
    bool tryLock() override { return client_ && links_.hub().requestLock(client_); }
    bool unlock() override {
        if (!client_ || !links_.hub().lock().holder() || lockedByAnother()) return false;
        links_.hub().releaseLock(client_);
        return true;
    }
    bool lockedByAnother() const override {
        return client_ && links_.hub().lock().heldByOtherThan(client_->lockId());
    }
    // The lock ends once the client's commands are carried out, when the
    // hub lets it go.
    void close(const QString& reason) override {
        if (!client_) return;
        transport_->end(reason);
        wake();
    }

private:
    void wake() {
        // On the event loop's next turn, so that a client carrying out a
        // command never finds itself called again from within.
        QMetaObject::invokeMethod(
            client_.data(),
            [client = client_] {
                if (client) client->pump();
            },
            Qt::QueuedConnection);
    }

    Vxi11Links& links_;
    QPointer<ScpiClient> client_;
    LinkTransport* transport_;
    MessageFramer framer_;
    unsigned lockRefusalsBefore_ = 0;
};

Vxi11Links::Vxi11Links(ScpiServer& hub) : hub_(hub) {
    // A freed lock lets the links that wait for it try again.
    lockListener_ = hub_.lock().addListener([this](const auto& holder) {
        if (holder) return;
        const std::vector<HubLink*> links = links_;
        for (HubLink* link : links) {
            if (link->changed) link->changed();
        }
    });
}

Vxi11Links::~Vxi11Links() { hub_.lock().removeListener(lockListener_); }

std::unique_ptr<vxi11::LinkClient> Vxi11Links::openLink(const QString& peer, QString& refusal) {
    if (hub_.isShutDown()) {
        refusal = QStringLiteral("the server is stopping");
        return nullptr;
    }
    if (!hub_.hasRoom()) {
        refusal = QStringLiteral("%1 clients are connected already").arg(ScpiServer::MAX_CLIENTS);
        LogLine(QStringLiteral("refused a link for %1: %2").arg(peer, refusal));
        return nullptr;
    }
    auto transport = std::make_unique<LinkTransport>(peer);
    LinkTransport* raw = transport.get();
    ScpiClient* client = hub_.addClient(std::move(transport));
    auto link = std::make_unique<HubLink>(*this, client, raw);
    links_.push_back(link.get());
    return link;
}

void Vxi11Links::forget(HubLink* link) { std::erase(links_, link); }

}  // namespace server
