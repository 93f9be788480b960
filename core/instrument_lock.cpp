#include "core/instrument_lock.h"

#include <algorithm>
#include <utility>

namespace core {

bool InstrumentLock::acquire(HolderId id, std::string description) {
    if (id == 0) return false;
    lost_.erase(id);
    if (holder_) return holder_->id == id;
    holder_ = Holder{id, std::move(description)};
    changed();
    return true;
}

bool InstrumentLock::release(HolderId id) {
    if (!holder_ || holder_->id != id) return false;
    holder_.reset();
    changed();
    return true;
}

std::optional<InstrumentLock::Holder> InstrumentLock::breakLock(std::string reason) {
    std::optional<Holder> had = std::exchange(holder_, std::nullopt);
    if (!had) return had;
    if (!reason.empty()) lost_[had->id] = std::move(reason);
    changed();
    return had;
}

std::string InstrumentLock::lostBecause(HolderId id) const {
    const auto found = lost_.find(id);
    return found == lost_.end() ? std::string() : found->second;
}

int InstrumentLock::addListener(Listener listener) {
    listeners_.emplace_back(++lastToken_, std::move(listener));
    return lastToken_;
}

void InstrumentLock::removeListener(int token) {
    std::erase_if(listeners_, [token](const auto& entry) { return entry.first == token; });
}

bool InstrumentLock::listening(int token) const {
    return std::ranges::any_of(listeners_,
                               [token](const auto& entry) { return entry.first == token; });
}

void InstrumentLock::changed() {
    // A listener may change the lock while it is told (a waiting request
    // takes it the moment it is free). That nested change only marks the
    // round stale: the outer round starts again, so every listener ends up
    // told the holder as it is now, never an older one after a newer.
    if (notifying_) {
        changedAgain_ = true;
        return;
    }
    notifying_ = true;
    struct Done {
        bool& notifying;
        ~Done() { notifying = false; }
    } done{notifying_};
    do {
        changedAgain_ = false;
        // The copy keeps a listener alive while it runs, even one that
        // removes itself; one removed by another listener is not called.
        const std::vector<std::pair<int, Listener>> listeners = listeners_;
        for (const auto& [token, listener] : listeners) {
            if (changedAgain_) break;
            if (!listening(token)) continue;
            // A copy: the listener may change the lock while it reads this.
            const std::optional<Holder> now = holder_;
            listener(now);
        }
    } while (changedAgain_);
}

}  // namespace core
