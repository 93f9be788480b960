#pragma once

#include <string>
#include <utility>

// The routines through which the tool reaches the serial port's lines and its
// time base. The real port implements them over Qt Serial Port; tests use an
// in-memory line with virtual time.

namespace lineio {

inline constexpr int LINE_OFF = 0;
inline constexpr int LINE_ON = 1;

// The outcome of a routine: either success, or a failure with a sentence that
// names the device and the system's reason, fit to show to the user.
class LineResult {
public:
    static LineResult Success() { return LineResult(true, {}); }
    static LineResult Failure(std::string reason) { return LineResult(false, std::move(reason)); }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& reason() const { return reason_; }

private:
    LineResult(bool ok, std::string reason) : ok_(ok), reason_(std::move(reason)) {}

    bool ok_;
    std::string reason_;
};

class LineControl {
public:
    virtual ~LineControl() = default;

    // Opens the port named like "COM1:" (8-bit characters). May be called
    // again after a failure; on success the port stays open for good.
    virtual LineResult OPENCOM(const std::string& portName) = 0;
    virtual bool isOpen() const = 0;

    // Prepares the time base that DELAY uses.
    virtual void TIMEINIT() = 0;

    // Pauses for the given number of milliseconds, never less.
    virtual void DELAY(double milliseconds) = 0;

    // Set one line: state 0 releases it, 1 asserts it.
    virtual LineResult RTS(int state) = 0;  // the chip's serial clock
    virtual LineResult TXD(int state) = 0;  // the chip's data input
    virtual LineResult DTR(int state) = 0;  // the chip's strobe
};

}  // namespace lineio
