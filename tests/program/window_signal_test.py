"""Stop signals to the built window on a real X server, during loads on a
slow recorded adapter: SIGTERM (a logout, kill, a service manager), SIGINT
and SIGHUP each close the window as Alt+F4 does. The load in progress
finishes, the value the window shows is loaded, the port is released and the
status is 0. The recorder lets the kernel see the break calls, so a signal
can cut one short (EINTR). The chip model decodes every run: never a partial
word, the strobe high at the end."""

import os
import random
import shutil
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chip_oracle import expect  # noqa: E402
from recorded_port import RecordedPort  # noqa: E402
from xsession import XSession  # noqa: E402

PROGRAM = os.environ.get("ICS307_TUNE", "build/release/app/ics307-tune")
TOOLS = ("Xvfb", "openbox", "xdotool", "xprop")
# An 8 ms round trip per line change: a load lasts over half a second, so a
# signal sent soon after the keys mostly lands in the first one, with the
# value shown waiting behind it.
LATENCY_US = 8000
RUNS_PER_SIGNAL = 2


def missing():
    gaps = [tool for tool in TOOLS if shutil.which(tool) is None]
    gaps += [var for var in ("ICS307_MODEM_RECORDER", "ICS307_DECODE_RECORDING")
             if not os.environ.get(var)]
    return gaps


@unittest.skipIf(missing(), "needs %s" % ", ".join(missing()))
class StopSignals(unittest.TestCase):
    def setUp(self):
        self.x = XSession().__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)
        # Reproducible from the seed printed on failure.
        self.seed = int(os.environ.get("ICS307_SIGNAL_SEED", random.randrange(1 << 30)))
        self.random = random.Random(self.seed)

    def run_once(self, number, signum):
        name = "ttySIG%d" % number
        port = RecordedPort(os.path.join(self.x.tmp, name), latency_us=LATENCY_US)
        self.addCleanup(port.close)
        proc = self.x.start([PROGRAM, "--port", port.link_path], extra_env=port.env())
        self.x.wait_window("ICS307-2 %s  300 MHz CLK1" % name)

        # End, then Page Up steps of 100 kHz down: a value whose word differs
        # from that of every value before it, so that a load of the value
        # shown cannot be mistaken for an earlier one.
        presses = self.random.randint(6, 9)
        shown = 300000 - 100 * presses
        passed = [300000 - 100 * k for k in range(presses)]
        self.assertNotIn(expect(shown)["bytes"], [expect(khz)["bytes"] for khz in passed])
        self.x.xdotool("key", "--delay", 20, "End", *(["Prior"] * presses))
        # The window has taken the keys; the loads lag behind them.
        time.sleep(self.random.uniform(0.1, 0.3))
        # A burst until the window has gone: it goes on through the loads
        # that its close makes, whose line calls the signals may cut short.
        for _ in range(3000):
            if proc.poll() is not None:
                break
            try:
                proc.send_signal(signum)
            except ProcessLookupError:
                break
            time.sleep(self.random.uniform(0.0, 0.001))
        status = proc.wait(timeout=30)

        what = "%s, run %d, %d kHz shown (seed %d)" % (signal.Signals(signum).name, number,
                                                        shown, self.seed)
        record = port.decode()
        self.assertEqual(status, 0, what)
        self.assertEqual(record["partial"], [], what)
        self.assertEqual(record["unlatched_bits"], 0, what)
        self.assertEqual(record["faults"], [], what)
        self.assertEqual(record["final"]["dtr"], 1, what + ": the strobe stays high")
        self.assertTrue(record["loads"], what)
        self.assertEqual(record["loads"][-1], expect(shown)["bytes"],
                         what + ": the value shown is the last one loaded")
        return record["interrupted"]

    def test_each_stop_signal_closes_the_window_after_whole_loads(self):
        number = 0
        interrupted = 0
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            for _ in range(RUNS_PER_SIGNAL):
                number += 1
                with self.subTest(signal=signal.Signals(signum).name, run=number):
                    interrupted += self.run_once(number, signum) or 0
        # The loads' thread takes the signals, so the kernel cuts some of its
        # break calls short; each was made again, or a word above was cut.
        self.assertGreater(interrupted, 0, "no line call was cut short (seed %d)" % self.seed)


if __name__ == "__main__":
    unittest.main()
