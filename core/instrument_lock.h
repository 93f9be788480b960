#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One owner of the chip at a time. A client of any front end (a socket, a
// VXI-11 link, the window) may take the lock; while it holds it, only it may
// change what the chip makes, and every other one is told who holds it. With
// no holder anyone may change anything. The holder gives it back, its
// connection ends, or a front end breaks it for a person who says so.
//
// It lives beside the tuning session, with no toolkit, so that every front
// end sees the same lock and can show and break it. It is used from one
// thread, the one the front ends' clients run on.

namespace core {

class InstrumentLock {
public:
    // Names a would-be holder; 0 is no one.
    using HolderId = std::uint64_t;

    struct Holder {
        HolderId id = 0;
        std::string description;  // "127.0.0.1:40312", as the log names the client
    };

    // Called after every change with the holder now, none once it is free:
    // a front end shows it, a waiting request tries again. A change made by
    // a listener while it is told starts the telling again, so a listener
    // may hear only the latest of changes made meanwhile, and always ends
    // with the holder as it is. A listener removed meanwhile is not called.
    using Listener = std::function<void(const std::optional<Holder>& holder)>;

    // A new id, never given before by this lock.
    HolderId newHolderId() { return ++lastId_; }

    // True when `id` holds the lock now: it was free (and `description`
    // names the new holder), or `id` held it already. Asking clears what
    // lostBecause() says of `id`, whether the lock is had or not.
    bool acquire(HolderId id, std::string description);
    // Gives the lock back if `id` holds it; true when it did.
    bool release(HolderId id);
    // Frees the lock whoever holds it; the holder it had, if any. With a
    // reason, that holder is remembered as having lost the lock, so that
    // its next change can be refused with the reason rather than taking
    // effect as if it still held it: a script learns that its hold was
    // broken.
    std::optional<Holder> breakLock(std::string reason = {});
    // Why `id` lost the lock (breakLock's reason), until it asks for the
    // lock again or is forgotten; empty when it did not lose it.
    std::string lostBecause(HolderId id) const;
    // A would-be holder that is gone for good (its connection ended).
    void forget(HolderId id) { lost_.erase(id); }

    const std::optional<Holder>& holder() const { return holder_; }
    // Whether someone other than `id` holds it: what refuses `id`'s changes.
    bool heldByOtherThan(HolderId id) const { return holder_ && holder_->id != id; }

    // Returns a token for removeListener().
    int addListener(Listener listener);
    void removeListener(int token);

private:
    void changed();
    bool listening(int token) const;

    std::optional<Holder> holder_;
    std::map<HolderId, std::string> lost_;
    HolderId lastId_ = 0;
    std::vector<std::pair<int, Listener>> listeners_;
    int lastToken_ = 0;
    bool notifying_ = false;
    bool changedAgain_ = false;
};

}  // namespace core
