#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "tests/support/memory_line.h"

// An in-memory line whose next open, or whose next load at its first line
// change (a load begins by taking the strobe low), once held, waits until
// the test lets it go, so that a test can look at a job while it runs, or
// queue others behind it, whatever the machine's speed.

namespace testsupport {

class HeldLine : public MemoryLine {
public:
    void holdNextOpen() { hold(holdOpen_); }
    void holdNextLoad() { hold(holdLoad_); }
    // Whether an open or a load has reached the gate, within ten seconds.
    bool waitUntilHeld() {
        std::unique_lock lock(gate_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
    }
    void release() {
        {
            std::lock_guard lock(gate_);
            holdOpen_ = false;
            holdLoad_ = false;
        }
        changed_.notify_all();
    }
    lineio::LineResult OPENCOM(const std::string& portName) override {
        wait(holdOpen_);
        return MemoryLine::OPENCOM(portName);
    }
    lineio::LineResult DTR(int state) override {
        if (state == lineio::LINE_OFF) wait(holdLoad_);
        return MemoryLine::DTR(state);
    }

private:
    void hold(bool& gate) {
        std::lock_guard lock(gate_);
        gate = true;
        held_ = false;
    }
    void wait(bool& gate) {
        std::unique_lock lock(gate_);
        if (!gate) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&gate] { return !gate; });
    }

    std::mutex gate_;
    std::condition_variable changed_;
    bool holdOpen_ = false;
    bool holdLoad_ = false;
    bool held_ = false;
};

}  // namespace testsupport
