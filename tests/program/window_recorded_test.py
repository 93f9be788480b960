"""Tests of the built ics307-tune on a real X server, driving a recorded
serial device: a pseudo-terminal behind a symlink, with the recorder library
preloaded into the program so that every line change is answered, timed and
written down. The chip model then says which words the chip took."""

import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chip_oracle import expect  # noqa: E402
from recorded_port import RecordedPort  # noqa: E402
from xsession import XSession  # noqa: E402

PROGRAM = os.environ.get("ICS307_TUNE", "build/release/app/ics307-tune")
TOOLS = ("Xvfb", "openbox", "xdotool", "xprop")
CAPTION = "ICS307-2 ttyFAKE0  300 MHz CLK1"


def missing():
    gaps = [tool for tool in TOOLS if shutil.which(tool) is None]
    gaps += [var for var in ("ICS307_MODEM_RECORDER", "ICS307_DECODE_RECORDING")
             if not os.environ.get(var)]
    return gaps


def expected_bytes(slider):
    return expect(slider * 10)["bytes"]


@unittest.skipIf(missing(), "needs %s" % ", ".join(missing()))
class RecordedDevice(unittest.TestCase):
    def start(self, latency_us=None):
        self.x = XSession().__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)
        self.port = RecordedPort(os.path.join(self.x.tmp, "ttyFAKE0"), latency_us=latency_us)
        self.addCleanup(self.port.close)
        self.x.start([PROGRAM, "--port", self.port.link_path], extra_env=self.port.env())
        self.win = self.x.wait_window(CAPTION)

    def press(self, *keys):
        # Real key events through the X server, to the window with the focus.
        self.x.xdotool("key", "--delay", 20, *keys)

    def settled(self, at_least=0, quiet=0.5, timeout=15):
        """The decoded record once at least `at_least` loads are in it and
        nothing has reached the device for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last, since = None, time.monotonic()
        while time.monotonic() < deadline:
            record = self.port.decode()
            mark = (record["changes"], record["failed"])
            if mark != last:
                last, since = mark, time.monotonic()
            elif len(record["loads"]) >= at_least and time.monotonic() - since >= quiet:
                return record
            time.sleep(0.05)
        self.fail("the device did not settle with %d loads: %s" % (at_least, self.port.decode()))

    def test_changes_load_the_right_words_with_one_call_per_line_change(self):
        self.start()
        self.assertEqual(self.x.title(self.win), CAPTION)
        self.assertEqual(self.settled()["changes"], 0, "nothing is sent at start-up")

        values = []
        for key, value in (("Right", 6001), ("Right", 6002), ("End", 30000), ("Left", 29999),
                           ("Home", 6000)):
            self.press(key)
            values.append(value)
            record = self.settled(at_least=len(values))
        self.assertEqual(record["loads"], [expected_bytes(v) for v in values])
        self.assertEqual(record["faults"], [])
        self.assertEqual(record["partial"], [])
        # One system call per line change, and none that only reads a line.
        self.assertEqual(record["changes_per_load"], [77] * len(values))
        self.assertEqual(record["reads"], 0)
        self.assertEqual(record["final"], {"rts": 1, "txd": 0, "dtr": 1})

    def test_unplug_and_replug_reloads_what_the_window_shows_once(self):
        self.start()
        self.press("Right")
        self.assertEqual(self.settled(at_least=1)["loads"], [expected_bytes(6001)])

        self.port.unplug()
        self.press("Right")
        # The load fails and the window says why, in a message of its own.
        self.x.wait_window("^ICS307-2 ttyFAKE0$")
        record = self.settled()
        self.assertGreater(record["failed"], 0)
        self.assertEqual(len(record["loads"]), 1)

        # Back under the same name: one load of the value shown, 6002, and
        # nothing more, with no input at all.
        self.port.replug()
        record = self.settled(at_least=2, quiet=1.5)
        self.assertEqual(record["loads"], [expected_bytes(6001), expected_bytes(6002)])
        self.assertEqual(record["unlatched_bits"], 0)

    def test_keys_faster_than_a_slow_adapter_end_at_the_windows_value(self):
        # A 1 ms round trip per call: a load lasts over 80 ms, while the keys
        # below come every 20 ms, as a held key's repeats do. A burst of a
        # known number of presses leaves the window at a known value, which
        # a held key's repeat count would not.
        self.start(latency_us=1000)
        presses = 40
        self.x.xdotool("key", "--delay", 20, *(["Right"] * presses))
        at_release = len(self.port.decode()["loads"])
        record = self.settled(at_least=1, quiet=1.0)

        self.assertEqual(record["loads"][-1], expected_bytes(6000 + presses))
        self.assertLess(len(record["loads"]), presses, "values in between were skipped")
        # After the last key: the load in progress, then the final one.
        self.assertLessEqual(len(record["loads"]) - at_release, 2)
        self.assertEqual(record["partial"], [])
        self.assertEqual(record["unlatched_bits"], 0)


if __name__ == "__main__":
    unittest.main()
