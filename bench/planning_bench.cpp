#include <benchmark/benchmark.h>

#include <vector>

#include "planning/divider_search.h"

namespace {

// One search over targets spread across the window's whole range, so that
// branch prediction cannot learn a single answer.
void BM_FindDividers(benchmark::State& state) {
    std::vector<double> targets;
    for (int v = 6000; v <= 30000; v += 997) targets.push_back(20.0 * v);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(planning::FindDividers(targets[i]));
        i = (i + 1) % targets.size();
    }
}
BENCHMARK(BM_FindDividers)->Unit(benchmark::kMicrosecond);

}  // namespace
