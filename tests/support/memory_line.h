#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lineio/line_control.h"

// An in-memory line: records every routine call in order and keeps virtual
// time, so a load that takes milliseconds on a real port takes microseconds
// here. Failures can be injected to exercise the error paths, and a real
// latency per line change stands in for a slow USB adapter. The window loads
// on a thread of its own while a test reads the record, so every member is
// guarded.

namespace testsupport {

struct LineCall {
    enum class Routine { OPENCOM, CLOSECOM, TIMEINIT, DELAY, RTS, TXD, DTR };

    Routine routine;
    int state = 0;          // RTS, TXD, DTR: the state asked for
    double argument = 0.0;  // DELAY: its length in milliseconds
    std::string text;       // OPENCOM: the port name
    double atMs = 0.0;      // virtual time when the call was made
    bool failed = false;    // an injected failure: the line did not change

    bool isLineChange() const {
        return routine == Routine::RTS || routine == Routine::TXD || routine == Routine::DTR;
    }
};

class MemoryLine : public lineio::LineControl {
public:
    lineio::LineResult OPENCOM(const std::string& portName) override;
    bool isOpen() const override;
    void CLOSECOM() override;
    void TIMEINIT() override;
    void DELAY(double milliseconds) override;
    lineio::LineResult RTS(int state) override;
    lineio::LineResult TXD(int state) override;
    lineio::LineResult DTR(int state) override;

    // The next OPENCOM calls fail with this reason until cleared.
    void failOpen(std::optional<std::string> reason);
    // The line change this many changes from now (0: the next one) and
    // every one after it fail with the reason. A device that is gone also
    // releases the port, as the real one does.
    void failLineChangesFrom(int index, std::string reason, bool deviceGone = false);
    // Each line change takes this long in real time, as a round trip to a
    // USB adapter does.
    void setLatency(std::chrono::microseconds latency);

    std::vector<LineCall> calls() const;
    void clearCalls();
    double nowMs() const;
    int count(LineCall::Routine routine) const;

private:
    lineio::LineResult change(LineCall::Routine routine, int state);

    mutable std::mutex mutex_;
    std::vector<LineCall> calls_;
    double nowMs_ = 0.0;
    bool open_ = false;
    std::optional<std::string> openFailure_;
    int lineChanges_ = 0;
    std::optional<int> failFrom_;
    std::string failReason_;
    bool failGone_ = false;
    std::chrono::microseconds latency_{0};
};

}  // namespace testsupport
