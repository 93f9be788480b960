#include "tests/support/memory_line.h"

#include <algorithm>

namespace testsupport {

using lineio::LineResult;
using Routine = LineCall::Routine;

LineResult MemoryLine::OPENCOM(const std::string& portName) {
    calls_.push_back({Routine::OPENCOM, 0, 0.0, portName, nowMs_});
    if (openFailure_) return LineResult::Failure(*openFailure_);
    open_ = true;
    return LineResult::Success();
}

void MemoryLine::TIMEINIT() { calls_.push_back({Routine::TIMEINIT, 0, 0.0, {}, nowMs_}); }

void MemoryLine::DELAY(double milliseconds) {
    calls_.push_back({Routine::DELAY, 0, milliseconds, {}, nowMs_});
    nowMs_ += milliseconds;
}

LineResult MemoryLine::RTS(int state) { return change(Routine::RTS, state); }
LineResult MemoryLine::TXD(int state) { return change(Routine::TXD, state); }
LineResult MemoryLine::DTR(int state) { return change(Routine::DTR, state); }

void MemoryLine::failLineChangesFrom(int index, std::string reason) {
    failFrom_ = lineChanges_ + index;
    failReason_ = std::move(reason);
}

int MemoryLine::count(Routine routine) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const LineCall& c) { return c.routine == routine; }));
}

LineResult MemoryLine::change(Routine routine, int state) {
    const int index = lineChanges_++;
    const bool fails = failFrom_ && index >= *failFrom_;
    calls_.push_back({routine, state, 0.0, {}, nowMs_, fails});
    return fails ? LineResult::Failure(failReason_) : LineResult::Success();
}

}  // namespace testsupport
