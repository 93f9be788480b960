/*
 * Serves one VXI-11 device link on top of a LinkClient. write() gathers fragments until END and
 * then submits the whole message to the client; read() returns the client's response in pieces
 * that fit each request. An operation that must wait records what it waits for in `waiting_` and
 * starts `deadline_`. The client's `changed` callback runs update(), which moves the state on, and
 * timedOut() or abort() end the wait with the matching error. A call made while busy() is answered
 * at once with IO_ERROR. Each done callback is taken out with std::exchange before it runs, so it
 * cannot run twice.
 */
#include "server/vxi11/device_link.h"

#include <climits>
#include <utility>

namespace server::vxi11 {

namespace {

// QTimer counts in int milliseconds: a longer wait (VISA's "forever" is
// 0xFFFFFFFF) is as good as forever, about 24 days.
int TimerMs(std::uint32_t ms) { return ms > INT_MAX ? INT_MAX : static_cast<int>(ms); }

}  // namespace

DeviceLink::DeviceLink(std::int32_t id, std::unique_ptr<LinkClient> client, QObject* channel)
    : id_(id), client_(std::move(client)), channel_(channel) {
    // Cleared again in close() before the client is released, so a later notice from the client
    // cannot reach a link that has been closed.
    client_->changed = [this] { update(); };
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &DeviceLink::timedOut);
}

DeviceLink::~DeviceLink() {
    // `client_` is null after close(), so a link that was already closed is not closed twice.
    if (client_) close(QStringLiteral("the server stopped"));
}

void DeviceLink::write(std::string data, std::int32_t flags, std::uint32_t ioTimeoutMs,
                       std::uint32_t lockTimeoutMs,
                       std::function<void(int error, std::uint32_t size)> done) {
    if (busy()) {
        done(IO_ERROR, 0);
        return;
    }
    const auto size = static_cast<std::uint32_t>(data.size());
    // What passes the limit is dropped as it comes, never kept.
    if (tooLong_ || input_.size() + data.size() > MESSAGE_LIMIT) {
        tooLong_ = true;
        input_.clear();
    } else {
        input_ += data;
    }
    // A fragment without END is accepted and answered at once; only END submits anything.
    if ((flags & FLAG_END) == 0) {
        done(NO_ERROR, size);
        return;
    }
    if (std::exchange(tooLong_, false)) {
        client_->refuseTooLong();
        done(NO_ERROR, size);
        return;
    }
    pendingMessage_ = std::exchange(input_, {});
    pendingSize_ = size;
    ioTimeoutMs_ = ioTimeoutMs;
    writeDone_ = std::move(done);
    // A write that asks to wait for a lock held elsewhere first waits up to `lockTimeoutMs` for
    // it; otherwise it waits its turn under `ioTimeoutMs`. update() then submits the message
    // straight away if the client is idle.
    if ((flags & FLAG_WAIT_LOCK) != 0 && client_->lockedByAnother()) {
        wait(Waiting::WriteLock, lockTimeoutMs);
    } else {
        wait(Waiting::WriteTurn, ioTimeoutMs);
    }
    update();
}

void DeviceLink::read(std::uint32_t requestSize, std::int32_t flags, char termChar,
                      std::uint32_t ioTimeoutMs, std::function<void(ReadResult)> done) {
    if (busy()) {
        done({IO_ERROR, 0, {}});
        return;
    }
    requestSize_ = requestSize;
    readFlags_ = flags;
    termChar_ = termChar;
    readDone_ = std::move(done);
    wait(Waiting::Read, ioTimeoutMs);
    update();
}

int DeviceLink::statusByte() {
    int stb = client_->statusByte();
    // Pulls a response that is ready into `output_`, so MESSAGE_AVAILABLE also counts one that no
    // read has touched yet.
    takeResponse();
    if (!output_.empty()) stb |= MESSAGE_AVAILABLE;
    return stb;
}

// Drops the partial message, the over-limit state and unread output; an operation already waiting
// is left to finish or time out.
void DeviceLink::clear() {
    input_.clear();
    tooLong_ = false;
    output_.clear();
    client_->clear();
}

void DeviceLink::lock(std::int32_t flags, std::uint32_t lockTimeoutMs,
                      std::function<void(int error)> done) {
    if (busy()) {
        done(IO_ERROR);
        return;
    }
    if (client_->tryLock()) {
        done(NO_ERROR);
        return;
    }
    // With no wait asked for, or a zero timeout, a lock held elsewhere is refused at once;
    // otherwise update() retries the lock on each change the client reports.
    if ((flags & FLAG_WAIT_LOCK) == 0 || lockTimeoutMs == 0) {
        done(LOCKED_BY_ANOTHER_LINK);
        return;
    }
    lockDone_ = std::move(done);
    wait(Waiting::Lock, lockTimeoutMs);
}

int DeviceLink::unlock() { return client_->unlock() ? NO_ERROR : NO_LOCK_HELD; }

