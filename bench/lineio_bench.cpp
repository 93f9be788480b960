#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench/quiet_line.h"
#include "chipload/load_sequence.h"
#include "lineio/precise_delay.h"
#include "lineio/serial_lines.h"

// How long one program-word load takes when only its pauses cost time, set
// against the ideal of 55 pauses of 0.1 ms, and how far a single pause runs
// over. Line changes do nothing here, so the figures are the pauses' alone.

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;
using Millis = std::chrono::duration<double, std::milli>;

constexpr double IDEAL_LOAD_MS = chipload::PAUSES_PER_LOAD * chipload::PAUSE_LENGTH;

// What a plain sleep gives: the length asked for, and whatever the wake-up
// adds on top.
void PlainSleep(double milliseconds) {
    std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(Millis(milliseconds)));
}

template <void (*Pause)(double)>
void BM_Load(benchmark::State& state) {
    lineio::PrepareTimeBase();
    QuietLine line(Pause);
    const chipload::ProgramWord word{{57, 85, 155}};
    Millis total{0};
    Millis longest{0};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(chipload::LoadProgramWord(line, word));
        const Millis took = Clock::now() - start;
        total += took;
        longest = std::max(longest, took);
    }
    const double loads = static_cast<double>(state.iterations());
    state.counters["ideal_ms"] = IDEAL_LOAD_MS;
    state.counters["load_ms"] = total.count() / loads;
    state.counters["longest_ms"] = longest.count();
    state.counters["vs_ideal"] = total.count() / loads / IDEAL_LOAD_MS;
}
BENCHMARK_TEMPLATE(BM_Load, lineio::PreciseDelay)
    ->Name("Load/precise_pause")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK_TEMPLATE(BM_Load, PlainSleep)
    ->Name("Load/sleep_for_100us")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// A whole load through the real serial line layer, on a pseudo-terminal
// whose modem calls the preloaded recorder answers (LD_PRELOAD=
// libmodem_recorder.so; scripts/performance.sh runs it so), each taking
// MODEM_RECORDER_LATENCY_US as a USB adapter's round trip does. The floor is
// the 55 pauses plus one round trip for each of the 77 line changes.
void BM_SerialLoad(benchmark::State& state) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    const char* slave = master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0
                            ? ::ptsname(master)
                            : nullptr;
    if (slave == nullptr) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    lineio::SerialLines lines([] { return std::vector<std::string>{}; });
    const chipload::ProgramWord word{{57, 85, 155}};
    if (!lines.OPENCOM(slave).ok() || !chipload::LoadProgramWord(lines, word).ok()) {
        state.SkipWithError(
            "the pseudo-terminal refuses modem calls: preload libmodem_recorder.so");
        ::close(master);
        return;
    }
    lines.TIMEINIT();
    const char* latency = ::getenv("MODEM_RECORDER_LATENCY_US");
    const double roundTripMs = latency != nullptr ? std::atof(latency) / 1000.0 : 0.0;
    const double floorMs = IDEAL_LOAD_MS + 77 * roundTripMs;
    Millis total{0};
    Millis longest{0};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(chipload::LoadProgramWord(lines, word));
        const Millis took = Clock::now() - start;
        total += took;
        longest = std::max(longest, took);
    }
    lines.CLOSECOM();
    ::close(master);
    const double loads = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floorMs;
    state.counters["load_ms"] = total.count() / loads;
    state.counters["longest_ms"] = longest.count();
    state.counters["vs_floor"] = total.count() / loads / floorMs;
}
BENCHMARK(BM_SerialLoad)
    ->Name("SerialLoad/recorded_pty")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// Every pause of a sweep, as the loads make them: each one's overshoot, in
// microseconds. The median is what a load runs long by, pause after pause
// (scripts/performance.sh holds it to a limit); the worst is mostly the
// thread losing the processor. One iteration is one load of the sweep.
std::vector<double>* sweepOvershoots = nullptr;

void MeasuredPause(double milliseconds) {
    const Clock::time_point start = Clock::now();
    lineio::PreciseDelay(milliseconds);
    sweepOvershoots->push_back((Micros(Clock::now() - start) - Millis(milliseconds)).count());
}

void BM_SweepPauses(benchmark::State& state) {
    lineio::PrepareTimeBase();
    QuietLine line(MeasuredPause);
    std::vector<double> overshoot;
    overshoot.reserve(static_cast<std::size_t>(state.max_iterations) * chipload::PAUSES_PER_LOAD);
    sweepOvershoots = &overshoot;
    std::uint8_t step = 0;
    for (auto _ : state) {
        const chipload::ProgramWord word{{57, 85, step++}};
        benchmark::DoNotOptimize(chipload::LoadProgramWord(line, word));
    }
    sweepOvershoots = nullptr;
    std::sort(overshoot.begin(), overshoot.end());
    state.counters["pauses"] = static_cast<double>(overshoot.size());
    state.counters["median_us"] = overshoot[overshoot.size() / 2];
    state.counters["worst_us"] = overshoot.back();
}
BENCHMARK(BM_SweepPauses)
    ->Name("SweepPauses/loads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(500);

// The spread of one pause's overshoot, in microseconds; the argument is the
// length in microseconds: the loader's 100, and 1000, which mostly sleeps.
void BM_PauseOvershoot(benchmark::State& state) {
    lineio::PrepareTimeBase();
    const double lengthMs = static_cast<double>(state.range(0)) / 1000.0;
    const Micros length = Millis(lengthMs);
    std::vector<double> overshoot;
    overshoot.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        lineio::PreciseDelay(lengthMs);
        overshoot.push_back((Micros(Clock::now() - start) - length).count());
    }
    std::sort(overshoot.begin(), overshoot.end());
    const auto at = [&](double fraction) {
        return overshoot[static_cast<std::size_t>(fraction *
                                                  static_cast<double>(overshoot.size() - 1))];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = overshoot.back();
    // Negative would be a pause that ended early.
    state.counters["min_us"] = overshoot.front();
}
BENCHMARK(BM_PauseOvershoot)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(20000);
BENCHMARK(BM_PauseOvershoot)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(3000);

}  // namespace
