#include "server/http/web_server.h"

#include <QHostInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "core/accuracy_text.h"
#include "core/update_cycle.h"
#include "lineio/port_name.h"
#include "server/http/lxi_documents.h"
#include "server/scpi_server.h"

namespace server::http {

namespace {

using Status = QHttpServerResponder::StatusCode;

PageFacts Facts(ScpiServer& hub, const std::string& host, int rawPort, bool vxi11) {
    // No client's lock id: the page sees the chip as anyone does.
    const ChipView chip = hub.chipView(0);
    PageFacts facts;
    facts.identity = InstrumentIdentity(chip.portName, chip.version);
    facts.resources = VisaResources(host, vxi11, rawPort);
    facts.portName = lineio::PortDisplayName(chip.portName);
    facts.referenceText = core::ReferenceText(chip.referenceKhz);
    if (chip.requested) {
        const core::CyclePlan plan = core::PlanCycle(*chip.requested, chip.referenceKhz);
        facts.requestedKhz = *chip.requested * 10;
        facts.clk1OutText = core::Clk1OutText(plan);
        facts.errorText = core::Clk1ErrorText(plan);
        facts.sent = chip.sent;
        facts.beyondRating = plan.beyondRating;
    }
    return facts;
}

void Respond(QHttpServerResponder& responder, bool head, Status status, const QByteArray& type,
             const QByteArray& body) {
    responder.writeStatusLine(status);
    responder.writeHeader("Content-Type", type);
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    if (status == Status::MethodNotAllowed) responder.writeHeader("Allow", "GET, HEAD");
    // HEAD gets the length the body would have, and no body.
    responder.writeBody(head ? QByteArray() : body);
}

// Qt's HTTP server keeps a connection for as long as its client does, and
// takes any number: a browser's idle keep-alive, or a client that opens
// connections and sends nothing, would hold them for ever. Here each
// request has DEADLINE_MS from the end of the last answer (or the
// connection's start), which bytes coming in do not put off, so a client
// that drips a byte now and then is closed too. Qt's parser reads a whole
// body before any handler runs, and answers pile up for a client that
// sends requests and never reads: so more than MAX_REQUEST bytes before an
// answer, or more than MAX_UNSENT bytes waiting to go out, close the
// connection. Closing aborts: a graceful close would wait for what the
// client never reads. Past MAX_OPEN a new connection is closed at once.
class Listener : public QTcpServer {
public:
    static constexpr int DEADLINE_MS = 10000;
    static constexpr int MAX_OPEN = 32;
    static constexpr qint64 MAX_REQUEST = 16 * 1024;
    static constexpr qint64 MAX_UNSENT = 64 * 1024;

    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor) || open_ >= MAX_OPEN) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        ++open_;
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
        auto received = std::make_shared<qint64>(0);
        // Made before Qt's own, so this sees the bytes before its parser
        // takes them (it reads all there is each time).
        connect(socket, &QTcpSocket::readyRead, socket, [socket, received] {
            *received += socket->bytesAvailable();
            if (*received > MAX_REQUEST || socket->bytesToWrite() > MAX_UNSENT) socket->abort();
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket, deadline, received] {
            if (socket->bytesToWrite() != 0) return;
            // Answered in full: the next request has its own bounds.
            *received = 0;
            deadline->start(DEADLINE_MS);
        });
        deadline->start(DEADLINE_MS);
        addPendingConnection(socket);
    }

private:
    int open_ = 0;
};

}  // namespace

WebServer::WebServer(ScpiServer& hub, int rawPort, bool vxi11)
    : hub_(hub), rawPort_(rawPort), vxi11_(vxi11) {
    // Every request comes here: no route is set, so the methods and paths
    // are told apart in one place.
    http_.setMissingHandler(
        [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            using Method = QHttpServerRequest::Method;
            const bool head = request.method() == Method::Head;
            const QByteArray text = "text/plain; charset=utf-8";
            if (request.method() != Method::Get && !head) {
                Respond(responder, head, Status::MethodNotAllowed, text,
                        "Only GET and HEAD are answered here.\n");
                return;
            }
            const QString path = request.url().path();
            const std::string host = hostFor(request);
            if (path == QLatin1String("/lxi/identification")) {
                const std::string url = "http://" + host +
                                        (port_ == 80 ? "" : ":" + std::to_string(port_)) +
                                        "/lxi/identification";
                const std::string xml = LxiIdentification(Facts(hub_, host, rawPort_, vxi11_), url);
                Respond(responder, head, Status::Ok, "text/xml; charset=utf-8",
                        QByteArray::fromStdString(xml));
            } else if (path == QLatin1String("/") || path == QLatin1String("/index.html")) {
                const std::string html = WelcomePage(Facts(hub_, host, rawPort_, vxi11_));
                Respond(responder, head, Status::Ok, "text/html; charset=utf-8",
                        QByteArray::fromStdString(html));
            } else {
                Respond(responder, head, Status::NotFound, text, "No such page.\n");
            }
        });
}

bool WebServer::listen(const QHostAddress& address, quint16 port, QString& error) {
    auto* tcp = new Listener(&http_);
    if (!tcp->listen(address, port)) {
        error = tcp->errorString();
        delete tcp;
        return false;
    }
    address_ = address;
    port_ = tcp->serverPort();
    http_.bind(tcp);
    return true;
}

// The host the client asked for is one it reaches this machine by, so the
// resource strings name it; without one, the address listened on, or the
// machine's name when that is every address.
std::string WebServer::hostFor(const QHttpServerRequest& request) const {
    QString host = QString::fromLatin1(request.value("Host")).trimmed();
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype end = host.indexOf(QLatin1Char(']'));
        if (end > 0) host.truncate(end + 1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        host.truncate(host.indexOf(QLatin1Char(':')));
    }
    // Only what a host name or address may hold goes into the pages.
    static const QString allowed = QStringLiteral("-.:[]_");
    const bool plain = std::all_of(host.cbegin(), host.cend(), [](QChar c) {
        return c.isLetterOrNumber() && c.unicode() < 0x80 ? true : allowed.contains(c);
    });
    if (!host.isEmpty() && plain) return host.toStdString();
    if (address_ != QHostAddress::Any && address_ != QHostAddress::AnyIPv6 &&
        address_ != QHostAddress::AnyIPv4) {
        return address_.protocol() == QAbstractSocket::IPv6Protocol
                   ? "[" + address_.toString().toStdString() + "]"
                   : address_.toString().toStdString();
    }
    return QHostInfo::localHostName().toStdString();
}

}  // namespace server::http
