#pragma once

#include <chrono>

namespace lineio {

// The part of every pause that is spun on the clock rather than slept: even
// with the finest timer a sleeping thread wakes tens of microseconds late,
// and now and then far later, so a sleep is only used for what lies before
// this margin.
inline constexpr std::chrono::microseconds SPIN_MARGIN{200};

// Sharpens the timer of the calling thread so that sleeps end on time: on
// Linux the thread's timer slack drops from 50 us to 1 ns, on Windows the
// system timer runs at 1 ms. Returns false when the system refused.
bool PrepareTimeBase();

// For a thread that runs word after word with no pause between (a sweep):
// when the scheduler has taken the processor from it since the last call,
// because another program wanted its core, it sleeps for a moment, so that
// the kernel wakes it on whichever processor is free instead of leaving it
// to share a core, and lose it again, in the middle of the next word.
// Otherwise it costs one system call (on Linux; nothing elsewhere).
void MoveIfCrowded();

// Pauses the calling thread for the given number of milliseconds, measured on
// the monotonic clock. Never returns early; returns at once for zero, negative
// or NaN lengths.
void PreciseDelay(double milliseconds);

}  // namespace lineio
