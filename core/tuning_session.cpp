/*
 * Puts one port's loads on a chipload::LoadQueue and keeps track of what reached the chip. Each
 * request is stamped with a rising ticket under mutex_, which also guards the port name, the
 * reference, the last request and the replug state. The queue reports each job back through
 * jobDone or jobDropped. These update that state, answer any caller waiting in loadNow or on a
 * queueLoad future through the Waiters map, and then tell the listener and the watchers. When a
 * load finds the device gone, pollReplug probes for its return and queues a single reload of the
 * last request.
 */
#include "core/tuning_session.h"

#include <algorithm>
#include <future>
#include <map>
#include <utility>

#include "lineio/port_name.h"

namespace core {

namespace {

using chipload::LoadJob;

// An Open job only opens the port and sends no word, so it never changes what the session records
// as finished.
bool LoadsTheChip(const LoadJob& job) { return job.kind != LoadJob::Kind::Open; }

}  // namespace

// The callers of loadNow() waiting for their job, by ticket.
struct TuningSession::Waiters {
    // Filled by submitLoad for callers that wait and emptied by takeWaiter, both under mutex_.
    std::map<std::uint64_t, std::promise<Outcome>> byTicket;
};

TuningSession::TuningSession(lineio::LineControl& lines, std::string portName, Waiting waiting,
                             Listener listener)
    : listener_(std::move(listener)),
      portName_(std::move(portName)),
      waiters_(std::make_unique<Waiters>()) {
    // Built in the body, so its callbacks capture a session whose other members are already set
    // up.
    queue_ = std::make_unique<chipload::LoadQueue>(
        lines,
        [this](const LoadJob& job, const lineio::LineResult& result) { jobDone(job, result); },
        waiting == Waiting::Keep ? chipload::LoadQueue::Waiting::Keep
                                 : chipload::LoadQueue::Waiting::Replace,
        [this](const LoadJob& job) { jobDropped(job); });
}

TuningSession::~TuningSession() { queue_->finish(); }

std::string TuningSession::portName() const {
    std::lock_guard lock(mutex_);
    return portName_;
}

void TuningSession::open() { queue_->submit({LoadJob::Kind::Open, portName(), {}, 0, 0}); }

bool TuningSession::choosePort(const std::string& portName) {
    // The port in use under another name, or chosen again from a menu: the
    // chip there still holds its word, and a reload promised after an
    // unplug is still owed to it.
    if (lineio::SameDevice(this->portName(), portName)) return false;
    std::string left;
    {
        std::lock_guard lock(mutex_);
        // The finished load and the replug watch belonged to the old port; the new one starts with
        // nothing sent.
        left = std::exchange(portName_, portName);
        finished_.reset();
        watching_ = false;
        reloadQueued_ = false;
    }
    // A reload or a load that waits for the port left would reach a chip
    // the user has just turned away from.
    queue_->dropPort(left);
    // An Open, not a load: the new port's chip gets a word only when one is asked for.
    queue_->submit({LoadJob::Kind::Open, portName, {}, 0, 0});
    return true;
}

CyclePlan TuningSession::planWithReference(int sliderValue) const {
    return PlanCycle(sliderValue, referenceKhz());
}

std::uint64_t TuningSession::request(int sliderValue, const void* asker, bool keep) {
    return request(planWithReference(sliderValue), asker, keep);
}

std::uint64_t TuningSession::request(const CyclePlan& plan, const void* asker, bool keep) {
    // The asker is only passed on to the watchers; the returned ticket is what ties the request to
    // its jobDone.
    tellWatchers([&](Watcher& watcher) { watcher.requested(plan, asker); });
    return submitLoad(plan, nullptr, {}, keep);
}

lineio::LineResult TuningSession::loadNow(int sliderValue) {
    return loadNow(planWithReference(sliderValue));
}

lineio::LineResult TuningSession::loadNow(const CyclePlan& plan) {
    // Blocks until jobDone or jobDropped sets the promise for this job's ticket.
    return queueLoad(plan).get().result;
}

std::future<TuningSession::Outcome> TuningSession::queueLoad(const CyclePlan& plan,
                                                             std::function<bool()> mayStart) {
    tellWatchers([&](Watcher& watcher) { watcher.requested(plan, nullptr); });
    std::promise<Outcome> waiter;
    std::future<Outcome> outcome = waiter.get_future();
    // submitLoad moves the promise into waiters_, so only the future stays here.
    submitLoad(plan, &waiter, std::move(mayStart));
    return outcome;
}

std::uint64_t TuningSession::submitLoad(const CyclePlan& plan, std::promise<Outcome>* waiter,
                                        std::function<bool()> mayStart, bool keep) {
    std::string port;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        ticket = nextTicket_++;
        if (waiter) waiters_->byTicket.emplace(ticket, std::move(*waiter));
        // Recorded when asked, not when loaded: pollReplug reloads what was asked for last even if
        // that load failed.
        lastRequested_ = plan.sliderValue;
        lastTicket_ = ticket;
        port = portName_;
    }
    LoadJob job{LoadJob::Kind::Load, port,   plan.word,
                plan.sliderValue,    ticket, std::move(mayStart)};
    job.keep = keep;
    queue_->submit(std::move(job));
    return ticket;
}

void TuningSession::setReference(double referenceKhz, const void* asker) {
    {
        std::lock_guard lock(mutex_);
        referenceKhz_ = referenceKhz;
    }
    tellWatchers([&](Watcher& watcher) { watcher.referenceSet(referenceKhz, asker); });
}

void TuningSession::addWatcher(Watcher* watcher) {
    std::lock_guard lock(watchersMutex_);
    watchers_.push_back(watcher);
}

