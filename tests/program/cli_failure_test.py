"""Ports that fail: the port layer's reason on standard error, exit status 1,
and no load ever reported as sent when it was not."""

import json
import os
import pty
import unittest

from program_run import MISSING_PORT, run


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
                self.assertEqual([(d["clk1_khz"], d["sent"]) for d in loads], [(first, False)])

    def test_a_sweep_stops_at_the_first_load_that_fails(self):
        # A bare pseudo-terminal opens but has no modem lines to set.
        master, slave = pty.openpty()
        try:
            r = run("--sweep", "100000:100100:10", port=os.ttyname(slave))
        finally:
            os.close(master)
            os.close(slave)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stdout.splitlines(),
                         ["CLK1 100000 kHz  out 100000 kHz  exact  CLK2 50000 kHz  "
                          "bytes 57  6  2  not sent"])
        self.assertIn("was not loaded", r.stderr)
        self.assertIn("/dev/pts/", r.stderr)


if __name__ == "__main__":
    unittest.main()
