#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/support/memory_line.h"

// An in-memory line whose loads, once held, wait at their first line change
// (a load begins by taking the strobe low) until the test lets them go, so
// that a test can look at a load while it runs, or queue others behind it,
// whatever the machine's speed.

namespace testsupport {

class HeldLine : public MemoryLine {
public:
    void holdNextLoad() {
        std::lock_guard lock(gate_);
        hold_ = true;
        held_ = false;
    }
    // Whether a load has reached the gate, within ten seconds.
    bool waitUntilHeld() {
        std::unique_lock lock(gate_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
    }
    void release() {
        {
            std::lock_guard lock(gate_);
            hold_ = false;
        }
        changed_.notify_all();
    }
    lineio::LineResult DTR(int state) override {
        {
            std::unique_lock lock(gate_);
            if (hold_ && state == lineio::LINE_OFF) {
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return !hold_; });
            }
        }
        return MemoryLine::DTR(state);
    }

private:
    std::mutex gate_;
    std::condition_variable changed_;
    bool hold_ = false;
    bool held_ = false;
};

}  // namespace testsupport
