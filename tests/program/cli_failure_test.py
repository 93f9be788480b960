"""Ports that fail: the port layer's reason on standard error, exit status 1,
and no load ever reported as sent when it was not."""

import json
import os
import pty
import subprocess
import tempfile
import unittest

from program_run import MISSING_PORT, PROGRAM, bare_env, run


class PortFailureTest(unittest.TestCase):
    def test_a_missing_device_is_named_with_the_reason(self):
        # The sweep stops at its first load.
        for args, first in ((["--set", "123450"], 123450),
                            (["--sweep", "100000:100100:10"], 100000)):
            with self.subTest(args=args):
                r = run("--json", *args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(MISSING_PORT, r.stderr)
                self.assertIn("does not exist", r.stderr)
                loads = [json.loads(line) for line in r.stdout.splitlines()]
                self.assertEqual([(d["clk1_khz"], d["sent"], d["port"]) for d in loads],
                                 [(first, False, MISSING_PORT)])

    def test_a_sweep_stops_at_the_first_load_that_fails(self):
        # A bare pseudo-terminal opens but has no modem lines to set.
        master, slave = pty.openpty()
        path = os.ttyname(slave)
        try:
            r = run("--sweep", "100000:100100:10", port=path)
        finally:
            os.close(master)
            os.close(slave)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stdout.splitlines(),
                         ["CLK1 100000 kHz  out 100000 kHz  exact  CLK2 50000 kHz  "
                          "bytes 57  6  2  not sent  port " + path])
        self.assertIn("was not loaded", r.stderr)
        self.assertIn("/dev/pts/", r.stderr)


class OwnTerminalTest(unittest.TestCase):
    def test_the_terminal_the_program_runs_in_is_refused_under_any_name(self):
        # The program runs in a session of its own whose controlling terminal
        # is a pseudo-terminal, as a login on a serial line would be.
        master, slave = pty.openpty()
        slave_path = os.ttyname(slave)
        os.close(slave)

        def own_terminal():
            os.setsid()
            os.close(os.open(slave_path, os.O_RDWR))

        with tempfile.TemporaryDirectory() as tmp:
            link = os.path.join(tmp, "ttyUSB0")
            os.symlink(slave_path, link)
            try:
                for port in (slave_path, link, "/dev/tty"):
                    with self.subTest(port=port):
                        r = subprocess.run([PROGRAM, "--port", port, "--set", "123450"],
                                           env=bare_env(), capture_output=True, text=True,
                                           preexec_fn=own_terminal, timeout=60)
                        self.assertEqual(r.returncode, 1, r.stderr)
                        self.assertIn("Will not open %s" % port, r.stderr)
                        self.assertIn("controlling terminal", r.stderr)
                        self.assertIn("not sent", r.stdout)
            finally:
                os.close(master)


if __name__ == "__main__":
    unittest.main()