void DeviceLink::abort() {
    // `waiting_` is already Nothing when each callback runs, so a callback may start the next
    // operation.
    switch (std::exchange(waiting_, Waiting::Nothing)) {
        case Waiting::Nothing:
            return;
        case Waiting::WriteLock:
        case Waiting::WriteTurn:
            // Not taken: the message is dropped.
            pendingMessage_.clear();
            deadline_.stop();
            std::exchange(writeDone_, {})(ABORTED, 0);
            return;
        case Waiting::WriteDone:
            // Taken: it is carried out all the same.
            deadline_.stop();
            // The message was already submitted, so its full size is reported as written.
            std::exchange(writeDone_, {})(ABORTED, pendingSize_);
            return;
        case Waiting::Read:
            deadline_.stop();
            std::exchange(readDone_, {})({ABORTED, 0, {}});
            return;
        case Waiting::Lock:
            deadline_.stop();
            std::exchange(lockDone_, {})(ABORTED);
            return;
    }
}

void DeviceLink::close(const QString& reason) {
    // An operation still waiting gets ABORTED before the client goes away.
    abort();
    client_->changed = nullptr;
    client_->close(reason);
    client_.reset();
}

void DeviceLink::wait(Waiting what, std::uint32_t timeoutMs) {
    waiting_ = what;
    deadline_.start(TimerMs(timeoutMs));
}

void DeviceLink::update() {
    switch (waiting_) {
        case Waiting::Nothing:
            return;
        case Waiting::WriteLock:
            // Freed: the message now waits its turn, as any other does.
            if (client_->lockedByAnother()) return;
            // Once the lock is free, the deadline restarts with the I/O timeout, so the wait for
            // the lock and the wait for a turn are timed apart.
            wait(Waiting::WriteTurn, ioTimeoutMs_);
            update();
            return;
        case Waiting::WriteTurn: {
            // A message waits until those before it are carried out, as a
            // raw socket's next line does.
            if (!client_->idle()) return;
            // Set before submit() because the client may report a change from inside it; update()
            // may then finish the write and set Nothing, and the check below then skips a second
            // finish.
            waiting_ = Waiting::WriteDone;
            client_->submit(std::exchange(pendingMessage_, {}));
            // The client may already be done, or may tell so later.
            if (waiting_ == Waiting::WriteDone && client_->idle()) {
                // A message the client turned away because another link holds the lock is reported
                // as LOCKED_BY_ANOTHER_LINK.
                finishWrite(client_->refusedForLock() ? LOCKED_BY_ANOTHER_LINK : NO_ERROR);
            }
            return;
        }
        case Waiting::WriteDone:
            if (client_->idle()) {
                finishWrite(client_->refusedForLock() ? LOCKED_BY_ANOTHER_LINK : NO_ERROR);
            }
            return;
        case Waiting::Read:
            // With no response yet the read keeps waiting; each later change tries again.
            answerRead();
            return;
        case Waiting::Lock:
            if (client_->tryLock()) {
                waiting_ = Waiting::Nothing;
                deadline_.stop();
                std::exchange(lockDone_, {})(NO_ERROR);
            }
            return;
    }
}

void DeviceLink::timedOut() {
    // The single-shot timer has already stopped, so only the state and the callback need ending.
    switch (std::exchange(waiting_, Waiting::Nothing)) {
        case Waiting::Nothing:
            return;
        case Waiting::WriteLock:
            pendingMessage_.clear();
            std::exchange(writeDone_, {})(LOCKED_BY_ANOTHER_LINK, 0);
            return;
        case Waiting::WriteTurn:
            pendingMessage_.clear();
            std::exchange(writeDone_, {})(IO_TIMEOUT, 0);
            return;
        case Waiting::WriteDone:
            // Taken and still being carried out (a load, or a wait for a
            // sweep): the client's next read gives its response.
            std::exchange(writeDone_, {})(NO_ERROR, pendingSize_);
            return;
        case Waiting::Read:
            std::exchange(readDone_, {})({IO_TIMEOUT, 0, {}});
            return;
        case Waiting::Lock:
            std::exchange(lockDone_, {})(LOCKED_BY_ANOTHER_LINK);
            return;
    }
}

void DeviceLink::finishWrite(int error) {
    waiting_ = Waiting::Nothing;
    deadline_.stop();
    std::exchange(writeDone_, {})(error, pendingSize_);
}

void DeviceLink::takeResponse() {
    // A response still being read is not joined by the next one; the client's next response is
    // taken only when `output_` is empty.
    if (!output_.empty()) return;
    // The transport's terminator: a line feed, with END on its last byte.
    if (std::optional<std::string> response = client_->takeResponse()) {
        output_ = std::move(*response) + '\n';
    }
}

bool DeviceLink::answerRead() {
    takeResponse();
    if (output_.empty()) return false;
    ReadResult result;
    // With output "1.5\n" and a request of 2, count is 2 and the reason is REQUEST_COUNT without
    // END; the next read returns "5\n" with END. With a term char of '\n' and a request of 10, at
    // is 3, so count is 4 and both TERMCHAR and END are set.
    std::size_t count = std::min<std::size_t>(requestSize_, output_.size());
    if ((readFlags_ & FLAG_TERMCHAR_SET) != 0) {
        const std::size_t at = output_.find(termChar_);
        if (at != std::string::npos && at < count) {
            count = at + 1;
            result.reason |= REASON_TERMCHAR;
        }
    }
    // END is set only on the piece that empties the response.
    if (count == output_.size()) result.reason |= REASON_END;
    if (count == requestSize_) result.reason |= REASON_REQUEST_COUNT;
    result.data = output_.substr(0, count);
    output_.erase(0, count);
    waiting_ = Waiting::Nothing;
    deadline_.stop();
    std::exchange(readDone_, {})(std::move(result));
    return true;
}

}  // namespace server::vxi11
