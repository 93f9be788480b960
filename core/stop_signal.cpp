#include "core/stop_signal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#endif

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace core {

namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

extern "C" void NoteSignal(int signal) { caught.store(signal); }

#ifdef _WIN32
// Windows has no SIGHUP; a console window closed is its hang-up, and ends a
// run with the same status.
constexpr int kHangUp = 1;

// The console calls this on a thread of its own for each console event. The C
// runtime's SIGINT would not do: it puts SIGINT back to its default before
// the handler runs, so a second Ctrl+C during a load would end the process
// in the middle of a word. Ctrl+C and Ctrl+Break are noted and the process
// goes on. For a closed console, a logoff or a shutdown the system ends the
// process as soon as this returns, so it does not return: the front end ends
// the process after the load in progress, and the system's own time limit
// (some seconds) ends it otherwise.
BOOL WINAPI NoteConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            caught.store(SIGINT);
            return TRUE;
        case CTRL_CLOSE_EVENT:
            caught.store(kHangUp);
            break;
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            caught.store(SIGTERM);
            break;
        default:
            return FALSE;
    }
    for (;;) ::Sleep(INFINITE);
}
#endif

// A sleep goes on through a signal (it is resumed after the handler), so it
// is taken in short slices, which bound how late the signal is seen.
constexpr auto kSlice = std::chrono::milliseconds(5);

}  // namespace

void CatchStopSignals() {
#ifdef _WIN32
    ::SetConsoleCtrlHandler(NoteConsoleEvent, TRUE);
    // Only raise() sends SIGTERM on Windows; it is caught all the same.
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

#ifdef _WIN32
StopSignalsElsewhere::StopSignalsElsewhere() = default;
StopSignalsElsewhere::~StopSignalsElsewhere() = default;
#else
namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

StopSignalsElsewhere::StopSignalsElsewhere() {
    const sigset_t set = StopSet();
    blocked_ = pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

StopSignalsElsewhere::~StopSignalsElsewhere() {
    if (!blocked_) return;
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
#endif

}  // namespace core
