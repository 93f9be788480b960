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
    def start(self, latency_us=None, options=()):
        self.x = XSession().__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)
        self.port = RecordedPort(os.path.join(self.x.tmp, "ttyFAKE0"), latency_us=latency_us)
        self.addCleanup(self.port.close)
        self.restart(options)

    def restart(self, options=()):
        """The program again, in the same session, home and port."""
        self.proc = self.x.start([PROGRAM, "--port", self.port.link_path, *options],
                                 extra_env=self.port.env())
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
        # The message said the adapter was unplugged; with the chip loaded
        # again it has gone by itself.
        self.assertEqual(self.visible("^ICS307-2 ttyFAKE0$"), [])

    def visible(self, pattern):
        return self.x.xdotool("search", "--onlyvisible", "--name", pattern, check=False).split()

    def test_load_again_at_start_and_after_a_change(self):
        self.start()
        self.assertEqual(self.settled()["changes"], 0, "nothing is sent at start-up")
        # At 60 MHz, which no key can load without moving away first.
        self.press("F5")
        self.assertEqual(self.settled(at_least=1)["loads"], [expect(60000)["bytes"]])
        self.press("End")
        self.settled(at_least=2)
        self.press("F5")
        record = self.settled(at_least=3)
        self.assertEqual(record["loads"], [expect(60000)["bytes"], expect(300000)["bytes"],
                                           expect(300000)["bytes"]])
        self.assertEqual(record["partial"], [])

    def test_typing_into_the_frequency_displays_changes_nothing(self):
        self.start()
        self.press("End")
        self.settled(at_least=1)
        # Tab leads from the slider to the CLK1 display, then to CLK2;
        # typing there is refused.
        self.press("Tab", *"123450", "Return", "Tab", *"99999", "Return")
        self.assertEqual(len(self.settled()["loads"]), 1)
        # What CLK1 shows can still be copied: into the first preset field,
        # two stops on. The slider goes home, and f1, three stops back from
        # it, loads what was copied: the last cycle's 300000 kHz.
        self.press("shift+Tab", "ctrl+a", "ctrl+c", "Tab", "Tab", "ctrl+a", "ctrl+v")
        self.press("Tab", "Tab", "Tab", "Tab", "Home")
        self.press("shift+Tab", "shift+Tab", "shift+Tab", "space")
        record = self.settled(at_least=3)
        self.assertEqual(record["loads"], [expect(300000)["bytes"], expect(60000)["bytes"],
                                           expect(300000)["bytes"]])

    def test_presets_survive_a_restart(self):
        self.start()
        # The first preset field is the third stop after the slider.
        self.press("Tab", "Tab", "Tab", "ctrl+a", *"123450")
        self.press("alt+F4")
        self.assertEqual(self.proc.wait(timeout=20), 0)
        self.assertEqual(self.settled()["changes"], 0, "closing sent nothing")

        self.restart()
        # Its button f1 is the next stop after the field.
        self.press("Tab", "Tab", "Tab", "Tab", "space")
        self.assertEqual(self.settled(at_least=1)["loads"], [expect(123450)["bytes"]])

    def test_qt_window_options_are_taken(self):
        # As in any Qt program: a style, and where the window goes.
        self.start(options=("-style", "Fusion", "-geometry", "+300+200"))
        x, y, _, _ = self.x.geometry(self.win)
        self.assertTrue(290 <= x <= 340 and 190 <= y <= 260, (x, y))
        self.press("Right")
        self.assertEqual(self.settled(at_least=1)["loads"], [expected_bytes(6001)])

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
