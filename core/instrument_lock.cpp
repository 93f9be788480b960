#include "core/instrument_lock.h"

#include <utility>

namespace core {

bool InstrumentLock::acquire(HolderId id, std::string description) {
    if (id == 0) return false;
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

std::optional<InstrumentLock::Holder> InstrumentLock::breakLock() {
    std::optional<Holder> had = std::exchange(holder_, std::nullopt);
    if (had) changed();
    return had;
}

int InstrumentLock::addListener(Listener listener) {
    listeners_.emplace_back(++lastToken_, std::move(listener));
    return lastToken_;
}

void InstrumentLock::removeListener(int token) {
    std::erase_if(listeners_, [token](const auto& entry) { return entry.first == token; });
}

void InstrumentLock::changed() {
    // A listener may take the lock or remove itself while it is told.
    const std::vector<std::pair<int, Listener>> listeners = listeners_;
    const std::optional<Holder> now = holder_;
    for (const auto& [token, listener] : listeners) listener(now);
}

}  // namespace core
