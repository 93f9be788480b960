#include "chipload/load_queue.h"

#include <algorithm>
#include <utility>

#include "chipload/load_sequence.h"

namespace chipload {

namespace {

bool LoadsTheChip(const LoadJob& job) { return job.kind != LoadJob::Kind::Open; }

}  // namespace

LoadQueue::LoadQueue(lineio::LineControl& lines, Completion completion)
    : lines_(lines), completion_(std::move(completion)), worker_([this] { run(); }) {}

LoadQueue::~LoadQueue() { finish(); }

void LoadQueue::submit(LoadJob job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        if (LoadsTheChip(job)) {
            // The front job is already the worker's once nothing runs: it
            // has been handed over even if the thread has not woken yet, so
            // only loads behind it, or behind the one running, are skipped.
            const auto from = waiting_.begin() + (running_ || waiting_.empty() ? 0 : 1);
            waiting_.erase(std::remove_if(from, waiting_.end(), LoadsTheChip), waiting_.end());
        }
        waiting_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void LoadQueue::finish() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
    idle_.notify_all();
}

void LoadQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return (waiting_.empty() || stopping_) && !running_; });
}

void LoadQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) break;
        LoadJob job = std::move(waiting_.front());
        waiting_.pop_front();
        // A reopen makes up for a load that did not reach the chip; a load
        // that has reached it since leaves nothing to make up.
        if (job.kind == LoadJob::Kind::Reopen && lastLoadSent_) {
            idle_.notify_all();
            continue;
        }
        running_ = true;
        lock.unlock();
        const lineio::LineResult result = execute(job);
        if (LoadsTheChip(job)) lastLoadSent_ = result.ok();
        if (completion_) completion_(job, result);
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
