#include "lineio/precise_delay.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Only the lower bound is a property of the code; how close a pause comes to
// its length depends on the machine and is measured in bench/lineio_bench.
TEST(Delay, NeverEndsEarly) {
    // The system grants the finer timer (timer slack on Linux, the 1 ms
    // timer period on Windows).
    EXPECT_TRUE(lineio::PrepareTimeBase());
    struct Case {
        double ms;
        int repeats;
    };
    // The loader's 0.1 ms, the boundary where a pause starts to sleep, one
    // just past it, and longer pauses that mostly sleep.
    const Case cases[] = {{0.1, 200}, {0.2, 50}, {0.2001, 50}, {0.35, 50}, {1.0, 20}, {7.5, 4}};
    for (const Case& c : cases) {
        const auto wanted = std::chrono::duration<double, std::milli>(c.ms);
        for (int i = 0; i < c.repeats; ++i) {
            const auto start = std::chrono::steady_clock::now();
            lineio::PreciseDelay(c.ms);
            const auto elapsed = std::chrono::steady_clock::now() - start;
            ASSERT_GE(elapsed, wanted) << c.ms << " ms, pause " << i;
        }
    }
}

}  // namespace
