#!/usr/bin/env bash
# Runs the benchmarks and the start-up probe on this machine and writes the
# performance record, docs/performance.md. Run it on an idle machine: the
# pauses are measured in wall time.
set -euo pipefail
cd "$(dirname "$0")/.."

# The tests' list brings Xvfb, openbox and xdotool for the start-up probe and
# the window's loads, and pySerial, the command line's yardstick; stress-ng
# is the busy machine the figures are measured beside once more.
bash scripts/setup.sh performance
cmake --preset release >/dev/null
cmake --build --preset release \
    --target planning_bench lineio_bench load_probe startup_probe modem_recorder >/dev/null
# The command line's figures: the program, and the recorded serial device.
cmake --build --preset release --target ics307-tune modem_recorder decode_recording >/dev/null

bench=build/release/bench
out=docs/performance.md
work=$(mktemp -d)
stress_pid=""
# A benchmark that fails under stress-ng must not leave it holding the cores.
trap 'rm -rf "$work"; [[ -z "$stress_pid" ]] || kill "$stress_pid" 2>/dev/null || true' EXIT

# field FILE ROW-NAME COLUMN: one value of a Google Benchmark CSV report.
field() {
    awk -F, -v row="$2" -v col="$3" '
        /^name,/ { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); idx[h] = i }; next }
        idx[col] { name = $1; gsub(/"/, "", name); if (name == row) { print $idx[col]; exit } }
    ' "$1"
}

# The pauses of a sweep first, since the rest is worth nothing if they run
# long: the median overshoot of a 0.1 ms pause must stay within a tenth of
# the pause, or every load runs long by it 55 times over. On a busy machine
# the median stays far below that; a spin margin that lets the pauses sleep
# past their end does not.
overshoot_limit_us=10
"$bench/lineio_bench" --benchmark_format=csv --benchmark_filter='^SweepPauses/' \
    >"$work/sweep_pauses.csv" 2>/dev/null
sweep_row=SweepPauses/loads/iterations:500/real_time
sweep_pauses=$(field "$work/sweep_pauses.csv" $sweep_row pauses)
sweep_median=$(field "$work/sweep_pauses.csv" $sweep_row median_us)
sweep_worst=$(field "$work/sweep_pauses.csv" $sweep_row worst_us)
if [[ -z "$sweep_median" ]]; then
    echo "performance.sh: the sweep's pauses were not measured (lineio_bench SweepPauses)" >&2
    exit 1
fi
if awk -v m="$sweep_median" -v l="$overshoot_limit_us" 'BEGIN { exit !(m > l) }'; then
    echo "performance.sh: the pauses run long: over a sweep's $sweep_pauses pauses of 0.1 ms" \
        "the median overshoot is $sweep_median µs, above the limit of $overshoot_limit_us µs" \
        "(lineio/precise_delay: the spin margin?)" >&2
    exit 1
fi

"$bench/planning_bench" --benchmark_format=csv --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true >"$work/planning.csv" 2>/dev/null
# The CSV report wants one set of counters a run, so each family runs apart.
"$bench/lineio_bench" --benchmark_format=csv --benchmark_filter='^Load/' >"$work/lineio.csv" 2>/dev/null
"$bench/lineio_bench" --benchmark_format=csv --benchmark_filter='^BM_PauseOvershoot/' \
    >"$work/pause.csv" 2>/dev/null
# The real line layer on a pseudo-terminal behind the recorded serial device:
# with a USB adapter's 1 ms round trip per line change, and with none.
recorder=build/release/tests/support/libmodem_recorder.so
LD_PRELOAD=$recorder MODEM_RECORDER_LATENCY_US=1000 "$bench/lineio_bench" --benchmark_format=csv \
    --benchmark_filter='^SerialLoad/' >"$work/serial_1ms.csv" 2>/dev/null
LD_PRELOAD=$recorder "$bench/lineio_bench" --benchmark_format=csv \
    --benchmark_filter='^SerialLoad/' >"$work/serial_0.csv" 2>/dev/null

fmt() { awk -v v="$1" -v p="$2" 'BEGIN { printf "%." p "f", v }'; }

search_us=$(field "$work/planning.csv" BM_FindDividers_median real_time)
search_unit=$(field "$work/planning.csv" BM_FindDividers_median time_unit | sed "s/^us$/µs/")
precise_ms=$(field "$work/lineio.csv" Load/precise_pause/min_time:2.000/real_time load_ms)
precise_ratio=$(field "$work/lineio.csv" Load/precise_pause/min_time:2.000/real_time vs_ideal)
precise_longest=$(field "$work/lineio.csv" Load/precise_pause/min_time:2.000/real_time longest_ms)
sleep_ms=$(field "$work/lineio.csv" Load/sleep_for_100us/min_time:2.000/real_time load_ms)
sleep_ratio=$(field "$work/lineio.csv" Load/sleep_for_100us/min_time:2.000/real_time vs_ideal)
row100=BM_PauseOvershoot/100/iterations:20000/real_time
over_median=$(field "$work/pause.csv" "$row100" median_us)
over_p99=$(field "$work/pause.csv" "$row100" p99_us)
over_max=$(field "$work/pause.csv" "$row100" max_us)
over_min=$(field "$work/pause.csv" "$row100" min_us)
serial_row=SerialLoad/recorded_pty/min_time:2.000/real_time
serial1_ms=$(field "$work/serial_1ms.csv" $serial_row load_ms)
serial1_ratio=$(field "$work/serial_1ms.csv" $serial_row vs_floor)
serial1_longest=$(field "$work/serial_1ms.csv" $serial_row longest_ms)
serial0_ms=$(field "$work/serial_0.csv" $serial_row load_ms)
serial0_ratio=$(field "$work/serial_0.csv" $serial_row vs_floor)
serial0_longest=$(field "$work/serial_0.csv" $serial_row longest_ms)
serial1_cpu=$(field "$work/serial_1ms.csv" $serial_row cpu_time)
serial0_cpu=$(field "$work/serial_0.csv" $serial_row cpu_time)
precise_cpu=$(field "$work/lineio.csv" Load/precise_pause/min_time:2.000/real_time cpu_time)
precise_vs_sleep=$(awk -v a="$precise_ms" -v b="$sleep_ms" 'BEGIN { printf "%.3f", a / b }')

# median FILE: the median of the numbers in FILE, one a line.
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# probe PLATFORM RUNS [WRAPPER...]: start-up to a painted window, whole
# process wall time, and peak memory, RUNS times; prints the three medians.
probe() {
    local platform=$1 runs=$2
    shift 2
    : >"$work/shown" && : >"$work/wall" && : >"$work/peak"
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s%N)
        QT_QPA_PLATFORM=$platform "$@" "$bench/startup_probe" >"$work/probe.out" 2>/dev/null
        end=$(date +%s%N)
        awk '/^shown_ms/ { print $2 }' "$work/probe.out" >>"$work/shown"
        awk '/^peak_kib/ { print $2 }' "$work/probe.out" >>"$work/peak"
        echo $(((end - start) / 1000)) >>"$work/wall"
    done
    echo "$(median "$work/shown") $(awk -v v="$(median "$work/wall")" 'BEGIN { print v / 1000 }') $(median "$work/peak")"
}

