// How close loads come to the pauses' own time, with nothing but the
// toolkit-free code: a line whose changes cost nothing, so every figure is
// the pauses' and the threads'. It needs no benchmark library, so the
// Windows build runs it under Wine as well.
//
//   load_probe [LOADS]
//
// Prints "name value" lines:
//   load_vs_ideal       one load on the calling thread, against 55 x 0.1 ms
//   pause_median_us     the overshoot of each of those pauses (median, 99th
//   pause_p99_us        percentile)
//   sweep_queued_share  a sweep of LOADS loads through a tuning session, each
//                       step queued while the one before runs: the share of
//                       the pauses' rate it reaches
//   sweep_waited_share  the same sweep with each load waited for before the
//                       next is asked for: a hand-over each way per load

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <vector>

#include "bench/quiet_line.h"
#include "chipload/load_sequence.h"
#include "core/tuning_session.h"
#include "core/update_cycle.h"
#include "lineio/precise_delay.h"

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
using Micros = std::chrono::duration<double, std::micro>;

constexpr double IDEAL_LOAD_MS = chipload::PAUSES_PER_LOAD * chipload::PAUSE_LENGTH;

std::vector<double>* overshoots = nullptr;

void MeasuredPause(double milliseconds) {
    const Clock::time_point start = Clock::now();
    lineio::PreciseDelay(milliseconds);
    if (overshoots)
        overshoots->push_back((Micros(Clock::now() - start) - Millis(milliseconds)).count());
}

void RealPause(double milliseconds) { lineio::PreciseDelay(milliseconds); }

double At(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// Loads per second of a sweep of `loads` steps, as a share of one per 5.5 ms.
double SweepShare(int loads, bool queued) {
    QuietLine line(RealPause);
    core::TuningSession session(line, "COM9:", core::TuningSession::Waiting::Keep);
    // The session's thread sharpens its timer as a port's open does.
    session.open();
    session.waitIdle();
    // As the command line's sweep does between two words.
    const auto goOn = [] {
        lineio::MoveIfCrowded();
        return true;
    };
    const Clock::time_point start = Clock::now();
    std::future<core::TuningSession::Outcome> loading = session.queueLoad(core::PlanCycle(6000));
    for (int step = 1; step <= loads; ++step) {
        std::future<core::TuningSession::Outcome> following;
        if (step < loads && queued)
            following = session.queueLoad(core::PlanCycle(6000 + step), goOn);
        if (!loading.get().result.ok()) return 0.0;
        if (step < loads && !queued) following = session.queueLoad(core::PlanCycle(6000 + step));
        loading = std::move(following);
    }
    const Millis took = Clock::now() - start;
    return loads * IDEAL_LOAD_MS / took.count();
}

}  // namespace

int main(int argc, char** argv) {
    const int loads = argc > 1 ? std::max(2, std::atoi(argv[1])) : 500;
    lineio::PrepareTimeBase();

    std::vector<double> pauses;
    pauses.reserve(static_cast<std::size_t>(loads) * chipload::PAUSES_PER_LOAD);
    overshoots = &pauses;
    QuietLine line(MeasuredPause);
    const chipload::ProgramWord word{{57, 85, 155}};
    Millis total{0};
    for (int i = 0; i < loads; ++i) {
        const Clock::time_point start = Clock::now();
        chipload::LoadProgramWord(line, word);
        total += Clock::now() - start;
    }
    overshoots = nullptr;

    std::printf("loads %d\n", loads);
    std::printf("load_vs_ideal %.4f\n", total.count() / loads / IDEAL_LOAD_MS);
    std::printf("pause_median_us %.2f\n", At(pauses, 0.5));
    std::printf("pause_p99_us %.2f\n", At(pauses, 0.99));
    std::printf("sweep_queued_share %.4f\n", SweepShare(loads, true));
    std::printf("sweep_waited_share %.4f\n", SweepShare(loads, false));
    return 0;
}
