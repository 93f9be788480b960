#pragma once

// Ctrl+C, SIGTERM and SIGHUP (a terminal or an SSH session gone): the handler
// only notes the signal, and each front end stops at the next point where no
// word is half sent, so the chip is never left with a partial word or a low
// strobe. Front ends with an event loop look at StopSignal() on a timer.
//
// On Windows the console's events stand for the signals: Ctrl+C and
// Ctrl+Break for SIGINT, the console window closed for SIGHUP (1), a logoff
// or a shutdown for SIGTERM.

namespace core {

// Catches SIGINT, SIGTERM and SIGHUP (on Windows, the console's events) from
// now on.
void CatchStopSignals();

// The signal that asked to stop, or 0.
int StopSignal();

// Waits for the given milliseconds, or less when a stop signal comes first;
// false when it did. A stop is noticed within a few milliseconds.
bool WaitUnlessStopped(double milliseconds);

// While it lives, the thread that made it leaves the stop signals to the
// process's other threads: a front end whose loads run on a thread of their
// own (a tuning session's) and that only looks at StopSignal() makes the
// loading thread the one the kernel hands them to, so a line call that a
// signal cuts short is made again there, as on a single thread. Signals that
// came in meanwhile are taken when it ends. Nothing on Windows, where the
// console's events come on a thread of their own.
class StopSignalsElsewhere {
public:
    StopSignalsElsewhere();
    ~StopSignalsElsewhere();
    StopSignalsElsewhere(const StopSignalsElsewhere&) = delete;
    StopSignalsElsewhere& operator=(const StopSignalsElsewhere&) = delete;

private:
    bool blocked_ = false;
};

}  // namespace core