read -r off_shown off_wall off_peak < <(probe offscreen 11)
x11_row="| X11 (Xvfb) | not measured: xvfb-run is missing | | |"
if command -v xvfb-run >/dev/null; then
    # One server for all runs, so its own start-up is not counted.
    read -r x_shown x_wall x_peak < <(xvfb-run -a -s "-screen 0 1280x800x24" \
        bash -c "$(declare -f probe median); work=$work bench=$bench; probe xcb 11")
    x11_row="| X11 (Xvfb) | $(fmt "$x_shown" 1) ms | $(fmt "$x_wall" 1) ms | $(fmt "$((x_peak / 1024))" 0) MiB |"
fi

# --- The command line -------------------------------------------------------
# A one-shot --set, launch to exit, next to a plain pySerial script doing the
# same search and load, both against the recorded serial device (a
# pseudo-terminal behind the preloaded modem recorder, no added latency);
# then a --sweep with --dwell 0. bench/cli_timing.py checks every record.
ICS307_MODEM_RECORDER=build/release/tests/support/libmodem_recorder.so \
    ICS307_DECODE_RECORDING=build/release/tests/support/decode_recording \
    /usr/bin/python3 bench/cli_timing.py build/release/app/ics307-tune 31 1001 >"$work/cli.txt"
cli() { awk -v k="$1" '$1 == k { print $2 }' "$work/cli.txt"; }
cli_set_ms=$(cli set_tune_ms)
cli_pyserial_ms=$(cli set_pyserial_ms)
cli_ratio=$(cli set_ratio)
cli_before_ms=$(cli set_tune_before_ms)
cli_word_ms=$(cli set_tune_word_ms)
cli_py_before_ms=$(cli set_pyserial_before_ms)
cli_py_word_ms=$(cli set_pyserial_word_ms)
cli_third_ms=$(awk -v p="$cli_pyserial_ms" 'BEGIN { printf "%.2f", p / 3 }')
cli_sweep_loads=$(cli sweep_loads)
cli_per_s=$(cli sweep_per_s)
cli_process_per_s=$(cli sweep_process_per_s)
cli_load_ms=$(cli sweep_load_ms)
cli_median_load_ms=$(cli sweep_median_load_ms)
cli_median_per_s=$(cli sweep_median_per_s)
cli_allowed=$(awk 'BEGIN { printf "%.1f", 1000 / 5.5 }')
cli_goal_rate=$(awk 'BEGIN { printf "%.1f", 0.97 * 1000 / 5.5 }')
cli_rate_share=$(awk -v r="$cli_per_s" 'BEGIN { printf "%.3f", r * 5.5 / 1000 }')
cli_verdict() { awk -v ok="$1" 'BEGIN { print (ok ? "met" : "not met") }'; }
cli_set_verdict=$(cli_verdict "$(awk -v r="$cli_ratio" 'BEGIN { print (r <= 1 / 3) }')")
cli_rate_verdict=$(cli_verdict "$(awk -v r="$cli_per_s" -v g="$cli_goal_rate" 'BEGIN { print (r >= g) }')")
# --- end of the command line -------------------------------------------------

