/*
 * Serves VXI-11 on two listening sockets: the core channel, whose port offer() registers with the
 * portmapper, and the abort channel, whose port every create_link reply gives. Each accepted
 * connection becomes an RpcChannel whose calls go to coreCall or abortCall. These check program
 * and version, decode the arguments through Arguments, and then either reply at once or hand a
 * DeviceLink a callback that replies later through Answer. Links are kept by id in links_ and
 * belong to the core channel that made them, so a channel's end destroys its links. shutDown
 * closes the listeners, takes the registration back and deletes every link and channel.
 */
#include "server/vxi11/vxi11_server.h"

#include <rpc/rpc.h>
#include <vxi11.h>

#include <QPointer>
#include <cstdio>

#include "server/log_line.h"
#include "server/vxi11/device_link.h"
#include "server/vxi11/portmapper.h"
#include "server/vxi11/rpc_channel.h"
#include "server/vxi11/rpc_message.h"

namespace server::vxi11 {

namespace {

// The procedures, by number: rpcgen's names for them are macros that would
// stand in for any word spelled the same.
enum Procedure : std::uint32_t {
    // Procedures with no entry here, such as 21 or 24, fall to the default case and are refused as
    // unavailable.
    NULL_PROCEDURE = 0,
    DEVICE_ABORT = 1,
    CREATE_LINK = 10,
    DEVICE_WRITE = 11,
    DEVICE_READ = 12,
    DEVICE_READSTB = 13,
    DEVICE_TRIGGER = 14,
    DEVICE_CLEAR = 15,
    DEVICE_REMOTE = 16,
    DEVICE_LOCAL = 17,
    DEVICE_LOCK = 18,
    DEVICE_UNLOCK = 19,
    DEVICE_ENABLE_SRQ = 20,
    DEVICE_DOCMD = 22,
    DESTROY_LINK = 23,
    CREATE_INTR_CHAN = 25,
    DESTROY_INTR_CHAN = 26,
};

// The one device this instrument has, as VISA names it in
// TCPIP0::host::inst0::INSTR; VXI-11 device names are not case-sensitive.
constexpr char kDeviceName[] = "inst0";
// A channel error that VXI-11 gives when an interrupt channel cannot be made.
constexpr int kChannelNotEstablished = 6;

// A call's arguments, decoded, and freed when they go.
template <typename T>
struct Arguments {
    // Decoding happens here; ok stays false on a mismatch, and the destructor frees whatever was
    // decoded either way, so each early return after this releases the XDR allocations.
    Arguments(const Call& call, int (*routine)(XDR*, T*)) : routine_(Routine(routine)) {
        ok = ReadArguments(call, routine_, &value);
    }
    ~Arguments() { FreeArguments(routine_, &value); }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    // Value-initialized, so it starts zeroed as ReadArguments requires.
    T value{};
    bool ok = false;

private:
    XdrRoutine routine_;
};

template <typename T>
std::string Reply(std::uint32_t xid, int (*routine)(XDR*, T*), const T& result,
                  std::size_t sizeHint = 0) {
    // The size hint gives Encode room for a read's data.
    return SuccessReply(xid, Routine(routine), &result, sizeHint);
}

std::string ErrorReply(std::uint32_t xid, int error) {
    // Device_Error has the error code as its one field.
    Device_Error result{error};
    return Reply(xid, xdr_Device_Error, result);
}

// The results of the null procedure: nothing.
int VoidRoutine(XDR*, void*) { return 1; }

// A deferred reply goes to a channel that may have gone by then.
class Answer {
public:
    // The xid is copied, since the Call is gone by the time a deferred reply is given.
    Answer(RpcChannel& channel, const Call& call) : channel_(&channel), xid_(call.xid) {}
    void operator()(const std::string& record) const {
        if (channel_) channel_->reply(record);
    }
    std::uint32_t xid() const { return xid_; }

private:
    // QPointer becomes null once the channel is deleted, so a reply that comes after channelEnded
    // is dropped.
    QPointer<RpcChannel> channel_;
    std::uint32_t xid_;
};

}  // namespace

Vxi11Server::Vxi11Server(LinkHost& host) : host_(host) {
    // The same accept path for both listeners; only the flag chooses coreCall or abortCall.
    core_.onConnection = [this](net::Descriptor descriptor) { accept(descriptor, true); };
    abort_.onConnection = [this](net::Descriptor descriptor) { accept(descriptor, false); };
}

// shutDown returns at once if it has run already.
Vxi11Server::~Vxi11Server() { shutDown(); }

bool Vxi11Server::offer(const QHostAddress& address, std::string& reason) {
    // Port 0 lets the system choose both ports. When core fails, abort is not tried, so the error
    // shown is core's; when core listens, abort is the one that failed. Both are closed, so offer
    // can be called again.
    if (!core_.listen(address, 0) || !abort_.listen(address, 0)) {
        reason = "its channels could not listen: " +
                 (core_.isListening() ? abort_ : core_).errorString().toStdString();
        core_.close();
        abort_.close();
        return false;
    }
    // Only once both listen, since the registration names the core port the system chose.
    if (!RegisterCoreProgram(address, core_.serverPort(), reason)) {
        core_.close();
        abort_.close();
        return false;
    }
    // Kept so that shutDown unregisters the same address and port.
    registered_ = true;
    address_ = address;
    return true;
}

void Vxi11Server::accept(net::Descriptor descriptor, bool core) {
    auto* stream = new TcpStream(descriptor);
    const QString kind = core ? QStringLiteral("core") : QStringLiteral("abort");
    // A connection that comes after shutDown is closed without being served.
    if (shutDown_) {
        delete stream;
        return;
    }
    // MAX_CHANNELS counts core and abort channels together; a stream that could not be made
    // non-blocking is also refused, with its setup problem in the log.
    if (static_cast<int>(channels_.size()) >= MAX_CHANNELS || !stream->nonBlocking()) {
        LogLine(QStringLiteral("refused a VXI-11 %1 channel from %2: %3")
                    .arg(kind, stream->peer(),
                         stream->nonBlocking()
                             ? QStringLiteral("%1 channels are open already").arg(MAX_CHANNELS)
                             : stream->setupProblem()));
        delete stream;
        return;
    }
    // Owned by the server as parent, and listed in channels_ for the count and for shutDown.
    auto* channel = new RpcChannel(stream, this);
    channels_.push_back(channel);
    if (core) {
        channel->onCall = [this](RpcChannel& from, const Call& call) { coreCall(from, call); };
    } else {
        channel->onCall = [this](RpcChannel& from, const Call& call) { abortCall(from, call); };
    }
    connect(channel, &RpcChannel::finished, this, &Vxi11Server::channelEnded);
}

void Vxi11Server::channelEnded(RpcChannel* channel) {
    // Erased first, so the channel no longer counts toward MAX_CHANNELS.
    std::erase(channels_, channel);
    std::vector<DeviceLink*> ending;
    // Links are collected first, since destroyLink erases from links_ and would break this loop.
    for (const auto& [id, link] : links_) {
        if (link->channel() == channel) ending.push_back(link);
    }
    for (DeviceLink* link : ending) {
        destroyLink(link, QStringLiteral("its VXI-11 channel ended: %1").arg(channel->endReason()));
    }
    // Deleted later, since finished is sent from within the channel's own code.
    channel->deleteLater();
}

DeviceLink* Vxi11Server::find(std::int32_t id) const {
    const auto found = links_.find(id);
    return found == links_.end() ? nullptr : found->second;
}

DeviceLink* Vxi11Server::find(std::int32_t id, const RpcChannel& channel) const {
    // Another connection that names a link (by guess, or as the lock
    // holder's) reaches none: it could write past that link's lock or end it.
    DeviceLink* link = find(id);
    return link && link->channel() == &channel ? link : nullptr;
}

void Vxi11Server::destroyLink(DeviceLink* link, const QString& reason) {
    // Erased first, so no later call finds it. deleteLater is needed because this can run inside
    // the link's own lock callback in createLink.
    links_.erase(link->id());
    link->close(reason);
    link->deleteLater();
}

void Vxi11Server::abortCall(RpcChannel& channel, const Call& call) {
    // The abort channel answers only the async program, and within it only the null procedure and
    // device_abort.
    if (call.program != DEVICE_ASYNC) {
        channel.reply(RefusalReply(call.xid, Refusal::ProgramUnavailable, 0));
        return;
    }
    if (call.version != DEVICE_ASYNC_VERSION) {
        channel.reply(RefusalReply(call.xid, Refusal::VersionMismatch, DEVICE_ASYNC_VERSION));
        return;
    }
    if (call.procedure == NULL_PROCEDURE) {
        channel.reply(SuccessReply(call.xid, Routine(VoidRoutine), nullptr, 0));
        return;
    }
    if (call.procedure != DEVICE_ABORT) {
        channel.reply(RefusalReply(call.xid, Refusal::ProcedureUnavailable, 0));
        return;
    }
    Arguments args(call, xdr_Device_Link);
    if (!args.ok) {
        channel.reply(RefusalReply(call.xid, Refusal::GarbageArguments, 0));
        return;
    }
    // No channel check: an abort comes on another connection, so it reaches a link by its id
    // alone.
    DeviceLink* link = find(static_cast<std::int32_t>(args.value));
    if (link) link->abort();
    channel.reply(ErrorReply(call.xid, link ? NO_ERROR : INVALID_LINK));
}

void Vxi11Server::createLink(RpcChannel& channel, const Call& call) {
    Arguments args(call, xdr_Create_LinkParms);
    if (!args.ok) {
        channel.reply(RefusalReply(call.xid, Refusal::GarbageArguments, 0));
        return;
    }
    // abortPort and maxRecvSize are set before the device check, so even an error reply carries
    // them.
    Create_LinkResp result{};
    result.abortPort = abort_.serverPort();
    result.maxRecvSize = DeviceLink::MESSAGE_LIMIT;
    // A null device name counts as empty and does not match; "INST0" matches, as case is ignored.
    if (QString::fromLatin1(args.value.device ? args.value.device : "")
            .compare(QLatin1String(kDeviceName), Qt::CaseInsensitive) != 0) {
        result.error = INVALID_ADDRESS;
        channel.reply(Reply(call.xid, xdr_Create_LinkResp, result));
        return;
    }
    // Taken before openLink so that the log name carries it; a refused open still uses up that id.
    const std::int32_t id = nextId_++;
    QString refusal;
    std::unique_ptr<LinkClient> client =
        host_.openLink(QStringLiteral("%1 (VXI-11 link %2)").arg(channel.peer()).arg(id), refusal);
    if (!client) {
        result.error = OUT_OF_RESOURCES;
        channel.reply(Reply(call.xid, xdr_Create_LinkResp, result));
        return;
    }
    // The creating channel is recorded so that find(id, channel) ties later core calls to it.
    auto* link = new DeviceLink(id, std::move(client), &channel);
    link->setParent(this);
    links_[id] = link;
    result.lid = id;
    if (!args.value.lockDevice) {
        channel.reply(Reply(call.xid, xdr_Create_LinkResp, result));
        return;
    }
    // A link asked for with the lock is made only with it.
    const Answer answer(channel, call);
    link->lock(FLAG_WAIT_LOCK, static_cast<std::uint32_t>(args.value.lock_timeout),
               [this, answer, result, link, id](int error) mutable {
                   if (error != NO_ERROR) {
                       // Unless it has gone with its channel already.
                       if (find(id) == link) {
                           destroyLink(link,
                                       QStringLiteral("it could not have the lock it asked for"));
                       }
                       result.error = error;
                       // A failed create_link reports lid 0.
                       result.lid = 0;
                   }
                   answer(Reply(answer.xid(), xdr_Create_LinkResp, result));
               });
}

void Vxi11Server::coreCall(RpcChannel& channel, const Call& call) {
    if (call.program != DEVICE_CORE) {
        channel.reply(RefusalReply(call.xid, Refusal::ProgramUnavailable, 0));
        return;
    }
    if (call.version != DEVICE_CORE_VERSION) {
        channel.reply(RefusalReply(call.xid, Refusal::VersionMismatch, DEVICE_CORE_VERSION));
        return;
    }
    // Made once, for the procedures whose reply comes later through a link's callback.
    const Answer answer(channel, call);
    switch (call.procedure) {
        case NULL_PROCEDURE:
            channel.reply(SuccessReply(call.xid, Routine(VoidRoutine), nullptr, 0));
            return;
        case CREATE_LINK:
            createLink(channel, call);
            return;
        case DEVICE_WRITE: {
            Arguments args(call, xdr_Device_WriteParms);
            // A failed decode breaks out to the GarbageArguments reply after the switch; args are
            // freed on leaving the block.
            if (!args.ok) break;
            DeviceLink* link = find(static_cast<std::int32_t>(args.value.lid), channel);
            if (!link) {
                Device_WriteResp result{INVALID_LINK, 0};
                channel.reply(Reply(call.xid, xdr_Device_WriteResp, result));
                return;
            }
            // Copied out, since args is freed when this case returns, before the link has finished
            // with the data.
            std::string data(args.value.data.data_val, args.value.data.data_len);
            link->write(std::move(data), static_cast<std::int32_t>(args.value.flags),
                        static_cast<std::uint32_t>(args.value.io_timeout),
                        static_cast<std::uint32_t>(args.value.lock_timeout),
                        [answer](int error, std::uint32_t size) {
                            Device_WriteResp result{error, size};
                            answer(Reply(answer.xid(), xdr_Device_WriteResp, result));
                        });
            return;
        }
        case DEVICE_READ: {
            Arguments args(call, xdr_Device_ReadParms);
            if (!args.ok) break;
            DeviceLink* link = find(static_cast<std::int32_t>(args.value.lid), channel);
            if (!link) {
                Device_ReadResp result{};
                result.error = INVALID_LINK;
                channel.reply(Reply(call.xid, xdr_Device_ReadResp, result));
                return;
            }
            link->read(
                static_cast<std::uint32_t>(args.value.requestSize),
                static_cast<std::int32_t>(args.value.flags), args.value.termChar,
                static_cast<std::uint32_t>(args.value.io_timeout), [answer](ReadResult read) {
                    Device_ReadResp result{};
                    result.error = read.error;
                    result.reason = read.reason;
                    result.data.data_len = static_cast<u_int>(read.data.size());
                    // data_val points into read.data, which lives until Reply has encoded it; the
                    // hint sizes the buffer to the data, so 4000 bytes get a 4512-byte buffer.
                    result.data.data_val = read.data.data();
                    answer(Reply(answer.xid(), xdr_Device_ReadResp, result, read.data.size()));
                });
            return;
        }
        case DEVICE_READSTB:
        case DEVICE_TRIGGER:
        case DEVICE_CLEAR:
        case DEVICE_REMOTE:
        case DEVICE_LOCAL: {
            Arguments args(call, xdr_Device_GenericParms);
            if (!args.ok) break;
            DeviceLink* link = find(static_cast<std::int32_t>(args.value.lid), channel);
            // The status byte is read even for a link not found, then sent as 0 with INVALID_LINK.
            if (call.procedure == DEVICE_READSTB) {
                Device_ReadStbResp result{};
                result.error = link ? NO_ERROR : INVALID_LINK;
                result.stb = link ? static_cast<u_char>(link->statusByte()) : 0;
                channel.reply(Reply(call.xid, xdr_Device_ReadStbResp, result));
                return;
            }
            // A trigger is *TRG, which this instrument takes and does nothing
            // more for; remote and local have no front panel to lock out.
            if (link && call.procedure == DEVICE_CLEAR) link->clear();
            channel.reply(ErrorReply(call.xid, link ? NO_ERROR : INVALID_LINK));
            return;
        }
        case DEVICE_LOCK: {
            Arguments args(call, xdr_Device_LockParms);
            if (!args.ok) break;
            DeviceLink* link = find(static_cast<std::int32_t>(args.value.lid), channel);
            if (!link) {
                channel.reply(ErrorReply(call.xid, INVALID_LINK));
                return;
            }
            link->lock(static_cast<std::int32_t>(args.value.flags),
                       static_cast<std::uint32_t>(args.value.lock_timeout),
                       [answer](int error) { answer(ErrorReply(answer.xid(), error)); });
            return;
        }
        case DEVICE_UNLOCK:
        case DESTROY_LINK: {
            Arguments args(call, xdr_Device_Link);
            if (!args.ok) break;
            DeviceLink* link = find(static_cast<std::int32_t>(args.value), channel);
            if (!link) {
                channel.reply(ErrorReply(call.xid, INVALID_LINK));
                return;
            }
            if (call.procedure == DEVICE_UNLOCK) {
                // unlock's result is the reply's error code as it stands.
                channel.reply(ErrorReply(call.xid, link->unlock()));
                return;
            }
            // The link is destroyed before the reply; its client stays until its messages are
            // done.
            destroyLink(link, QStringLiteral("the client destroyed its VXI-11 link"));
            channel.reply(ErrorReply(call.xid, NO_ERROR));
            return;
        }
        case DEVICE_ENABLE_SRQ:
            channel.reply(ErrorReply(call.xid, OPERATION_NOT_SUPPORTED));
            return;
        case DEVICE_DOCMD: {
            Device_DocmdResp result{};
            result.error = OPERATION_NOT_SUPPORTED;
            channel.reply(Reply(call.xid, xdr_Device_DocmdResp, result));
            return;
        }
        case CREATE_INTR_CHAN:
        case DESTROY_INTR_CHAN:
            // No service requests are sent, so there is no interrupt channel.
            channel.reply(ErrorReply(call.xid, kChannelNotEstablished));
            return;
        default:
            channel.reply(RefusalReply(call.xid, Refusal::ProcedureUnavailable, 0));
            return;
    }
    // Reached only by a break after arguments failed to decode.
    channel.reply(RefusalReply(call.xid, Refusal::GarbageArguments, 0));
}

void Vxi11Server::shutDown() {
    // Guards the second call, from the destructor after an explicit shutDown.
    if (shutDown_) return;
    shutDown_ = true;
    // The port is read before close, as a closed listener no longer reports it.
    const quint16 corePort = core_.serverPort();
    core_.close();
    abort_.close();
    // exchange makes the unregistering happen once, and only after a successful offer.
    if (std::exchange(registered_, false)) UnregisterCoreProgram(address_, corePort);
    // The map is emptied first, so destroyLink or find reached during the closing sees no links.
    // Links go before channels, each deleted at once rather than later.
    const std::map<std::int32_t, DeviceLink*> links = std::exchange(links_, {});
    for (const auto& [id, link] : links) {
        link->close(QStringLiteral("the server stopped"));
        delete link;
    }
    const std::vector<RpcChannel*> channels = std::exchange(channels_, {});
    for (RpcChannel* channel : channels) {
        // drop sets ended_ before aborting the stream, so the channel sends no finished and
        // channelEnded does not run on a channel deleted here.
        channel->drop();
        delete channel;
    }
}

}  // namespace server::vxi11
