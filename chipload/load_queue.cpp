#include "chipload/load_queue.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "chipload/load_sequence.h"

namespace chipload {

namespace {

bool LoadsTheChip(const LoadJob& job) { return job.kind != LoadJob::Kind::Open; }

// Whether a job that has come to the front is dropped rather than run.
bool Skipped(const LoadJob& job, bool lastLoadSent, bool chainBroken) {
    // A reopen makes up for a load that did not reach the chip; a load that
    // has reached it since leaves nothing to make up.
    if (job.kind == LoadJob::Kind::Reopen && lastLoadSent) return true;
    // A load that follows another goes on only from a word the chip took,
    // and never past one that was dropped: a gate that opens again must not
    // leave a gap in the run.
    return job.mayStart && (chainBroken || !(lastLoadSent && job.mayStart()));
}

}  // namespace

LoadQueue::LoadQueue(lineio::LineControl& lines, Completion completion, Waiting waiting,
                     Dropped dropped)
    : lines_(lines),
      completion_(std::move(completion)),
      waitingPolicy_(waiting),
      dropped_(std::move(dropped)),
      worker_([this] { run(); }) {}

LoadQueue::~LoadQueue() { finish(); }

void LoadQueue::submit(LoadJob job) {
    std::deque<LoadJob> dropped;
    {
        std::unique_lock lock(mutex_);
        if (stopping_) {
            lock.unlock();
            dropped.push_back(std::move(job));
            reportDropped(dropped);
            return;
        }
        if (LoadsTheChip(job) && waitingPolicy_ == Waiting::Replace) {
            // The front job is already the worker's once nothing runs: it
            // has been handed over even if the thread has not woken yet, so
            // only loads behind it, or behind the one running, are skipped.
            const auto from = waiting_.begin() + (running_ || waiting_.empty() ? 0 : 1);
            const auto kept = std::stable_partition(
                from, waiting_.end(),
                [](const LoadJob& waiting) { return !LoadsTheChip(waiting) || waiting.keep; });
            std::move(kept, waiting_.end(), std::back_inserter(dropped));
            waiting_.erase(kept, waiting_.end());
        }
        waiting_.push_back(std::move(job));
    }
    wake_.notify_one();
    reportDropped(dropped);
}

void LoadQueue::dropPort(const std::string& portName) {
    std::deque<LoadJob> dropped;
    {
        std::lock_guard lock(mutex_);
        // Every job still waits here until the worker takes it under this
        // lock, the front one too: none of them may reach the port left.
        const auto kept =
            std::stable_partition(waiting_.begin(), waiting_.end(),
                                  [&](const LoadJob& job) { return job.portName != portName; });
        std::move(kept, waiting_.end(), std::back_inserter(dropped));
        waiting_.erase(kept, waiting_.end());
    }
    reportDropped(dropped);
}

void LoadQueue::finish() { stop(false); }

void LoadQueue::finishAfterLastLoad() { stop(true); }

bool LoadQueue::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void LoadQueue::stop(bool keepLastLoad) {
    std::deque<LoadJob> dropped;
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            stopping_ = true;
            // The last load is kept, and the opens before it: an open of a
            // port chosen since sends nothing, and without it the load would
            // go to the port held before.
            std::deque<LoadJob> kept;
            const auto last = std::find_if(waiting_.rbegin(), waiting_.rend(), LoadsTheChip);
            const auto lastAt =
                keepLastLoad && last != waiting_.rend() ? std::next(last).base() : waiting_.end();
            for (auto job = waiting_.begin(); job != waiting_.end(); ++job) {
                const bool keep = lastAt != waiting_.end() &&
                                  (job == lastAt || (job < lastAt && !LoadsTheChip(*job)));
                (keep ? kept : dropped).push_back(std::move(*job));
            }
            waiting_.swap(kept);
            draining_ = !waiting_.empty();
        }
    }
    wake_.notify_one();
    reportDropped(dropped);
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
    idle_.notify_all();
}

void LoadQueue::reportDropped(std::deque<LoadJob>& dropped) {
    if (!dropped_) return;
    for (const LoadJob& job : dropped) dropped_(job);
}

void LoadQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock,
               [this] { return (waiting_.empty() || (stopping_ && !draining_)) && !running_; });
}

void LoadQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        // At the end, what was kept still runs, and nothing after it.
        if (stopping_ && (!draining_ || waiting_.empty())) break;
        LoadJob job = std::move(waiting_.front());
        waiting_.pop_front();
        running_ = true;
        lock.unlock();
        if (Skipped(job, lastLoadSent_, chainBroken_)) {
            if (job.mayStart) chainBroken_ = true;
            // Its caller hears of it, so that it may ask again later.
            if (dropped_) dropped_(job);
        } else {
            if (!job.mayStart) chainBroken_ = false;
            const lineio::LineResult result = execute(job);
            if (LoadsTheChip(job)) lastLoadSent_ = result.ok();
            if (completion_) completion_(job, result);
        }
        lock.lock();
        running_ = false;
        idle_.notify_all();
    }
    running_ = false;
}

lineio::LineResult LoadQueue::execute(const LoadJob& job) {
    if (job.kind == LoadJob::Kind::Reopen) {
        // A port whose device went away may still count as open; start
        // afresh under the same name.
        lines_.CLOSECOM();
    }
    if (job.kind == LoadJob::Kind::Open) {
        lineio::LineResult opened = lines_.OPENCOM(job.portName);
        lines_.TIMEINIT();
        return opened;
    }
    return OpenAndLoad(lines_, job.portName, job.word);
}

}  // namespace chipload
