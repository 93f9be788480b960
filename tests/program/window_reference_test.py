"""The built ics307-tune on a real X server: a reference chosen in the Chip
menu is remembered with the port and used by the command line; one given
with --reference for a run is not. Every port named here is a missing path,
so nothing is ever opened."""

import configparser
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_port_test import PROGRAM, missing_tools  # noqa: E402
from xsession import XSession  # noqa: E402


def kept(x, key):
    path = os.path.join(x.home, ".config", "ics307-tune", "ics307-tune.conf")
    config = configparser.ConfigParser()
    config.read(path)
    return config.get("General", key, fallback=None)


@unittest.skipIf(missing_tools(), "needs %s on the PATH" % ", ".join(missing_tools()))
class ChipMenu(unittest.TestCase):
    def setUp(self):
        self.x = XSession().__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)
        self.port = os.path.join(self.x.tmp, "gone", "ttyFAKE0")

    def start(self, *args):
        self.x.start([PROGRAM, "--port", self.port, *args])
        self.x.wait_window("^ICS307-2 ttyFAKE0$")
        self.x.xdotool("key", "Return")
        return self.x.wait_window("300 MHz CLK1")

    def plan_reference(self):
        """The reference the command line plans with in the session's home."""
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.x.home, ".config"))
        r = subprocess.run([PROGRAM, "--plan", "123450", "--json"], env=env,
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)["reference_khz"]

    def test_a_reference_chosen_in_the_chip_menu_is_remembered_for_the_command_line(self):
        self.start()
        # Alt+C opens the Chip menu; R is "Reference frequency…".
        self.x.xdotool("key", "alt+c")
        time.sleep(0.3)
        self.x.xdotool("key", "r")
        self.x.wait_window("^Reference frequency$")
        self.x.xdotool("key", "ctrl+a")
        self.x.xdotool("type", "--delay", 5, "14318.18")
        self.x.xdotool("key", "Return")
        deadline = time.monotonic() + 10
        while kept(self.x, "reference_khz") is None and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(kept(self.x, "reference_khz"), "14318.18")
        self.assertEqual(self.plan_reference(), 14318.18)

    def test_the_chip_menu_forgets_a_kept_reference(self):
        conf = os.path.join(self.x.home, ".config", "ics307-tune", "ics307-tune.conf")
        os.makedirs(os.path.dirname(conf))
        with open(conf, "w") as f:
            f.write("[General]\nreference_khz=19995\n")
        self.start()
        self.assertEqual(self.plan_reference(), 19995)
        # Alt+C opens the Chip menu; F is "Forget the kept reference".
        self.x.xdotool("key", "alt+c")
        time.sleep(0.3)
        self.x.xdotool("key", "f")
        deadline = time.monotonic() + 10
        while kept(self.x, "reference_khz") is not None and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIsNone(kept(self.x, "reference_khz"))
        self.assertEqual(self.plan_reference(), 20000)

    def test_a_reference_given_for_one_run_is_not_remembered(self):
        self.start("--reference", "25000")
        self.x.xdotool("key", "Right")
        time.sleep(0.3)
        self.assertIsNone(kept(self.x, "reference_khz"))
        self.assertEqual(self.plan_reference(), 20000)


if __name__ == "__main__":
    unittest.main()
