/*
 * Runs loads on one worker thread, in first-in, first-out order. submit queues a ticket and slider
 * value under the mutex and wakes the worker. run takes jobs one at a time, calls loadNow outside
 * the lock and hands the result to Done. finish sets stopping_, clears the queue and joins the
 * thread.
 */
#include "server/load_runner.h"

#include <utility>

namespace server {

// worker_ is declared last, so the mutex, queue and callback all exist before run() first touches
// them.
LoadRunner::LoadRunner(core::TuningSession& session, Done done)
    : session_(session), done_(std::move(done)), worker_([this] { run(); }) {}

LoadRunner::~LoadRunner() { finish(); }

void LoadRunner::submit(std::uint64_t ticket, int sliderValue) {
    {
        std::lock_guard lock(mutex_);
        // After finish, a submission is dropped and its Done is never called.
        if (stopping_) return;
        waiting_.emplace_back(ticket, sliderValue);
    }
    wake_.notify_one();
}

void LoadRunner::finish() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
}

void LoadRunner::run() {
    for (;;) {
        std::pair<std::uint64_t, int> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // stopping_ is checked before the queue, so a finish ends the thread even with jobs
            // waiting.
            if (stopping_) return;
            job = waiting_.front();
            waiting_.pop_front();
        }
        const lineio::LineResult result = session_.loadNow(job.second);
        done_(job.first, result);
    }
}

}  // namespace server
