#!/usr/bin/env python3
"""Times the loads the window makes while it repaints, against the recorded
serial device (a pseudo-terminal with the modem recorder preloaded, no added
latency), on a virtual X server with a window manager:

  keys    KEYS presses of the Right arrow through the X server (xdotool),
          one every GAP_MS, each moving the slider 10 kHz, so each asks for
          one load and a repaint of the fields and the status line while the
          load runs.

Each load's time is read from the record, from the strobe's fall to its
rise plus the closing pause, and set against the ideal of 55 pauses of
0.1 ms: what the load's thread loses to the window, the X server and the
rest of the machine. Every load is decoded and checked against the tests'
chip oracle, so a figure counts only when the chip took the right words.
Prints "name value" lines for scripts/performance.sh.

    window_timing.py PROGRAM [KEYS] [GAP_MS]
Environment: ICS307_MODEM_RECORDER, ICS307_DECODE_RECORDING.
"""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "program"))
sys.path.insert(0, HERE)
from chip_oracle import expect  # noqa: E402
from recorded_port import RecordedPort  # noqa: E402
from thread_policy import thread_policies  # noqa: E402
from xsession import XSession  # noqa: E402

IDEAL_MS = 5.5
START = 6000  # the slider's value at start, 60000 kHz


def settled(port, last, timeout=60):
    """The decoded record once the last key's word has been loaded."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        decoded = port.decode()
        if decoded["loads"] and decoded["loads"][-1] == last:
            return decoded
        time.sleep(0.05)
    sys.exit("the window never loaded the last key's word: %s" % port.decode()["loads"][-3:])


def in_order(loads, want):
    """Whether the loads are words of the keys' values, in the keys' order:
    a value whose load was still waiting when the next key came is skipped,
    as the window does when keys come faster than loads."""
    remaining = iter(want)
    return all(any(load == w for w in remaining) for load in loads)


def main():
    program = sys.argv[1]
    keys = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    gap_ms = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    with XSession() as x:
        port = RecordedPort(os.path.join(x.tmp, "ttyBENCH"))
        try:
            proc = x.start([program, "--port", port.link_path], extra_env=port.env())
            x.wait_window("ICS307-2")
            x.xdotool("key", "--delay", gap_ms, *["Right"] * keys)
            want = [expect(10 * (START + i))["bytes"] for i in range(1, keys + 1)]
            decoded = settled(port, want[-1])
            policy = thread_policies(proc.pid)
            records = [(ns, what) for ns, _, what, result in port.lines()
                       if what != "READ" and result == "ok"]
        finally:
            port.close()
    if not in_order(decoded["loads"], want) or decoded["faults"] or decoded["partial"]:
        sys.exit("the window's loads were not the keys' words, whole: %s" % decoded["faults"])
    falls = [ns for ns, what in records if what == "DTR=0"]
    rises = [ns for ns, what in records if what == "DTR=1"]
    spans = [(rise - fall) / 1e6 + 0.1 for fall, rise in zip(falls, rises)]
    mean = statistics.mean(spans)
    print("keys %d" % keys)
    print("loads %d" % len(spans))
    print("gap_ms %d" % gap_ms)
    print("load_mean_ms %.3f" % mean)
    print("load_median_ms %.3f" % statistics.median(spans))
    print("load_p90_ms %.3f" % sorted(spans)[int(0.9 * len(spans))])
    print("load_longest_ms %.3f" % max(spans))
    print("vs_ideal %.3f" % (mean / IDEAL_MS))
    print("policy %s" % policy)
    print("load_average %.2f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
