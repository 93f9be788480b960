#!/usr/bin/env python3
"""Times the SCPI server against the recorded serial device (a
pseudo-terminal with the modem recorder preloaded, no added latency), next
to the command line doing the same steps:

  server  one `ics307-tune --serve` on a loopback TCP port; for each step a
          "FREQ <kHz> KHZ;*OPC?" message and its answer, timed from the
          write to the answer (the round trip a test script sees).
  set     the same steps, each by starting `ics307-tune --set`, launch to
          exit.

The two take turns step by step, so a busy moment of the machine falls on
both. Every load is decoded from the records and checked against the tests'
chip oracle, so a figure counts only when the chip took the right words.
Prints "name value" lines for scripts/performance.sh.

    server_timing.py PROGRAM [STEPS]
Environment: ICS307_MODEM_RECORDER, ICS307_DECODE_RECORDING.
"""

import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "program"))
sys.path.insert(0, HERE)
from chip_oracle import expect  # noqa: E402
from recorded_port import RecordedPort  # noqa: E402
from thread_policy import thread_policies  # noqa: E402

FLOOR_MS = 5.5


def main():
    program = sys.argv[1]
    steps = int(sys.argv[2]) if len(sys.argv) > 2 else 301
    khzs = [100000 + 10 * (i % 2000) for i in range(steps)]
    tmp = tempfile.mkdtemp(prefix="ics307-server-bench-")
    served = RecordedPort(os.path.join(tmp, "ttySERVE"))
    spawned = RecordedPort(os.path.join(tmp, "ttySET"))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    server = subprocess.Popen([program, "--port", served.link_path, "--serve", "127.0.0.1:0"],
                              env=dict(env, **served.env()), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    try:
        found = re.search(r":(\d+) ", server.stdout.readline())
        sock = socket.create_connection(("127.0.0.1", int(found.group(1))), timeout=30)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        answers = sock.makefile("rb")
        set_env = dict(env, **spawned.env())
        round_trips, launches = [], []
        for khz in khzs:
            start = time.perf_counter()
            sock.sendall(b"FREQ %d KHZ;*OPC?\n" % khz)
            if answers.readline() != b"1\n":
                sys.exit("the server did not answer 1")
            round_trips.append(time.perf_counter() - start)
            start = time.perf_counter()
            done = subprocess.run([program, "--port", spawned.link_path, "--set", str(khz)],
                                  env=set_env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            launches.append(time.perf_counter() - start)
            if done.returncode != 0:
                sys.exit("--set failed: " + done.stderr.decode())
        sock.close()
        policy = thread_policies(server.pid)
    finally:
        server.terminate()
        server.wait(timeout=30)
    want = [expect(k)["bytes"] for k in khzs]
    for port in (served, spawned):
        decoded = port.decode()
        if decoded["loads"] != want or decoded["faults"] or decoded["partial"]:
            sys.exit("wrong loads on %s: %s" % (port.link_path, decoded["faults"]))
        port.close()

    server_ms = statistics.median(round_trips) * 1000
    set_ms = statistics.median(launches) * 1000
    print("steps", steps)
    print("server_median_ms %.3f" % server_ms)
    print("server_p90_ms %.3f" % (sorted(round_trips)[int(0.9 * steps)] * 1000))
    print("server_vs_floor %.3f" % (server_ms / FLOOR_MS))
    print("set_median_ms %.3f" % set_ms)
    print("set_vs_server %.1f" % (set_ms / server_ms))
    print("policy %s" % policy)
    print("load_average %.2f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