# --- The server ---------------------------------------------------------------
# FREQ + *OPC? round trips to one --serve, next to a --set per step, in turns,
# both on the recorded serial device; bench/server_timing.py checks the loads.
ICS307_MODEM_RECORDER=build/release/tests/support/libmodem_recorder.so \
    ICS307_DECODE_RECORDING=build/release/tests/support/decode_recording \
    /usr/bin/python3 bench/server_timing.py build/release/app/ics307-tune 501 >"$work/server.txt"
srv() { awk -v k="$1" '$1 == k { print $2 }' "$work/server.txt"; }
srv_steps=$(srv steps)
srv_ms=$(srv server_median_ms)
srv_p90_ms=$(srv server_p90_ms)
srv_ratio=$(srv server_vs_floor)
srv_set_ms=$(srv set_median_ms)
srv_set_times=$(srv set_vs_server)
srv_verdict=$(cli_verdict "$(awk -v r="$srv_ratio" 'BEGIN { print (r <= 1.05) }')")
# The same round trip over a VXI-11 link, in turns with a raw socket of the
# same server, with an rpcbind of its own in a network namespace (root).
ICS307_MODEM_RECORDER=build/release/tests/support/libmodem_recorder.so \
    ICS307_DECODE_RECORDING=build/release/tests/support/decode_recording \
    /usr/bin/python3 bench/vxi11_timing.py build/release/app/ics307-tune 301 >"$work/vxi11.txt"
vxi() { awk -v k="$1" '$1 == k { print $2 }' "$work/vxi11.txt"; }
if grep -q '^skipped' "$work/vxi11.txt"; then
    vxi_row="| \`FREQ\` + \`*OPC?\` over a VXI-11 link | not measured: $(sed 's/^skipped //' "$work/vxi11.txt") | |"
    vxi_raw_row=""
else
    vxi_row="| \`FREQ\` + \`*OPC?\` over a VXI-11 link (\`device_write\`, \`device_read\`), in turns with a raw socket | $(fmt "$(vxi vxi11_median_ms)" 3) ms (90th percentile $(fmt "$(vxi vxi11_p90_ms)" 3) ms) | $(vxi vxi11_vs_floor) |"
    vxi_raw_row="| the raw socket it took turns with | $(fmt "$(vxi raw_median_ms)" 3) ms | $(vxi raw_vs_floor) |"
fi
vxi_verdict="not measured"
if ! grep -q '^skipped' "$work/vxi11.txt"; then
    vxi_verdict=$(cli_verdict "$(awk -v r="$(vxi vxi11_vs_floor)" 'BEGIN { print (r <= 1.05) }')")
fi
# --- end of the server ----------------------------------------------------------

# --- The window's loads -----------------------------------------------------------
# Right-arrow presses through a virtual X server, one every 20 ms, each a load
# and a repaint; every load's time from the record, against 5.5 ms.
ICS307_MODEM_RECORDER=build/release/tests/support/libmodem_recorder.so \
    ICS307_DECODE_RECORDING=build/release/tests/support/decode_recording \
    /usr/bin/python3 bench/window_timing.py build/release/app/ics307-tune 400 20 >"$work/window.txt"
win() { awk -v k="$1" '$1 == k { print $2 }' "$work/window.txt"; }
win_verdict=$(cli_verdict "$(awk -v r="$(win vs_ideal)" 'BEGIN { print (r <= 1.05) }')")
# --- end of the window's loads -----------------------------------------------------

# --- The goals, and the same measures on a busy machine ---------------------------
# The goals hold for the benchmarks run alone; beside stress-ng's two busy
# processes (one per core) the same measures are recorded, with no goal, to
# show how the tool degrades when it must wait for a processor.
cli_share=$cli_rate_share
busy_note="not measured: stress-ng is missing"
if command -v stress-ng >/dev/null; then
    stress-ng --cpu 2 --timeout 900s --quiet &
    stress_pid=$!
    sleep 2
    ICS307_MODEM_RECORDER=build/release/tests/support/libmodem_recorder.so \
        ICS307_DECODE_RECORDING=build/release/tests/support/decode_recording \
        /usr/bin/python3 bench/cli_timing.py build/release/app/ics307-tune 3 1001 >"$work/cli_busy.txt"
    ICS307_MODEM_RECORDER=build/release/tests/support/libmodem_recorder.so \
        ICS307_DECODE_RECORDING=build/release/tests/support/decode_recording \
        /usr/bin/python3 bench/server_timing.py build/release/app/ics307-tune 201 >"$work/server_busy.txt"
    ICS307_MODEM_RECORDER=build/release/tests/support/libmodem_recorder.so \
        ICS307_DECODE_RECORDING=build/release/tests/support/decode_recording \
        /usr/bin/python3 bench/window_timing.py build/release/app/ics307-tune 200 20 >"$work/window_busy.txt"
    kill "$stress_pid" 2>/dev/null || true
    wait "$stress_pid" 2>/dev/null || true
    busy_note=""
