"""Starting the window when it cannot open: a display that is not there, a
missing or foreign window module, and Qt's own window options outside window
mode. Each gets a sentence on standard error and a status, never a crash,
and no port is opened."""

import os
import shutil
import subprocess
import tempfile
import unittest

from open_watch import OpenWatch
from program_run import PROGRAM, bare_env

FINISH = "--set, --plan, --sweep, --list-ports"


def absent_display():
    """An X display number that no server of this machine has."""
    for number in range(99, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number):
            return ":%d" % number
    raise unittest.SkipTest("every display from :99 to :199 is taken")


class StartTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ics307-start-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.watch = OpenWatch(os.path.join(self.tmp, "port"))
        self.addCleanup(self.watch.close)

    def start(self, *args, program=PROGRAM, env=None):
        base = {"HOME": self.tmp, "XDG_CONFIG_HOME": self.tmp}
        base.update(env or {})
        return subprocess.run([program, "--port", self.watch.path, *args],
                              env=bare_env(base), capture_output=True, text=True, timeout=60)

    def assertRefused(self, r, status, *words):
        self.assertEqual(r.returncode, status, r.stderr)
        self.assertTrue(r.stderr.startswith("ics307-tune: "), r.stderr)
        for word in words:
            self.assertIn(word, r.stderr)
        self.assertFalse(self.watch.opened(), "the port was opened")

    def test_a_display_that_cannot_be_opened(self):
        display = absent_display()
        cases = [
            ("DISPLAY", [], {"DISPLAY": display}, display),
            ("-display", ["-display", display], {}, display),
            ("no DISPLAY", [], {}, "DISPLAY is not set"),
        ]
        for name, args, env, named in cases:
            with self.subTest(name):
                r = self.start(*args, env=env)
                # Not 134 (Qt's abort) or a signal.
                self.assertRefused(r, 1, "the window cannot open", named, FINISH)
                self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)

    def test_a_missing_module_is_named_where_it_was_expected(self):
        program = os.path.join(self.tmp, "bin", "ics307-tune")
        os.makedirs(os.path.dirname(program))
        shutil.copy(PROGRAM, program)
        r = self.start(program=program, env={"QT_QPA_PLATFORM": "offscreen"})
        self.assertRefused(r, 1, "installation is incomplete", "libics307-window.so",
                           os.path.join(self.tmp, "lib"), os.path.join(self.tmp, "bin"))
        self.assertNotIn("cannot open shared object", r.stderr)

    def test_a_module_of_another_build_is_not_called(self):
        program = os.path.join(self.tmp, "ics307-tune")
        shutil.copy(PROGRAM, program)
        shutil.copy(os.environ["ICS307_FOREIGN_MODULE"],
                    os.path.join(self.tmp, "libics307-window.so"))
        r = self.start(program=program, env={"QT_QPA_PLATFORM": "offscreen"})
        self.assertRefused(r, 1, "another build", "0.0.0 another build",
                           os.path.join(self.tmp, "libics307-window.so"))
        self.assertNotIn("called", r.stdout)

    def test_qt_window_options_go_with_the_window_only(self):
        # (arguments, the option the message names, the mode)
        for args, option, mode in ((["--set", "100000", "-style", "Fusion"], "-style", "--set"),
                                   (["-platform", "offscreen", "--plan", "100000"], "-platform",
                                    "--plan"),
                                   (["--list-ports", "--geometry", "+0+0"], "--geometry",
                                    "--list-ports")):
            with self.subTest(args=args):
                r = self.start(*args)
                self.assertRefused(r, 2, option, mode, "window only")
        r = self.start("-style")
        self.assertRefused(r, 2, "-style needs a value")


if __name__ == "__main__":
    unittest.main()