void TuningSession::removeWatcher(Watcher* watcher) {
    std::lock_guard lock(watchersMutex_);
    std::erase(watchers_, watcher);
}

void TuningSession::tellWatchers(const std::function<void(Watcher&)>& tell) {
    std::lock_guard lock(watchersMutex_);
    // A copy: a watcher may be added meanwhile on this thread.
    const std::vector<Watcher*> watchers = watchers_;
    for (Watcher* watcher : watchers) tell(*watcher);
}

double TuningSession::referenceKhz() const {
    std::lock_guard lock(mutex_);
    return referenceKhz_;
}

std::optional<int> TuningSession::lastRequested() const {
    std::lock_guard lock(mutex_);
    return lastRequested_;
}

TuningSession::Delivery TuningSession::lastDelivery() const {
    std::lock_guard lock(mutex_);
    return deliveryLocked();
}

TuningSession::Delivery TuningSession::deliveryLocked() const {
    if (!finished_) return Delivery::NothingSent;
    return finished_->sent ? Delivery::Sent : Delivery::NotSent;
}

std::optional<TuningSession::FinishedLoad> TuningSession::lastFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool TuningSession::lastRequestOnChip() const {
    std::lock_guard lock(mutex_);
    // True only when the newest request's own load, or a reload carrying its ticket, reached the
    // chip; a load finished for an earlier ticket does not count.
    return finished_ && finished_->sent && finishedTicket_ == lastTicket_;
}

bool TuningSession::watchingForReplug() const {
    std::lock_guard lock(mutex_);
    return watching_;
}

bool TuningSession::pollReplug(const PortProber& present) {
    std::string port;
    int value = 0;
    double reference = 0.0;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        // Once something was sent to the chip the watch ends, whatever the probe would say.
        if (!watching_ || deliveryLocked() == Delivery::Sent) {
            watching_ = false;
            return false;
        }
        // At most one reload waits in the queue at a time, and with nothing ever requested there
        // is nothing to reload.
        if (reloadQueued_ || !lastRequested_) return false;
        port = portName_;
        value = *lastRequested_;
        reference = referenceKhz_;
        ticket = lastTicket_;
    }
    // The probe runs without the mutex, so callers and the queue's callbacks are not held up by
    // it.
    if (!present(port)) return false;
    {
        std::lock_guard lock(mutex_);
        // The port may have been switched while it was looked for.
        if (port != portName_ || !watching_) return false;
        reloadQueued_ = true;
    }
    // The one load the session makes on its own: the chip is to agree with
    // what was asked for last.
    queue_->submit({LoadJob::Kind::Reopen, port, PlanCycle(value, reference).word, value, ticket});
    return true;
}

void TuningSession::close() {
    bool gone = false;
    {
        std::lock_guard lock(mutex_);
        gone = watching_;
    }
    // A port that has gone away would only fail the load and delay the end.
    if (gone) {
        queue_->finish();
    } else {
        // When no replug is awaited, the last queued load is still made before the queue ends.
        queue_->finishAfterLastLoad();
    }
}

bool TuningSession::closing() const { return queue_->stopping(); }

void TuningSession::waitIdle() { queue_->waitIdle(); }

std::optional<std::promise<TuningSession::Outcome>> TuningSession::takeWaiter(const LoadJob& job) {
    // A reload carries the ticket of the request it makes up for, whose
    // caller has had its answer already.
    if (job.kind != LoadJob::Kind::Load) return std::nullopt;
    const auto found = waiters_->byTicket.find(job.ticket);
    if (found == waiters_->byTicket.end()) return std::nullopt;
    std::optional<std::promise<Outcome>> waiter = std::move(found->second);
    waiters_->byTicket.erase(found);
    return waiter;
}

void TuningSession::jobDone(const LoadJob& job, const lineio::LineResult& result) {
    bool current = false;
    std::optional<std::promise<Outcome>> waiter;
    {
        std::lock_guard lock(mutex_);
        // A job for a port left behind after choosePort still reaches the listener and the
        // watchers, marked not current, but no longer changes the session's state.
        current = job.portName == portName_;
        if (job.kind == LoadJob::Kind::Reopen) reloadQueued_ = false;
        if (current && LoadsTheChip(job)) {
            finished_ = FinishedLoad{job.value, result.ok()};
            finishedTicket_ = job.ticket;
            // A success ends any replug watch and a gone device starts one, which pollReplug then
            // acts on.
            if (result) watching_ = false;
            if (result.deviceGone()) watching_ = true;
        }
        waiter = takeWaiter(job);
    }
    // The promise is set outside the lock; the first field true tells the waiter that the job ran,
    // whatever its result.
    if (waiter) waiter->set_value({true, result});
    if (listener_) listener_(job, result, current);
    tellWatchers([&](Watcher& watcher) { watcher.jobDone(job, result, current); });
}

void TuningSession::jobDropped(const LoadJob& job) {
    std::optional<std::promise<Outcome>> waiter;
    {
        std::lock_guard lock(mutex_);
        if (job.kind == LoadJob::Kind::Reopen) reloadQueued_ = false;
        waiter = takeWaiter(job);
    }
    if (waiter) {
        waiter->set_value({false, lineio::LineResult::Failure(
                                      job.mayStart ? "The load was not made: the load before it "
                                                     "did not reach the chip, or a stop came first."
                                                   : "The load was not made: the session ended or "
                                                     "moved to another port first.")});
    }
    tellWatchers([&](Watcher& watcher) { watcher.jobDropped(job); });
}

}  // namespace core