fi
busy() { awk -v k="$2" '$1 == k { print $2 }' "$work/$1_busy.txt" 2>/dev/null; }
busy_share=$(awk -v r="$(busy cli sweep_per_s)" 'BEGIN { printf "%.3f", r * 5.5 / 1000 }')
goal_row() { # WHAT GOAL FIGURE LOAD POLICY VERDICT
    echo "| $1 | $2 | **$3** | $4 | $5 | $6 |"
}
goals_rows=$(
    goal_row "\`--sweep\` with no dwell, loads a second against one per 5.5 ms" "at least 0.97" \
        "$cli_share" "$(cli load_average)" "$(cli sweep_policy)" "$cli_rate_verdict"
    goal_row "the server's \`FREQ …;*OPC?\` round trip against 5.5 ms" "at most 1.05" \
        "$srv_ratio" "$(srv load_average)" "$(srv policy)" "$srv_verdict"
    goal_row "the same round trip over a VXI-11 link (\`device_write\`, \`device_read\`)" "at most 1.05" \
        "$(vxi vxi11_vs_floor)" "$(vxi load_average)" "$(vxi policy)" "$vxi_verdict"
    goal_row "a load from the window while it repaints, against 5.5 ms" "at most 1.05" \
        "$(win vs_ideal)" "$(win load_average)" "$(win policy)" "$win_verdict"
)
busy_rows="| (beside \`stress-ng --cpu 2\`) | $busy_note | | |"
if [[ -z "$busy_note" ]]; then
    busy_rows=$(
        echo "| \`--sweep\`, share of the pauses' rate | $cli_share | $busy_share | $(busy cli load_average) |"
        echo "| server round trip against 5.5 ms | $srv_ratio | $(busy server server_vs_floor) | $(busy server load_average) |"
        echo "| window load against 5.5 ms (mean) | $(win vs_ideal) | $(busy window vs_ideal) | $(busy window load_average) |"
        echo "| window load, 90th percentile | $(fmt "$(win load_p90_ms)" 3) ms | $(fmt "$(busy window load_p90_ms)" 3) ms | |"
    )
fi
# --- end of the goals --------------------------------------------------------------

# --- The Windows build under Wine -------------------------------------------------
# bench/load_probe needs nothing but the toolkit-free code, so the Windows
# cross build has it; it runs under Wine beside the Linux build's.
"$bench/load_probe" 500 >"$work/probe_linux.txt"
# Wine's console ends its lines with a carriage return.
probe() { tr -d '\r' <"$work/probe_$1.txt" 2>/dev/null | awk -v k="$2" '$1 == k { print $2 }'; }
wine_note="not measured: the mingw-w64 cross compiler or Wine is missing"
if command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
    { command -v wine64 >/dev/null || command -v wine >/dev/null || [[ -x /usr/lib/wine/wine64 ]]; }; then
    if cmake --preset windows-cross >/dev/null && cmake --build --preset windows-cross --target load_probe >/dev/null &&
        cmake/wine-run.sh "$PWD/build/windows-cross/tests/wine-prefix" build/windows-cross/bench/load_probe.exe 500 \
            >"$work/probe_wine.txt" 2>/dev/null; then
        wine_note=""
    else
        wine_note="not measured: the Windows build or Wine failed"
    fi
fi
probe_row() { # WHAT KEY DIGITS
    local w cell=$wine_note
    w=$(probe wine "$2")
    [[ -n "$w" ]] && cell=$(fmt "$w" "$3")
    echo "| $1 | $(fmt "$(probe linux "$2")" "$3") | $cell |"
}
probe_rows=$(
    probe_row "one load on the calling thread, against 5.5 ms" load_vs_ideal 3
    probe_row "one pause's overshoot, median (µs)" pause_median_us 2
    probe_row "one pause's overshoot, 99th percentile (µs)" pause_p99_us 1
    probe_row "a sweep through the session, each step queued while the one before runs: share of the pauses' rate" sweep_queued_share 3
    probe_row "the same, each load waited for before the next is asked for" sweep_waited_share 3
)
# --- end of the Windows build ------------------------------------------------------

# --- The server's memory ---------------------------------------------------------
# The longest messages a client can send, to one --serve on the demo chip:
# peak resident memory above idle, one client and 16 at once, and another
# client's *IDN? meanwhile; bench/server_memory.py.
/usr/bin/python3 bench/server_memory.py build/release/app/ics307-tune 50 >"$work/memory.txt"
mem() { awk -v k="$1" '$1 == k { print $2 }' "$work/memory.txt"; }
mib() { awk -v v="$1" 'BEGIN { printf "%.1f", v / 1024 }'; }
mem_idle=$(mib "$(mem idle_rss_kib)")
mem_goal_kib=$((16 * 1024))
mem_worst=0
for key in flood_one_peak_kib flood_sixteen_peak_kib deep_one_peak_kib deep_sixteen_peak_kib; do
    [ "$(mem $key)" -gt "$mem_worst" ] && mem_worst=$(mem $key)
