#!/usr/bin/env python3
"""Times a VXI-11 link's round trip against the raw socket's, on one
`ics307-tune --serve` driving the recorded serial device (a pseudo-terminal
with the modem recorder preloaded, no added latency):

  vxi11  for each step a device_write of "FREQ <kHz> KHZ;*OPC?" and the
         device_read of its answer, through pyvisa-py's own VXI-11 client,
         timed from the write to the answer;
  raw    the same message and answer on a raw socket of the same server.

The two take turns step by step, so a busy moment of the machine falls on
both. Every load is decoded from the record and checked against the tests'
chip oracle. The portmapper that finds the link is an rpcbind of the
bench's own, in a network namespace it makes (as the VXI-11 test does);
where none can be made, it prints "skipped <reason>" and nothing else.
Prints "name value" lines for scripts/performance.sh.

    vxi11_timing.py PROGRAM [STEPS]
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
import rpcbind_namespace  # noqa: E402
from thread_policy import thread_policies  # noqa: E402

FLOOR_MS = 5.5


def main():
    if os.environ.get(rpcbind_namespace.INSIDE) != "1":
        reason = rpcbind_namespace.why_not()
        if reason:
            print("skipped", reason)
            return
        rpcbind_namespace.enter_or_skip([os.path.abspath(__file__), *sys.argv[1:]])
    from chip_oracle import expect
    from pyvisa_py.protocols import vxi11
    from recorded_port import RecordedPort

    program = sys.argv[1]
    steps = int(sys.argv[2]) if len(sys.argv) > 2 else 301
    khzs = [100000 + 10 * (i % 2000) for i in range(2 * steps)]
    portmapper = rpcbind_namespace.Portmapper()
    tmp = tempfile.mkdtemp(prefix="ics307-vxi11-bench-")
    port = RecordedPort(os.path.join(tmp, "ttySERVE"))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    server = subprocess.Popen([program, "--port", port.link_path, "--serve", "127.0.0.1:0",
                               "--protocols", "raw,vxi11"],
                              env=dict(env, **port.env()), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    try:
        found = re.search(r":(\d+) ", server.stdout.readline())
        sock = socket.create_connection(("127.0.0.1", int(found.group(1))), timeout=30)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        answers = sock.makefile("rb")
        core = vxi11.CoreClient("127.0.0.1")
        error, link, _, _ = core.create_link(1, 0, 0, "inst0")
        if error:
            sys.exit("create_link: error %d" % error)
        linked, raw = [], []
        for i, khz in enumerate(khzs):
            message = b"FREQ %d KHZ;*OPC?\n" % khz
            start = time.perf_counter()
            if i % 2 == 0:
                error, _ = core.device_write(link, 10000, 0, vxi11.OP_FLAG_END, message)
                error, _, data = core.device_read(link, 1024, 10000, 0, 0, 0)
                if error or data != b"1\n":
                    sys.exit("the link did not answer 1 (error %d)" % error)
                linked.append(time.perf_counter() - start)
            else:
                sock.sendall(message)
                if answers.readline() != b"1\n":
                    sys.exit("the socket did not answer 1")
                raw.append(time.perf_counter() - start)
        core.destroy_link(link)
        core.close()
        sock.close()
        policy = thread_policies(server.pid)
    finally:
        server.terminate()
        server.wait(timeout=30)
        portmapper.stop()
    decoded = port.decode()
    if decoded["loads"] != [expect(k)["bytes"] for k in khzs] or decoded["faults"]:
        sys.exit("wrong loads: %s" % decoded["faults"])
    port.close()

    vxi11_ms = statistics.median(linked) * 1000
    raw_ms = statistics.median(raw) * 1000
    print("steps", steps)
    print("vxi11_median_ms %.3f" % vxi11_ms)
    print("vxi11_p90_ms %.3f" % (sorted(linked)[int(0.9 * steps)] * 1000))
    print("vxi11_vs_floor %.3f" % (vxi11_ms / FLOOR_MS))
    print("raw_median_ms %.3f" % raw_ms)
    print("raw_vs_floor %.3f" % (raw_ms / FLOOR_MS))
    print("policy %s" % policy)
    print("load_average %.2f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
