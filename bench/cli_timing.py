#!/usr/bin/env python3
"""Times the command line against the recorded serial device (a
pseudo-terminal with the modem recorder preloaded, no added latency):

  set    `ics307-tune --set` as a whole process, launch to exit, next to
         bench/pyserial_set.py doing the same under the same preload; the
         median of RUNS runs each, taken in turns.
  sweep  a `--sweep` with `--dwell 0`: loads per second, from the recorded
         time stamps of the first and the last line change, and over the
         whole process.

Each run's record is decoded, so a figure only counts when the chip took
the right words. Prints "name value" lines for scripts/performance.sh.

    cli_timing.py PROGRAM [RUNS] [SWEEP_LOADS]
Environment: ICS307_MODEM_RECORDER, ICS307_DECODE_RECORDING.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "program"))
sys.path.insert(0, HERE)
from recorded_port import RecordedPort  # noqa: E402
from thread_policy import thread_policies  # noqa: E402

KHZ = "123450"
WORD = [57, 85, 155]


def timed(argv, env):
    """Seconds from launch to exit, and the monotonic clock at launch (ns),
    the clock the recorder stamps its records with."""
    launched = time.monotonic_ns()
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (argv[0], done.returncode, done.stderr.decode()))
    return elapsed, launched


def one_load(tmp, argv_for_port):
    # A fresh device and record each run.
    with RecordedPort(tempfile.mkdtemp(dir=tmp) + "/ttyBENCH") as port:
        env = dict(os.environ, **port.env())
        env.pop("DISPLAY", None)
        seconds, launched = timed(argv_for_port(port.link_path), env)
        decoded = port.decode()
        changes = [ns for ns, _, what, _ in port.lines() if what != "READ"]
    if decoded["loads"] != [WORD] or decoded["faults"]:
        sys.exit("wrong load from %s: %s" % (argv_for_port("PORT"), decoded))
    # Launch to the strobe's fall, and the strobe's fall to its rise.
    return seconds, (changes[0] - launched) / 1e9, (changes[-1] - changes[0]) / 1e9


def main():
    program = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    sweep_loads = int(sys.argv[3]) if len(sys.argv) > 3 else 1001
    script = os.path.join(HERE, "pyserial_set.py")
    with tempfile.TemporaryDirectory() as tmp:
        tune, pyserial = [], []
        for _ in range(runs):
            tune.append(one_load(tmp, lambda p: [program, "--port", p, "--set", KHZ]))
            pyserial.append(one_load(tmp, lambda p: ["/usr/bin/python3", script, p, KHZ]))
        def median_ms(runs, k):
            return statistics.median(run[k] for run in runs) * 1000

        tune_ms = median_ms(tune, 0)
        pyserial_ms = median_ms(pyserial, 0)
        print("set_tune_ms %.2f" % tune_ms)
        print("set_pyserial_ms %.2f" % pyserial_ms)
        print("set_ratio %.3f" % (tune_ms / pyserial_ms))
        print("set_tune_before_ms %.2f" % median_ms(tune, 1))
        print("set_tune_word_ms %.2f" % median_ms(tune, 2))
        print("set_pyserial_before_ms %.2f" % median_ms(pyserial, 1))
        print("set_pyserial_word_ms %.2f" % median_ms(pyserial, 2))

        last = 100000 + 10 * (sweep_loads - 1)
        with RecordedPort(os.path.join(tmp, "ttySWEEP")) as port:
            env = dict(os.environ, **port.env())
            start = time.perf_counter()
            sweep = subprocess.Popen([program, "--port", port.link_path, "--sweep",
                                      "100000:%d:10" % last, "--dwell", "0"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            # Read while the loads run: the loads' thread is there by then.
            time.sleep(0.05)
            policy = thread_policies(sweep.pid)
            _, problem = sweep.communicate()
            seconds = time.perf_counter() - start
            if sweep.returncode != 0:
                sys.exit("the sweep failed (%d): %s" % (sweep.returncode, problem.decode()))
            decoded = port.decode()
            records = port.lines()
            changes = [ns for ns, _, what, _ in records if what != "READ"]
            falls = [ns for ns, _, what, _ in records if what == "DTR=0"]
        if len(decoded["loads"]) != sweep_loads or decoded["faults"] or decoded["partial"]:
            sys.exit("the sweep did not load every word whole: %s" % decoded)
        # From the first change of the first load to the last change of the
        # last one; the last load's closing pause is the one not seen.
        recorded_s = (changes[-1] - changes[0]) / 1e9 + 0.0001
        print("sweep_loads %d" % sweep_loads)
        print("sweep_per_s %.1f" % (sweep_loads / recorded_s))
        print("sweep_process_per_s %.1f" % (sweep_loads / seconds))
        print("sweep_load_ms %.3f" % (recorded_s / sweep_loads * 1000))
        # One strobe fall to the next: a load and all that comes between two
        # loads. The median leaves out the loads during which another program
        # had the processor.
        gaps = [(b - a) / 1e6 for a, b in zip(falls, falls[1:])]
        print("sweep_median_load_ms %.3f" % statistics.median(gaps))
        print("sweep_median_per_s %.1f" % (1000 / statistics.median(gaps)))
        print("sweep_policy %s" % policy)
        print("load_average %.2f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