done
mem_verdict=$(cli_verdict "$((mem_worst < mem_goal_kib))")
mem_row() {
    echo "| $1 | $(mib "$(mem "$2"_one_peak_kib)") MiB | $(mib "$(mem "$2"_sixteen_peak_kib)") MiB" \
        "($(fmt "$(mem "$2"_sixteen_s)" 1) s) | $(fmt "$(mem "$2"_idn_median_ms)" 1) ms," \
        "at most $(fmt "$(mem "$2"_idn_max_ms)" 1) ms ($(mem "$2"_idn_asked) asked) |"
}
mem_flood_row=$(mem_row "the flood: 7 mnemonics of 4500 characters, then 16000 units" flood)
mem_deep_row=$(mem_row "the deepest path of 12-character mnemonics, then 32700 units" deep)
# --- end of the server's memory ----------------------------------------------------

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
mem=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
os=$(. /etc/os-release && echo "$PRETTY_NAME")
qt=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo unknown)
cxx=$(c++ --version | head -n 1)

cat >"$out" <<DOC
# Performance record

Written by \`scripts/performance.sh\` on $(date -u +%Y-%m-%d); run it again to
bring the figures up to date. Medians unless said otherwise.

## Machine

| | |
|---|---|
| processor | $cpu, $(nproc) cores |
| memory | $mem |
| system | $os, Linux $(uname -r) |
| compiler | $cxx |
| Qt | $qt |
| build | the \`release\` preset (RelWithDebInfo) |

## The goals

A load is 55 pauses of 0.1 ms, so nothing can load the chip faster than
5.5 ms on a port whose line changes cost nothing. Three measures set the
tool against that floor, each measured side by side in one run of this
script, with the load average when it ended (the pauses are wall time, so a
busy machine shows in them) and the scheduling policy the program's threads
ran with: the goals are to hold without real-time priority, which a user in
\`dialout\` does not have. Each is described in its own section below.

| measure | goal | measured | load average | scheduling | |
|---|---|---|---|---|---|
$goals_rows

The same measures beside \`stress-ng --cpu 2\` (a busy process for each
core), shorter, with no goal: how the tool degrades when it has to wait for
a processor.

| measure | alone | beside stress-ng | load average then |
|---|---|---|---|
$busy_rows

## Where the time went

Profiled on 2026-12-13 on this machine, shared with other builds (load
average 2 to 5), before the changes below; \`strace -c -f\` over a
\`--sweep\` of 1001 loads, and the record's own time stamps split each
load into the word (the strobe's fall to its rise, plus the closing pause)
and the time between two words:

- Inside a word, 77 line changes: on the recorded pseudo-terminal each one
  is the preloaded recorder's work (an \`fstat\`, an \`access\` for its
  unplug file, a \`getpid\` and a \`write\` of the record, and the kernel's
  own break call for TXD: about 4.3 system calls a change, 336 a load). That
  is 110 to 150 µs a word, 2 to 3 % of the floor, and it belongs to the
  instrument: on a port whose changes cost nothing the same word takes the
  pauses' time to within 0.1 % (bench/load_probe below). The tool itself
  makes one call a change and nothing else in a word: no allocation, no
  logging, no lock.
- Between two words of a sweep, 150 to 215 µs (median): the loads' thread
  woke the command line's thread (a futex), which printed the line, ran the
  divider search for the next step (56 µs, the walk over all 29618 pairs)
  and queued it, waking the loads' thread again. Six futex calls a load,
  and two threads that each had to wait for a processor on a busy machine.
- The server's round trip, 6.0 to 6.1 ms: 150 to 225 µs from the client's
  write to the strobe's fall (the socket, the event loop, the divider search
  and the wake of the loads' thread), the word, and 130 to 160 µs from the
  closing pause's end to the answer (the hand-over back to the event loop
  and the socket).
- The window: loads on their own thread, asked for after the fields and the
  status line had been given their new texts; with the X server and the
  repaint on two cores, a word now and then lost the processor in its
  middle (90th percentile 6.2 to 6.7 ms a word).

What changed:

- The divider search tries, for each RDW, only the VDWs around its ideal
  (the error is V-shaped in VDW), in the walk's order: the same choice as
  the walk, in 1 µs instead of 56 (planning/divider_search.cpp; a test holds
  it to the walk over every pair). Every front end plans a load between a
  request and its first line change.
- A sweep with no dwell queues each step while the step before runs, so the
  loads' thread goes from one word straight to the next; each load's line
  is written on that thread before the next word, and the next step goes
  on only from a word the chip took, whose line was written, while no stop
  has come (chipload's \`LoadJob::mayStart\`, asked on the loads' thread).
  The order and wholeness of the loads and the stop after the load in
  progress are as before; between two words there is now no hand-over at
  all (20 µs median, the line's write included).
- The window asks for the load before it gives the fields their texts, so
  the word starts before the layout and repaint rather than beside them.

## Before and after

Measured by hand on 2026-12-13, the tree before these changes and after them
built side by side, in 8 runs each taken in turns (\`--sweep\` of 1001 loads,
200 server round trips with 10 ms between them and no \`--set\` between,
150 window keys), on this machine while other builds and a fuzz run took
one to two of its cores (load average 1.8 to 4.5). Each cell gives the
range of the runs' medians (the window: of their means).

| measure | before | after |
|---|---|---|
| divider search, one call | 56 µs | 0.8 to 1.7 µs |
| a \`--sweep\`: between two words (the strobe's rise and closing pause to the next fall) | 59 to 243 µs | 20 to 47 µs |
| a \`--sweep\`: a word, the strobe's fall to its rise plus the closing pause | 5.63 to 9.71 ms | 5.62 to 10.06 ms |
| a \`--sweep\`: share of the pauses' rate | 0.47 to 0.95 | 0.53 to 0.87 |
| the server: client's write to the strobe's fall | 149 to 217 µs | 77 to 177 µs |
| the server: round trip against 5.5 ms | 1.08 to 2.49 | 1.065 to 1.11 (one run 3.6) |
| the window: a load against 5.5 ms | 1.07 to 1.74 | 1.06 to 1.31 |

The time a word takes and so the rates were decided by the load of the
machine in each run far more than by the tree, and the two trees had
different luck; what the changes removed shows in the figures that hardly
depend on it: the time between two words of a sweep, which is now no
hand-over at all, and the server's time to its first line change, which no
longer holds the 56 µs divider search. The one way the new sweep fared
worse on the busy machine was its words: a thread that runs word after word
without a sleep is never woken anew, so the kernel left it sharing a core
with a busy process while the other core was free, and cut its words. It
now sleeps for a moment between two words whenever the scheduler took its
processor during the last one (\`lineio::MoveIfCrowded\`), and so wakes on
the free core; beside \`stress-ng --cpu 1\` on the same busy machine, three
runs each in turns, the sweep's share of the pauses' rate was 0.52, 0.62
and 0.59 with that sleep, 0.46, 0.53 and 0.44 without it, and 0.56, 0.72
and 0.49 before these changes. Beside \`stress-ng --cpu 2\` (a sweep of 501
loads, two runs each in turns, load average 1.3 to 1.9 besides): 0.65 and
0.68 with it, 0.66 and 0.66 without, 0.51 and 0.57 before.

The goals' own figures are in the table at the top, from the run of this
script that wrote this file, with the load average it ended with: the goals
are for a quiet machine, so a run beside other work says less about them. Real-time priority (\`SCHED_FIFO\`) is not asked for: the goals are
for a user in \`dialout\`, who cannot have it, and the tables record the
policy the threads ran with.

## Divider search

One \`FindDividers\` call (the choice of the walk over all 29618 divider pairs), over targets spread across
120000..600000 kHz (\`bench/planning_bench\`, median of 5 repetitions):
**$(fmt "$search_us" 1) $search_unit**.

## Loading the chip

One whole program-word load (55 pauses of 0.1 ms, ideal 5.5 ms) on a line
whose changes cost nothing, so the figures are the pauses' alone
(\`bench/lineio_bench\`):

| pause | load | against the ideal | longest load |
|---|---|---|---|
| the tool's pause (sleep, then spin on the monotonic clock) | $(fmt "$precise_ms" 3) ms | $(fmt "$precise_ratio" 3) | $(fmt "$precise_longest" 3) ms |
| plain \`sleep_for(100us)\` | $(fmt "$sleep_ms" 3) ms | $(fmt "$sleep_ratio" 3) | |

The tool's load takes $precise_vs_sleep of the time the plain-sleep load takes.

The same load through the real serial line layer (\`SerialLines\`, one
system call per line change: 77 a load, none that reads the lines), on a
pseudo-terminal whose modem calls the recorded serial device answers
(\`tests/support/libmodem_recorder.so\`, preloaded). With a simulated USB
adapter's round trip of 1 ms per call, the floor is 77 round trips plus the
55 pauses, 82.5 ms; the goal is at most 1.05 times the floor.

| round trip per call | floor | load | against the floor | longest load | processor time a load |
|---|---|---|---|---|---|
| 1 ms | 82.5 ms | $(fmt "$serial1_ms" 3) ms | $(fmt "$serial1_ratio" 3) | $(fmt "$serial1_longest" 3) ms | $(fmt "$serial1_cpu" 3) ms |
| none | 5.5 ms | $(fmt "$serial0_ms" 3) ms | $(fmt "$serial0_ratio" 3) | $(fmt "$serial0_longest" 3) ms | $(fmt "$serial0_cpu" 3) ms |

Both the pauses and the simulated round trips spin on the clock, so a load
that loses the processor to other work runs long: the processor time a load
used (the quiet line's load above: $(fmt "$precise_cpu" 3) ms) tells the
layer's own cost apart from a busy machine. The load average was
$(cut -d' ' -f1 /proc/loadavg) when the script ended.

Overshoot of one 0.1 ms pause over 20000 pauses: median
$(fmt "$over_median" 2) µs, 99th percentile $(fmt "$over_p99" 2) µs, maximum
$(fmt "$over_max" 1) µs; the smallest was $(fmt "$over_min" 3) µs (a negative
value would be a pause that ended early). A large maximum comes from the
thread losing the processor, not from the pause.

Overshoot of every pause of a sweep of 500 loads as the loads make them
($(fmt "$sweep_pauses" 0) pauses, \`SweepPauses/loads\`): median $(fmt "$sweep_median" 2) µs, worst
$(fmt "$sweep_worst" 1) µs. The script stops with an error when the median is above
$overshoot_limit_us µs, a tenth of the pause: a spin margin that let each pause run
half a millisecond long (a load of about 33 ms in place of 5.5) would stop it.

## Start-up

\`bench/startup_probe\` starts the window as the program does, on a line that
does nothing in place of the serial port, and quits once the window has
painted itself. "To the painted window" counts from \`main\`; "whole process"
is the wall time from launch to exit, the loading of the Qt libraries
included. Peak memory is the kernel's peak resident set (VmHWM) at the
painted window. 11 runs each.

| platform | to the painted window | whole process | peak memory |
|---|---|---|---|
| offscreen | $(fmt "$off_shown" 1) ms | $(fmt "$off_wall" 1) ms | $(fmt "$((off_peak / 1024))" 0) MiB |
$x11_row

## The command line

Against the recorded serial device: a pseudo-terminal whose modem-control and
break calls the preloaded \`tests/support/libmodem_recorder.so\` answers and
records, with no added latency, so the figures are the programs' own and the
pauses'. Every run's record is decoded through the chip model and must show
the right words (\`bench/cli_timing.py\`).

A one-shot \`ics307-tune --set 123450\`, launch to exit, next to
\`bench/pyserial_set.py\`, a plain pySerial script (Debian's python3-serial)
with the same exhaustive search and the same load with \`time.sleep(0.0001)\`
pauses, under the same preload; median of 31 runs each, taken in turns:

| program | whole process | launch to the strobe's fall | the word, strobe fall to rise |
|---|---|---|---|
| \`ics307-tune --set\` | $(fmt "$cli_set_ms" 2) ms | $(fmt "$cli_before_ms" 2) ms | $(fmt "$cli_word_ms" 2) ms |
| \`bench/pyserial_set.py\` | $(fmt "$cli_pyserial_ms" 2) ms | $(fmt "$cli_py_before_ms" 2) ms | $(fmt "$cli_py_word_ms" 2) ms |

ics307-tune takes **$cli_ratio** of the script's time; the goal, at most a
third ($cli_third_ms ms), is $cli_set_verdict. The word's 54 pauses inside the strobe's low
time are 5.4 ms that no program can save; what ics307-tune spends before
them is mostly the start of the process and of Qt Core, which the command
line needs for its options (the window's Qt Gui and Qt Widgets are a module
it does not load).

A sweep of $cli_sweep_loads loads with \`--dwell 0\`: **$(fmt "$cli_per_s" 1) loads per
second** from the recorded time stamps ($(fmt "$cli_load_ms" 3) ms a load), $(fmt "$cli_process_per_s" 1)
over the whole process. The pauses allow $cli_allowed a second (one load per 5.5 ms), so
this is $cli_rate_share of that; the goal, at least 0.97 ($cli_goal_rate a second), is
$cli_rate_verdict. From one strobe fall to the next the median is $(fmt "$cli_median_load_ms" 3) ms, or
$(fmt "$cli_median_per_s" 1) loads a second: the loads during which another program had the
processor are what the mean loses. Each step is queued while the one before
runs, so no hand-over lies between two words: beyond its pauses a load holds
the recorder's 77 line calls (about 110 µs) and, between words, the write of
its line (about 20 µs).

## The server

\`ics307-tune --serve\` on a loopback TCP port, with the recorded serial
device as above; a client sends \`FREQ <kHz> KHZ;*OPC?\` and waits for the
answer, $srv_steps steps of 10 kHz. Between two of its steps the same step is made by
starting \`ics307-tune --set\`, so both see the machine alike
(\`bench/server_timing.py\`; every load of both is decoded and checked
against the tests' chip oracle).

| each step | median | against the load's floor of 5.5 ms |
|---|---|---|
| \`FREQ\` + \`*OPC?\` round trip to the server | $(fmt "$srv_ms" 3) ms (90th percentile $(fmt "$srv_p90_ms" 3) ms) | $srv_ratio |
| \`ics307-tune --set\`, launch to exit | $(fmt "$srv_set_ms" 3) ms | |
$vxi_row
$vxi_raw_row

The goal for the server, at most 1.05 times the floor, is $srv_verdict; a step
through the server takes 1/$srv_set_times of a \`--set\`. Beyond the load itself
(the word and the recorder's 77 line calls), the round trip holds the
loopback socket both ways and two hand-overs between threads, from the event
loop to the tuning session's thread and back, each of which waits for a
processor on a busy machine. A VXI-11 link (\`bench/vxi11_timing.py\`, through
pyvisa-py's own VXI-11 client, found through an rpcbind of the bench's own)
adds two RPC calls where the raw socket has one message and its answer.

## The window's loads

The program's window on a virtual X server (Xvfb, with openbox), on the
recorded serial device; $(win keys) presses of the Right arrow through the X
server (\`xdotool\`), one every $(win gap_ms) ms, each a load of the next 10 kHz
step and a repaint of the fields and the status line while the load runs
(\`bench/window_timing.py\`; every load is decoded and checked against the
tests' chip oracle). $(win loads) loads were made: a key that comes while the
load of the one before still waits takes its place, as the window does. A load's time is the strobe's fall to its rise, plus the
closing pause, from the record.

| mean | median | 90th percentile | longest | mean against 5.5 ms |
|---|---|---|---|---|
| $(fmt "$(win load_mean_ms)" 3) ms | $(fmt "$(win load_median_ms)" 3) ms | $(fmt "$(win load_p90_ms)" 3) ms | $(fmt "$(win load_longest_ms)" 3) ms | $(win vs_ideal) |

The goal, at most 1.05 times the ideal, is $win_verdict.

## The Windows build under Wine

\`bench/load_probe\` needs only the toolkit-free code (the pauses, the load
sequence, the tuning session), so the Windows cross build has it too: here it
ran under Wine beside the Linux build's, 500 loads each on a line whose
changes cost nothing. Wine's timers are not Windows', so these figures have
no goal. The command line, the server and the window need Qt, which the
Windows build does not have yet: their figures cannot be measured there.

| measure | Linux | Windows under Wine |
|---|---|---|
$probe_rows

## The server's memory

The longest messages a client can send (just under the 64 KiB message
limit), to \`ics307-tune --port demo --serve\` on loopback
(\`bench/server_memory.py\`): the flood that once raised the server's resident
memory from 13 MB to 549 MB, seven mnemonics of 4500 characters joined by
\`:\`, then \`X;\` and 16000 units of \`Y;\` that each continue that header path
(now refused at its first mnemonic, -112); and the most units a message can
have the server carry out, the deepest path it takes of 12-character
mnemonics, then 32700 units that continue it (each an undefined header). The
peak resident memory (VmHWM, reset before each phase) is given above the idle
server's $mem_idle MiB, for one client sending the message once and for 16
clients sending it 50 times each at once (their wall time in brackets); then,
while 15 clients send it so, the time another client's \`*IDN?\` waits for its
answer (median, and the longest).

| message | one client | 16 clients at once | another client's \`*IDN?\` |
|---|---|---|---|
$mem_flood_row
$mem_deep_row

The goal, under 16 MiB above idle, is $mem_verdict. The server reads a message's
units one at a time as it carries them out, so what a message holds is the
message and one unit, whatever its units repeat. A client has the server for
at most 1024 units at a time before the others get their turn, so another
client's \`*IDN?\` waits for a few such turns, not for whole messages of
thousands of units (1.4 s before the turns, on this machine).

## Reproducing by hand

\`\`\`sh
cmake --preset release && cmake --build --preset release
build/release/bench/planning_bench
build/release/bench/lineio_bench
LD_PRELOAD=build/release/tests/support/libmodem_recorder.so MODEM_RECORDER_LATENCY_US=1000 \\
    build/release/bench/lineio_bench --benchmark_filter='^SerialLoad/'
QT_QPA_PLATFORM=offscreen build/release/bench/startup_probe
ICS307_MODEM_RECORDER=build/release/tests/support/libmodem_recorder.so \\
    ICS307_DECODE_RECORDING=build/release/tests/support/decode_recording \\
    /usr/bin/python3 bench/cli_timing.py build/release/app/ics307-tune
ICS307_MODEM_RECORDER=build/release/tests/support/libmodem_recorder.so \\
    ICS307_DECODE_RECORDING=build/release/tests/support/decode_recording \\
    /usr/bin/python3 bench/server_timing.py build/release/app/ics307-tune
ICS307_MODEM_RECORDER=build/release/tests/support/libmodem_recorder.so \\
    ICS307_DECODE_RECORDING=build/release/tests/support/decode_recording \\
    /usr/bin/python3 bench/vxi11_timing.py build/release/app/ics307-tune
ICS307_MODEM_RECORDER=build/release/tests/support/libmodem_recorder.so \\
    ICS307_DECODE_RECORDING=build/release/tests/support/decode_recording \\
    /usr/bin/python3 bench/window_timing.py build/release/app/ics307-tune
build/release/bench/load_probe
/usr/bin/python3 bench/server_memory.py build/release/app/ics307-tune
\`\`\`
DOC
echo "wrote $out"
# The goals are said, never enforced: the figures are wall time.
echo "goals (load average $(cut -d' ' -f1 /proc/loadavg)):"
echo "  --sweep at $cli_share of the pauses' rate, at least 0.97: $cli_rate_verdict"
echo "  the server's round trip at $srv_ratio x 5.5 ms, at most 1.05: $srv_verdict"
echo "  the same over a VXI-11 link at $(vxi vxi11_vs_floor) x 5.5 ms, at most 1.05: $vxi_verdict"
echo "  the window's loads at $(win vs_ideal) x 5.5 ms, at most 1.05: $win_verdict"
