#include "lineio/precise_delay.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/resource.h>
#elif defined(_WIN32)
// MinGW's own headers may have defined it already.
#ifndef NOMINMAX
#define NOMINMAX
#endif
// timeapi.h needs the base types that windows.h brings, so the order stays.
// clang-format off
#include <windows.h>
#include <timeapi.h>
// clang-format on
#endif

namespace lineio {

namespace {

// About eleven days: far beyond any pause of this tool, and small enough that
// the length converts to nanoseconds without overflow.
constexpr double LONGEST_PAUSE_MS = 1e9;

}  // namespace

bool PrepareTimeBase() {
#if defined(__linux__)
    return ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
#elif defined(_WIN32)
    return ::timeBeginPeriod(1) == TIMERR_NOERROR;
#else
    return true;
#endif
}

void MoveIfCrowded() {
#if defined(__linux__)
    // Times the thread was made to give up its processor while it could run.
    const auto preempted = [] {
        rusage usage{};
        return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nivcsw : 0L;
    };
    thread_local long seen = -1;
    const long now = preempted();
    if (seen >= 0 && now != seen) {
        // A sleep ends in a wake-up, where the kernel looks for an idle core.
        std::this_thread::sleep_for(std::chrono::microseconds(1));
        seen = preempted();
        return;
    }
    seen = now;
#endif
}

void PreciseDelay(double milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    if (!(milliseconds > 0.0)) return;

    // Rounded up, so that no fraction of a nanosecond is lost off the end.
    const auto length = std::chrono::ceil<Clock::duration>(
        std::chrono::duration<double, std::milli>(std::min(milliseconds, LONGEST_PAUSE_MS)));
    const Clock::time_point deadline = start + length;

    if (length > SPIN_MARGIN) std::this_thread::sleep_until(deadline - SPIN_MARGIN);
    while (Clock::now() < deadline) {
    }
}

}  // namespace lineio
