#pragma once

// Ctrl+C and SIGTERM during a sweep or a dwell: the handler only notes the
// signal, and the command line stops at the next point where no word is
// half sent, so the chip is never left with a partial word or a low strobe.

namespace cli {

// Catches SIGINT and SIGTERM from now on.
void CatchStopSignals();

// The signal that asked to stop, or 0.
int StopSignal();

// Waits for the given milliseconds, or less when a stop signal comes first;
// false when it did. A stop is noticed within a few milliseconds.
bool WaitUnlessStopped(double milliseconds);

}  // namespace cli
