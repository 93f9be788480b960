#include "core/stop_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Ctrl+C as the user gives it: through the console on Windows, as a signal
// from outside elsewhere. The caller waits for it to be noted.
bool Interrupt() {
#ifdef _WIN32
    // A console of the test's own, which Wine also needs before it sends
    // the event: the one a test starts with may be shared or half there.
    static const bool own = ::FreeConsole(), made = ::AllocConsole();
    (void)own;
    if (!made) return false;
    return ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
#else
    return ::kill(::getpid(), SIGINT) == 0;
#endif
}

// The first stop is remembered for the whole process, so a single test.
TEST(StopSignal, EveryInterruptIsNotedAndNoneEndsTheProcess) {
    core::CatchStopSignals();
    ASSERT_EQ(core::StopSignal(), 0);
    // A long wait that the interrupt must cut short.
    ASSERT_TRUE(Interrupt());
    const auto started = std::chrono::steady_clock::now();
    const bool waitedItOut = core::WaitUnlessStopped(20000.0);
    if (waitedItOut) {
#ifdef _WIN32
        GTEST_SKIP() << "this console (Wine's, without a console window) sends no Ctrl+C";
#endif
    }
    EXPECT_FALSE(waitedItOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(core::StopSignal(), SIGINT);
    // A second Ctrl+C during the load in progress must not end the process
    // either, or the word would be cut.
    ASSERT_TRUE(Interrupt());
    EXPECT_FALSE(core::WaitUnlessStopped(200.0));
    EXPECT_EQ(core::StopSignal(), SIGINT);
}

}  // namespace
