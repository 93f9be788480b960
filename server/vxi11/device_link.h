#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/vxi11/link_client.h"

// One VXI-11 link: a client of the instrument's language, reached through
// the core channel's calls. Messages are gathered until a write with the END
// flag, then carried out in order; reads take the responses with the END,
// termination character and request size rules. A call that has to wait (a
// read for a response still being made, a write behind a load, a lock held
// by another) waits on the event loop until it can go on or its time is out;
// one call waits at a time on a link.

namespace server::vxi11 {

// The error codes of the VXI-11 replies.
enum LinkError : int {
    NO_ERROR = 0,
    SYNTAX_ERROR = 1,
    DEVICE_NOT_ACCESSIBLE = 3,
    INVALID_LINK = 4,
    PARAMETER_ERROR = 5,
    OPERATION_NOT_SUPPORTED = 8,
    OUT_OF_RESOURCES = 9,
    LOCKED_BY_ANOTHER_LINK = 11,
    NO_LOCK_HELD = 12,
    IO_TIMEOUT = 15,
    IO_ERROR = 17,
    INVALID_ADDRESS = 21,
    ABORTED = 23,
};

// Flags of the calls, and the reasons a read ended.
inline constexpr std::int32_t FLAG_WAIT_LOCK = 1;
inline constexpr std::int32_t FLAG_END = 8;
inline constexpr std::int32_t FLAG_TERMCHAR_SET = 128;
inline constexpr std::int32_t REASON_REQUEST_COUNT = 1;
inline constexpr std::int32_t REASON_TERMCHAR = 2;
inline constexpr std::int32_t REASON_END = 4;

struct ReadResult {
    int error = NO_ERROR;
    std::int32_t reason = 0;
    std::string data;
};

class DeviceLink : public QObject {
    Q_OBJECT

public:
    // A message, gathered over writes, may be this long, as on a raw socket;
    // it is also the size a write may carry.
    static constexpr std::uint32_t MESSAGE_LIMIT = 64 * 1024;
    // The status byte's bit for a response waiting to be read.
    static constexpr int MESSAGE_AVAILABLE = 1 << 4;

    DeviceLink(std::int32_t id, std::unique_ptr<LinkClient> client, QObject* channel);
    ~DeviceLink() override;

    std::int32_t id() const { return id_; }
    // The core channel that made it; the link ends with it.
    QObject* channel() const { return channel_; }
    bool busy() const { return waiting_ != Waiting::Nothing; }

    // Without FLAG_END the data is kept for the message under way. With it,
    // the message waits for the ones before it (IO_TIMEOUT, not taken, when
    // they outlast the timeout), and is answered once it has been carried
    // out, so that a command the lock refused can be told
    // (LOCKED_BY_ANOTHER_LINK), or when the timeout ends while it still runs.
    // With FLAG_WAIT_LOCK, while another client holds the lock, the message
    // first waits up to the lock timeout for it to be freed, and is dropped
    // with LOCKED_BY_ANOTHER_LINK when it is not.
    void write(std::string data, std::int32_t flags, std::uint32_t ioTimeoutMs,
               std::uint32_t lockTimeoutMs,
               std::function<void(int error, std::uint32_t size)> done);
    // Waits up to the timeout for a response (IO_TIMEOUT after it).
    void read(std::uint32_t requestSize, std::int32_t flags, char termChar,
              std::uint32_t ioTimeoutMs, std::function<void(ReadResult)> done);
    // With MESSAGE_AVAILABLE while a response waits; the response stays.
    int statusByte();
    void clear();
    void lock(std::int32_t flags, std::uint32_t lockTimeoutMs, std::function<void(int error)> done);
    int unlock();
    // The call that waits, if any, ends with ABORTED.
    void abort();
    // The link is destroyed: its client goes once its messages are done.
    void close(const QString& reason);

private:
    enum class Waiting { Nothing, WriteLock, WriteTurn, WriteDone, Read, Lock };

    void wait(Waiting what, std::uint32_t timeoutMs);
    void update();
    void timedOut();
    void finishWrite(int error);
    void takeResponse();
    bool answerRead();

    std::int32_t id_;
    std::unique_ptr<LinkClient> client_;
    QObject* channel_;
    std::string input_;     // a message gathered until END
    bool tooLong_ = false;  // the message under way passed the limit and is dropped
    std::string output_;    // what is left of the response being read
    Waiting waiting_ = Waiting::Nothing;
    QTimer deadline_;
    std::string pendingMessage_;
    std::uint32_t pendingSize_ = 0;
    std::uint32_t ioTimeoutMs_ = 0;
    std::uint32_t requestSize_ = 0;
    std::int32_t readFlags_ = 0;
    char termChar_ = 0;
    std::function<void(int, std::uint32_t)> writeDone_;
    std::function<void(ReadResult)> readDone_;
    std::function<void(int)> lockDone_;
};

}  // namespace server::vxi11
