"""Stop signals during loads, through the built program on the recorded
device, with the kernel seeing the break calls: each break call spends the
adapter's round trip in the kernel, so that a signal arriving then cuts the
call short with EINTR, as it does on a real adapter. Bursts of signals land at
random moments of the loads; every run is decoded by the chip model: no
partial word, the strobe high at the end, and the right status.

A signal sent to the process goes to a thread that is not busy with one
already, mostly the main thread, which waits while the loads run on a thread
of their own; the kernel hands one to the loading thread only when the main
thread has one pending, in a burst. So half of each burst is sent to the
other threads (tgkill), the loading one among them, as the kernel may do
itself.

The random seed is printed with each failure, and ICS307_SIGNAL_SEED repeats
a run."""

import ctypes
import errno
import json
import os
import platform
import random
import signal
import tempfile
import time
import unittest

from chip_oracle import expect
from program_run import start
from recorded_port import RecordedPort

# Every line call takes this long; a load makes 77 of them, a dozen of which
# are break calls spent in the kernel.
LATENCY_US = 300
SIGNALS = ((signal.SIGHUP, 129), (signal.SIGINT, 130), (signal.SIGTERM, 143))
# Runs per signal and mode, at most, and a time limit for each such group: a
# group stops early once the kernel has cut calls short in it often enough.
MAX_RUNS = 80
GROUP_SECONDS = 40
WANTED_INTERRUPTS = 3
SEED = int(os.environ.get("ICS307_SIGNAL_SEED", random.randrange(1 << 30)))


_TGKILL = {"x86_64": 234, "aarch64": 131}.get(platform.machine())
_LIBC = ctypes.CDLL(None, use_errno=True)


def send_to_a_thread(pid, sig, rng):
    """`sig` to one of the process's threads other than the main one, chosen
    at random; False when that cannot be done here."""
    if _TGKILL is None:
        return False
    try:
        threads = [int(t) for t in os.listdir("/proc/%d/task" % pid) if int(t) != pid]
    except OSError:
        return False
    if not threads:
        return False
    tid = rng.choice(threads)
    if _LIBC.syscall(_TGKILL, pid, tid, int(sig)) != 0 and ctypes.get_errno() != errno.ESRCH:
        raise OSError(ctypes.get_errno(), "tgkill")
    return True


def burst(proc, sig, rng, limit=400):
    """Sends `sig` at random gaps of up to a millisecond until the program
    ends, `limit` at most, to the process or to one of its threads; the
    monotonic time of the first send."""
    first = None
    for _ in range(limit):
        if proc.poll() is not None:
            break
        try:
            if rng.random() < 0.5 or not send_to_a_thread(proc.pid, sig, rng):
                proc.send_signal(sig)
        except ProcessLookupError:
            break
        if first is None:
            first = time.monotonic_ns()
        time.sleep(rng.uniform(0, 0.001))
    return first


def wait_for_record(port, deadline_s=10):
    """Waits until the recorder has written a line change (a load under way)."""
    deadline = time.monotonic() + deadline_s
    while time.monotonic() < deadline:
        if os.path.exists(port.log_path) and os.path.getsize(port.log_path) > 0:
            return True
        time.sleep(0.0005)
    return False


class SignalBurstTest(unittest.TestCase):
    def setUp(self):
        self.rng = random.Random(SEED)

    def run_group(self, make_run):
        """Runs make_run(port) until enough interrupted calls were seen, or the
        limits; returns the interrupted calls counted."""
        interrupted = 0
        started = time.monotonic()
        for run in range(MAX_RUNS):
            if interrupted >= WANTED_INTERRUPTS or time.monotonic() - started > GROUP_SECONDS:
                break
            with tempfile.TemporaryDirectory() as tmp:
                port = RecordedPort(os.path.join(tmp, "ttyUSB9"), latency_us=LATENCY_US)
                try:
                    interrupted += make_run(port, run)
                finally:
                    port.close()
        return interrupted

    def assertWhole(self, decoded, count, where):
        self.assertEqual(len(decoded["loads"]), count, where + str(decoded))
        self.assertEqual(decoded["partial"], [], where + str(decoded))
        self.assertEqual(decoded["unlatched_bits"], 0, where + str(decoded))
        self.assertEqual(decoded["faults"], [], where + str(decoded))
        self.assertEqual(decoded["final"]["dtr"], 1, where + str(decoded))

    def test_a_sweep_ends_after_a_whole_word_with_the_signals_status(self):
        for sig, status in SIGNALS:
            with self.subTest(signal=sig.name):
                def one(port, run):
                    where = "seed %d, %s run %d: " % (SEED, sig.name, run)
                    proc = start("--sweep", "60000:300000:10", "--json",
                                 port=port.link_path, env=port.env())
                    # The first load is printed; the burst begins at a random
                    # moment of a later one.
                    proc.readline()
                    time.sleep(self.rng.uniform(0, 0.03))
                    burst(proc, sig, self.rng)
                    out, err = proc.communicate(timeout=30)
                    self.assertEqual(proc.returncode, status, where + err)
                    printed = [json.loads(line) for line in out.splitlines()]
                    self.assertTrue(all(p["sent"] for p in printed), where + out)
                    count = 1 + len(printed)
                    decoded = port.decode()
                    self.assertWhole(decoded, count, where)
                    self.assertEqual(decoded["loads"],
                                     [expect(60000 + 10 * i)["bytes"] for i in range(count)],
                                     where)
                    return decoded["interrupted"]

                interrupted = self.run_group(one)
                # Without a call cut short, the runs showed nothing about it.
                self.assertGreater(interrupted, 0, "seed %d: no call was interrupted" % SEED)

    def test_a_set_whose_load_was_made_exits_0_after_a_signal_during_it(self):
        want = expect(123450)
        for sig, _ in SIGNALS:
            with self.subTest(signal=sig.name):
                during = []

                def one(port, run):
                    where = "seed %d, %s run %d: " % (SEED, sig.name, run)
                    proc = start("--set", "123450", "--json", port=port.link_path,
                                 env=port.env())
                    self.assertTrue(wait_for_record(port), where + "no load began")
                    time.sleep(self.rng.uniform(0, 0.015))
                    sent_ns = burst(proc, sig, self.rng)
                    out, err = proc.communicate(timeout=30)
                    self.assertEqual(proc.returncode, 0, where + err)
                    self.assertEqual(err, "", where)
                    printed = json.loads(out)
                    self.assertTrue(printed["sent"], where + out)
                    self.assertEqual(printed["bytes"], want["bytes"], where)
                    decoded = port.decode()
                    self.assertWhole(decoded, 1, where)
                    self.assertEqual(decoded["loads"], [want["bytes"]], where)
                    # Did the first signal arrive before the strobe rose?
                    rise = [ns for ns, _, what, result in port.lines()
                            if what == "DTR=1" and result == "ok"]
                    during.append(sent_ns is not None and sent_ns < rise[-1])
                    return decoded["interrupted"]

                interrupted = self.run_group(one)
                self.assertGreater(sum(during), 0, "seed %d: no signal came during a load" % SEED)
                self.assertGreater(interrupted, 0, "seed %d: no call was interrupted" % SEED)


if __name__ == "__main__":
    unittest.main()
