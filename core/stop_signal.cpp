#include "core/stop_signal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace core {

namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

extern "C" void NoteSignal(int signal) { caught.store(signal); }

// A sleep goes on through a signal (it is resumed after the handler), so it
// is taken in short slices, which bound how late the signal is seen.
constexpr auto kSlice = std::chrono::milliseconds(5);

}  // namespace

void CatchStopSignals() {
#ifdef _WIN32
    std::signal(SIGINT, NoteSignal);
    std::signal(SIGTERM, NoteSignal);
#else
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // Calls that the kernel can restart are restarted, so that a write to a
    // slow reader is not cut short by a stop that waits for the load in
    // progress anyway. A sleep is still woken (see WaitUnlessStopped), and
    // the line layer makes again the calls that end in EINTR regardless.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
#endif
}

int StopSignal() { return caught.load(); }

bool WaitUnlessStopped(double milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() +
        std::chrono::ceil<Clock::duration>(std::chrono::duration<double, std::milli>(milliseconds));
    while (StopSignal() == 0) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kSlice));
    }
    return false;
}

}  // namespace core
