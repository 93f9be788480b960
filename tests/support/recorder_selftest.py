"""Checks the recorded serial device end to end: a child process with the
recorder preloaded opens the port through its symlink and makes the calls
that a load makes, through libc's ioctl; the decoded record must show the
word, the counts, and EIO once the port is unplugged."""

import os
import select
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "program"))
from recorded_port import RecordedPort  # noqa: E402

# The child: loads the word given as three bytes, as the tool's load sequence
# does (strobe low, eight bits a byte, MSB first, data set while the clock is
# low and a pause before its rising edge, strobe high), reads the lines once,
# then waits for the unplug and tries one more change.
DRIVER = r"""
import fcntl, os, struct, sys, termios, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
# Python's termios lacks the break requests; these are Linux's numbers.
TIOCSBRK, TIOCCBRK = 0x5427, 0x5428
def bits(request, mask):
    fcntl.ioctl(fd, request, struct.pack("i", mask))
def line(name, on):
    if name == "TXD":
        fcntl.ioctl(fd, TIOCSBRK if on else TIOCCBRK)
    else:
        mask = termios.TIOCM_RTS if name == "RTS" else termios.TIOCM_DTR
        bits(termios.TIOCMBIS if on else termios.TIOCMBIC, mask)
pause = lambda: time.sleep(0.0002)
line("DTR", 0)
for byte in [int(b) for b in sys.argv[2:5]]:
    for i in range(7, -1, -1):
        line("RTS", 0); line("TXD", (byte >> i) & 1); pause(); line("RTS", 1); pause()
    line("TXD", 0)
line("DTR", 1)
state = struct.unpack("i", fcntl.ioctl(fd, termios.TIOCMGET, struct.pack("i", 0)))[0]
assert state & termios.TIOCM_DTR and state & termios.TIOCM_RTS, state
# Both lines dropped in one call, then one clock edge that no strobe rise
# latches: a word begun and never taken.
fcntl.ioctl(fd, termios.TIOCMSET, struct.pack("i", 0))
pause()
line("RTS", 1)
sys.stdout.write("loaded\n"); sys.stdout.flush()
sys.stdin.readline()
try:
    line("DTR", 0)
    print("no error")
except OSError as error:
    print(os.strerror(error.errno))
"""

WORD = [57, 85, 155]

# A child that begins two loads (DTR falling), saying so after each.
TWO_STARTS = r"""
import fcntl, os, struct, sys, termios
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
for n in (1, 2):
    fcntl.ioctl(fd, termios.TIOCMBIC, struct.pack("i", termios.TIOCM_DTR))
    fcntl.ioctl(fd, termios.TIOCMBIS, struct.pack("i", termios.TIOCM_DTR))
    sys.stdout.write("begun %d\n" % n); sys.stdout.flush()
"""


def check_hold(tmp, check):
    """The hold file lets loads begin one at a time, and releases them all."""
    port = RecordedPort(os.path.join(tmp, "ttyFAKE1"))
    port.hold_loads()
    child = subprocess.Popen([sys.executable, "-c", TWO_STARTS, port.link_path],
                             env=dict(os.environ, **port.env()), stdout=subprocess.PIPE, text=True)
    # Held before its first fall: nothing is recorded while the child waits.
    ready, _, _ = select.select([child.stdout], [], [], 0.5)
    check("a load begun while held", ready, [])
    check("records while held", port.lines(), [])
    port.let_loads_begin(1)
    check("after one let begin", child.stdout.readline().strip(), "begun 1")
    # The second fall waits; the rise before it has been recorded.
    ready, _, _ = select.select([child.stdout], [], [], 0.5)
    check("a second load begun", ready, [])
    check("falls so far", [r[2] for r in port.lines()], ["DTR=0", "DTR=1"])
    port.release_loads()
    check("after the release", child.stdout.readline().strip(), "begun 2")
    check("held child exit", child.wait(timeout=10), 0)
    port.close()


def main():
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append("%s: got %r, want %r" % (what, got, want))

    with tempfile.TemporaryDirectory() as tmp:
        port = RecordedPort(os.path.join(tmp, "ttyFAKE0"))
        env = dict(os.environ, **port.env())
        child = subprocess.Popen(
            [sys.executable, "-c", DRIVER, port.link_path] + [str(b) for b in WORD],
            env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        check("child after the load", child.stdout.readline().strip(), "loaded")
        port.unplug()
        check("symlink after unplug", os.path.lexists(port.link_path), False)
        child.stdin.write("\n")
        child.stdin.flush()
        check("change after unplug", child.stdout.readline().strip(), os.strerror(5))
        check("child exit", child.wait(timeout=10), 0)

        decoded = port.decode()
        check("loads", decoded["loads"], [WORD])
        check("partial", decoded["partial"], [])
        # DTR fall, 3 * (8 * 3 + 1), DTR rise; then TIOCMSET drops both
        # lines, and RTS rises.
        check("changes", decoded["changes"], 77 + 3)
        check("unlatched bits", decoded["unlatched_bits"], 1)
        check("changes per load", decoded["changes_per_load"], [77])
        check("reads", decoded["reads"], 1)
        check("failed", decoded["failed"], 1)
        check("faults", decoded["faults"], [])
        check("final", decoded["final"], {"rts": 1, "txd": 0, "dtr": 0})
        check("span above 48 pauses", [s > 48 * 0.2 for s in decoded["span_ms"]], [True])
        records = port.lines()
        check("last record", records[-1][2:], ("DTR=0", "EIO"))
        check("one process", len({r[1] for r in records}), 1)

        # A replugged port answers again, from a fresh device.
        port.replug()
        check("symlink after replug", os.path.realpath(port.link_path), port.slave_path)
        port.close()

        check_hold(tmp, check)

    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
