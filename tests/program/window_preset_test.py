"""The built ics307-tune's window on a real X server beside a server that
keeps its settings in the same place: a *SAV made while the window is open
outlasts the window's close, and what the user typed in a preset field is
still kept. The window's port is a missing path, so nothing is ever opened;
the server drives the demo chip."""

import configparser
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_run import Line, Server  # noqa: E402
from window_port_test import PROGRAM, missing_tools  # noqa: E402
from xsession import XSession  # noqa: E402


@unittest.skipIf(missing_tools(), "needs %s on the PATH" % ", ".join(missing_tools()))
class PresetsBesideAServer(unittest.TestCase):
    def setUp(self):
        self.x = XSession().__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)
        self.config = os.path.join(self.x.home, ".config")
        self.conf = os.path.join(self.config, "ics307-tune", "ics307-tune.conf")

    def kept(self):
        config = configparser.ConfigParser(interpolation=None)
        config.read(self.conf)
        return config.get("General", "preset1"), config.get("General", "preset2")

    def test_a_sav_made_while_the_window_is_open_outlasts_its_close(self):
        os.makedirs(os.path.dirname(self.conf))
        with open(self.conf, "w") as conf:
            conf.write("[General]\npreset1=99990\npreset2=222220\n")
        proc = self.x.start([PROGRAM, "--port", os.path.join(self.x.tmp, "gone", "ttyFAKE0")])
        self.x.wait_window("^ICS307-2 ttyFAKE0$")
        self.x.xdotool("key", "Return")
        self.x.wait_window("300 MHz CLK1")
        # The second preset field is the fifth stop after the slider.
        self.x.xdotool("key", "--delay", 20, *["Tab"] * 5, "ctrl+a", *"123450")

        server = Server("demo", env={"XDG_CONFIG_HOME": self.config})
        self.addCleanup(server.stop)
        line = Line(server.connect())
        self.addCleanup(line.close)
        self.assertEqual(line.ask("FREQ 150MHZ;*SAV 1;*OPC?;:SYST:ERR?"), '1;0,"No error"')
        self.assertEqual(self.kept(), ("150000", "222220"))

        self.x.xdotool("key", "alt+F4")
        self.assertEqual(proc.wait(timeout=20), 0)
        # The first field was never touched: the *SAV stays. The second was
        # typed in: the window keeps it.
        self.assertEqual(self.kept(), ("150000", "123450"))


if __name__ == "__main__":
    unittest.main()
