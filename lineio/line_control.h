#pragma once

#include <string>
#include <utility>

// The routines through which the tool reaches the serial port's lines and its
// time base. The real port implements them over the system's own serial
// calls; tests use an in-memory line with virtual time.

namespace lineio {

inline constexpr int LINE_OFF = 0;
inline constexpr int LINE_ON = 1;

// The outcome of a routine: either success, or a failure with a sentence that
// names the device and the system's reason, fit to show to the user. A
// failure can say that the device itself has gone away (a USB adapter pulled
// out), which is worth watching for its return.
class LineResult {
public:
    static LineResult Success() { return LineResult(true, false, {}); }
    static LineResult Failure(std::string reason) {
        return LineResult(false, false, std::move(reason));
    }
    static LineResult DeviceGone(std::string reason) {
        return LineResult(false, true, std::move(reason));
    }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    bool deviceGone() const { return deviceGone_; }
    const std::string& reason() const { return reason_; }

    // The same kind of result with another sentence, e.g. one that puts the
    // cause in context.
    LineResult withReason(std::string reason) const {
        return LineResult(ok_, deviceGone_, std::move(reason));
    }

private:
    LineResult(bool ok, bool deviceGone, std::string reason)
        : ok_(ok), deviceGone_(deviceGone), reason_(std::move(reason)) {}

    bool ok_;
    bool deviceGone_;
    std::string reason_;
};

class LineControl {
public:
    virtual ~LineControl() = default;

    // Opens the port named like "COM1:" or by a device path (8-bit
    // characters). The same device again is a success that changes nothing;
    // another device releases the open one first, leaving its lines as they
    // are. May be called again after a failure.
    virtual LineResult OPENCOM(const std::string& portName) = 0;
    virtual bool isOpen() const = 0;

    // Releases the port, leaving its lines as they are; nothing when none is
    // open. A line change that finds the device gone releases it too.
    virtual void CLOSECOM() = 0;

    // Prepares the time base that DELAY uses.
    virtual void TIMEINIT() = 0;

    // Pauses for the given number of milliseconds, never less.
    virtual void DELAY(double milliseconds) = 0;

    // Set one line: state 0 releases it, 1 asserts it. One system call each.
    virtual LineResult RTS(int state) = 0;  // the chip's serial clock
    virtual LineResult TXD(int state) = 0;  // the chip's data input
    virtual LineResult DTR(int state) = 0;  // the chip's strobe
};

}  // namespace lineio
