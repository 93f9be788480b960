"""Tests of the built ics307-tune on a real X server: the Port menu and the
remembered choice. Every port named here is a missing path, so nothing is
ever opened."""

import configparser
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from open_watch import OpenWatch  # noqa: E402
from xsession import XSession  # noqa: E402

PROGRAM = os.environ.get("ICS307_TUNE", "build/release/app/ics307-tune")
MISSING = ("Xvfb", "openbox", "xdotool", "xprop")


def missing_tools():
    return [tool for tool in MISSING if shutil.which(tool) is None]


def remembered_port(x):
    path = os.path.join(x.home, ".config", "ics307-tune", "ics307-tune.conf")
    if not os.path.exists(path):
        return None
    config = configparser.ConfigParser()
    config.read(path)
    return config.get("General", "port", fallback=None)


@unittest.skipIf(missing_tools(), "needs %s on the PATH" % ", ".join(missing_tools()))
class PortMenu(unittest.TestCase):
    def setUp(self):
        self.x = XSession().__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)
        self.nowhere = os.path.join(self.x.tmp, "gone")

    def start(self, port):
        self.x.start([PROGRAM, "--port", port])
        # The port is missing, so the window says so first; Return closes
        # the message.
        self.x.wait_window("^ICS307-2 %s$" % os.path.basename(port))
        self.x.xdotool("key", "Return")
        return self.x.wait_window("300 MHz CLK1")

    def test_port_given_for_one_run_is_not_remembered(self):
        win = self.start(os.path.join(self.nowhere, "ttyFAKE0"))
        self.assertEqual(self.x.title(win), "ICS307-2 ttyFAKE0  300 MHz CLK1")
        self.x.xdotool("key", "Right")
        time.sleep(0.3)
        self.assertIsNone(remembered_port(self.x))

    def test_other_port_is_chosen_named_and_remembered(self):
        win = self.start(os.path.join(self.nowhere, "ttyFAKE0"))
        chosen = os.path.join(self.nowhere, "ttyFAKE7")
        # Alt+P opens the Port menu; Up wraps round to its last entry, Other….
        self.x.xdotool("key", "alt+p")
        time.sleep(0.3)
        self.x.xdotool("key", "--delay", 50, "Up", "Return")
        self.x.wait_window("Other port")
        self.x.xdotool("key", "ctrl+a")
        self.x.xdotool("type", "--delay", 5, chosen)
        self.x.xdotool("key", "Return")
        deadline = time.monotonic() + 10
        while remembered_port(self.x) != chosen and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(remembered_port(self.x), chosen)
        self.assertEqual(self.x.title(win), "ICS307-2 ttyFAKE7  300 MHz CLK1")

    def test_a_bare_name_in_other_is_a_device_under_dev(self):
        # A file of the name in the working folder stands by: the window
        # must try /dev/<name>, and leave the file alone.
        name = "ttyICS307NONE"
        watch = OpenWatch(os.path.join(self.x.tmp, name))
        self.addCleanup(watch.close)
        self.x.start([PROGRAM, "--port", os.path.join(self.nowhere, "ttyFAKE0")], cwd=self.x.tmp)
        self.x.wait_window("^ICS307-2 ttyFAKE0$")
        self.x.xdotool("key", "Return")
        win = self.x.wait_window("300 MHz CLK1")
        self.x.xdotool("key", "alt+p")
        time.sleep(0.3)
        self.x.xdotool("key", "--delay", 50, "Up", "Return")
        self.x.wait_window("Other port")
        self.x.xdotool("key", "ctrl+a")
        self.x.xdotool("type", "--delay", 5, name)
        self.x.xdotool("key", "Return")
        # The open was tried and failed: its message is up.
        self.x.wait_window("^ICS307-2 %s$" % name)
        self.assertEqual(self.x.title(win), "ICS307-2 %s  300 MHz CLK1" % name)
        self.assertFalse(watch.opened(), "./%s was opened" % name)


if __name__ == "__main__":
    unittest.main()
