#!/usr/bin/env bash
# Runs every benchmark once, briefly, on a release build: a benchmark that no
# longer builds, starts or makes the right loads is seen with the tests. The
# figures are written to BUILD/bench-once.txt and shown, never judged here:
# they come from a short run on whatever else the machine is doing.
# scripts/performance.sh measures them properly and compares them with the
# goals.
#
#   bash scripts/bench_once.sh BUILD     (BUILD: the release build folder)
set -uo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: bench_once.sh BUILD}
bench=$build/bench
program=$build/app/ics307-tune
out=$build/bench-once.txt
export ICS307_MODEM_RECORDER=$build/tests/support/libmodem_recorder.so
export ICS307_DECODE_RECORDING=$build/tests/support/decode_recording
: >"$out"
failed=0

# step NAME COMMAND...: one run, its figures appended to the record; bounded
# in time, so a benchmark that hangs fails rather than holding the suite.
step() {
    local name=$1
    shift
    echo "== $name" >>"$out"
    if ! timeout 120 "$@" >>"$out" 2>&1; then
        echo "bench_once: $name failed" | tee -a "$out" >&2
        failed=1
    fi
}

step planning_bench "$bench/planning_bench" --benchmark_min_time=0.05
step lineio_bench "$bench/lineio_bench" --benchmark_filter='^(Load/precise_pause|SweepPauses)'
step load_probe "$bench/load_probe" 100
step startup_probe env QT_QPA_PLATFORM=offscreen "$bench/startup_probe"
step cli_timing /usr/bin/python3 bench/cli_timing.py "$program" 3 101
step server_timing /usr/bin/python3 bench/server_timing.py "$program" 21
step vxi11_timing /usr/bin/python3 bench/vxi11_timing.py "$program" 21
if command -v Xvfb >/dev/null && command -v openbox >/dev/null && command -v xdotool >/dev/null; then
    step window_timing /usr/bin/python3 bench/window_timing.py "$program" 30 20
else
    echo "== window_timing: skipped, Xvfb, openbox or xdotool is missing" >>"$out"
fi
cat "$out"
exit $failed
