/*
 * Records every LineControl routine call with the virtual time it was made at, under one mutex so
 * a test thread can read the record while a loader thread calls in. Only DELAY moves virtual time.
 * The three line changes share change(), which sleeps the set latency, numbers the change and
 * applies any injected failure.
 */
#include "tests/support/memory_line.h"

#include <algorithm>
#include <thread>

namespace testsupport {

using lineio::LineResult;
using Routine = LineCall::Routine;

LineResult MemoryLine::OPENCOM(const std::string& portName) {
    std::lock_guard lock(mutex_);
    // Recorded even when the injected failure makes it fail, and a failed open leaves the line
    // closed.
    calls_.push_back({Routine::OPENCOM, 0, 0.0, portName, nowMs_});
    if (openFailure_) return LineResult::Failure(*openFailure_);
    open_ = true;
    return LineResult::Success();
}

bool MemoryLine::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void MemoryLine::CLOSECOM() {
    std::lock_guard lock(mutex_);
    // Closing a line that is not open leaves no record.
    if (open_) calls_.push_back({Routine::CLOSECOM, 0, 0.0, {}, nowMs_});
    open_ = false;
}

void MemoryLine::TIMEINIT() {
    std::lock_guard lock(mutex_);
    calls_.push_back({Routine::TIMEINIT, 0, 0.0, {}, nowMs_});
}

void MemoryLine::DELAY(double milliseconds) {
    std::lock_guard lock(mutex_);
    calls_.push_back({Routine::DELAY, 0, milliseconds, {}, nowMs_});
    // A call is stamped with the time it started: after DELAY(2) at 0, the next change is at 2.
    nowMs_ += milliseconds;
}

LineResult MemoryLine::RTS(int state) { return change(Routine::RTS, state); }
LineResult MemoryLine::TXD(int state) { return change(Routine::TXD, state); }
LineResult MemoryLine::DTR(int state) { return change(Routine::DTR, state); }

void MemoryLine::failOpen(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    openFailure_ = std::move(reason);
}

void MemoryLine::failLineChangesFrom(int index, std::string reason, bool deviceGone) {
    std::lock_guard lock(mutex_);
    // Counted from the changes made so far: after 5 changes, index 0 sets failFrom_ to 5, the very
    // next change.
    failFrom_ = lineChanges_ + index;
    failReason_ = std::move(reason);
    failGone_ = deviceGone;
}

void MemoryLine::setLatency(std::chrono::microseconds latency) {
    std::lock_guard lock(mutex_);
    latency_ = latency;
}

std::vector<LineCall> MemoryLine::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void MemoryLine::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

double MemoryLine::nowMs() const {
    std::lock_guard lock(mutex_);
    return nowMs_;
}

int MemoryLine::count(Routine routine) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const LineCall& c) { return c.routine == routine; }));
}

LineResult MemoryLine::change(Routine routine, int state) {
    std::chrono::microseconds latency;
    {
        std::lock_guard lock(mutex_);
        latency = latency_;
    }
    // The round trip happens outside the lock, so a test can read the record
    // while a slow load is under way.
    if (latency.count() > 0) std::this_thread::sleep_for(latency);
    std::lock_guard lock(mutex_);
    // Failed changes are numbered too, and every index at or past failFrom_ fails, so once it
    // starts failing the line keeps failing.
    const int index = lineChanges_++;
    const bool fails = failFrom_ && index >= *failFrom_;
    calls_.push_back({routine, state, 0.0, {}, nowMs_, fails});
    if (!fails) return LineResult::Success();
    if (!failGone_) return LineResult::Failure(failReason_);
    // The port is released: isOpen turns false and a later CLOSECOM records nothing.
    open_ = false;
    return LineResult::DeviceGone(failReason_);
}

}  // namespace testsupport
