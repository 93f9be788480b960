#!/usr/bin/env python3
"""What the SCPI server's memory and other clients pay for the longest
messages a client can send: `ics307-tune --port demo --serve` on a loopback
TCP port, its resident memory read from /proc/<pid>/status.

Two messages, each just under the 64 KiB message limit:
  flood  the one a client was seen to send: seven mnemonics of 4500
         characters joined by ":", then X and 16000 units "Y" that each
         continue the header path (refused at its first mnemonic now);
  deep   the deepest path the server takes, seven 12-character mnemonics,
         then about 32000 units "Y" that continue it, each read and refused
         as an undefined header: the most units a message can make the
         server carry out.

For each: the peak resident memory (VmHWM, reset before each phase through
/proc/<pid>/clear_refs) above the idle server's, with one client sending the
message once and with 16 clients sending it ROUNDS times each at once; then,
with 15 clients sending it (the 16th of the server's connections is the
asker), how long another client's *IDN? waits for its answer. Every loop is
bounded in count and time. Prints "name value" lines for
scripts/performance.sh.

    server_memory.py PROGRAM [ROUNDS]
"""

import os
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

TWELVE = "ABCDEFGHIJKL"
MESSAGES = {
    "flood": ":".join(c * 4500 for c in "ABCDEFG") + ":X;" + "Y;" * 16000,
    "deep": ":".join([TWELVE] * 7) + ":X;" + "Y;" * 32700,
}
CLIENTS = 16
DEADLINE_S = 120


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise SystemExit("no %s for the server" % field)


def reset_peak(pid):
    with open("/proc/%d/clear_refs" % pid, "w") as refs:
        refs.write("5")


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE_S)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock, sock.makefile("rb")


def send_and_wait(port, message, rounds, ready=None):
    """Sends the message `rounds` times, then *OPC?, and waits for its 1."""
    sock, answers = connect(port)
    if ready is not None:
        ready.wait(DEADLINE_S)
    payload = (message + "\n").encode()
    for _ in range(rounds):
        sock.sendall(payload)
    sock.sendall(b"*OPC?\n")
    if answers.readline() != b"1\n":
        raise SystemExit("a sending client got no 1 for *OPC?")
    answers.close()
    sock.close()


def at_once(port, message, rounds, clients):
    start = threading.Event()
    threads = [threading.Thread(target=send_and_wait, args=(port, message, rounds, start))
               for _ in range(clients)]
    for thread in threads:
        thread.start()
    time.sleep(0.2)  # every client connected before any sends
    start.set()
    return threads


def main():
    program = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    server = subprocess.Popen([program, "--port", "demo", "--serve", "127.0.0.1:0"], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(re.search(r":(\d+) ", server.stdout.readline()).group(1))
        # Idle, after one client has come and gone, as a served chip is.
        sock, answers = connect(port)
        sock.sendall(b"*IDN?\n")
        answers.readline()
        answers.close()
        sock.close()
        time.sleep(0.5)
        idle = status_kib(server.pid, "VmRSS")
        print("idle_rss_kib", idle)
        for name, message in MESSAGES.items():
            assert len(message) < 64 * 1024
            reset_peak(server.pid)
            send_and_wait(port, message, 1)
            print("%s_one_peak_kib %d" % (name, status_kib(server.pid, "VmHWM") - idle))

            reset_peak(server.pid)
            began = time.perf_counter()
            for thread in at_once(port, message, rounds, CLIENTS):
                thread.join(DEADLINE_S)
            time.sleep(0.5)  # the server lets the closed connections go
            print("%s_sixteen_s %.3f" % (name, time.perf_counter() - began))
            print("%s_sixteen_peak_kib %d" % (name, status_kib(server.pid, "VmHWM") - idle))

            asker, replies = connect(port)
            threads = at_once(port, message, rounds, CLIENTS - 1)
            waits = []
            deadline = time.monotonic() + DEADLINE_S
            while any(t.is_alive() for t in threads) and time.monotonic() < deadline:
                asked = time.perf_counter()
                asker.sendall(b"*IDN?\n")
                if not replies.readline().startswith(b"ics307-tune,"):
                    raise SystemExit("*IDN? got no identity")
                waits.append(time.perf_counter() - asked)
                time.sleep(0.002)
            for thread in threads:
                thread.join(DEADLINE_S)
            replies.close()
            asker.close()
            time.sleep(0.5)
            if not waits:
                raise SystemExit("the senders were done before *IDN? was asked")
            print("%s_idn_asked %d" % (name, len(waits)))
            print("%s_idn_median_ms %.3f" % (name, statistics.median(waits) * 1000))
            print("%s_idn_max_ms %.3f" % (name, max(waits) * 1000))
    finally:
        server.terminate()
        server.wait(timeout=30)


if __name__ == "__main__":
    main()
