"""The demo chip through the command line and the server: the CLK1 that it
reports is decoded from its own register, and must be what the data sheet's
formula gives for the dividers of chip_oracle (VCO / 2). The window's Port
menu entry is tested in window_port_test."""

import json
import os
import tempfile
import unittest

from chip_oracle import expect
from program_run import run
from server_run import Line, Server


class DemoChipTest(unittest.TestCase):
    def test_command_line_set_and_sweep(self):
        r = run("--set", "123450", "--json", port="demo")
        self.assertEqual(r.returncode, 0, r.stderr)
        got = json.loads(r.stdout)
        self.assertTrue(got["sent"])
        self.assertAlmostEqual(got["demo_clk1_khz"], expect(123450)["vco_khz"] / 2, places=6)

        r = run("--sweep", "250000:249980:10", "--json", port="DEMO")
        self.assertEqual(r.returncode, 0, r.stderr)
        made = [json.loads(line)["demo_clk1_khz"] for line in r.stdout.splitlines()]
        for khz, value in zip((250000, 249990, 249980), made):
            self.assertAlmostEqual(value, expect(khz)["vco_khz"] / 2, places=6)

        r = run("--set", "100000", port="demo")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("not sent", r.stdout)

    def test_a_load_without_port_names_the_one_the_window_remembered(self):
        # The window's Port menu chose the demo chip; a plain --set then goes
        # there, and its line and its JSON say so.
        with tempfile.TemporaryDirectory() as config:
            os.makedirs(os.path.join(config, "ics307-tune"))
            with open(os.path.join(config, "ics307-tune", "ics307-tune.conf"), "w") as f:
                f.write("[General]\nport=demo\n")
            env = {"XDG_CONFIG_HOME": config}
            r = run("--set", "123450", port=None, env=env)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertRegex(r.stdout, r"^CLK1 123450 kHz .*  bytes %d  %d  %d  port demo\n$"
                             % tuple(expect(123450)["bytes"]))
            r = run("--sweep", "123450:123460:10", "--json", port=None, env=env)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual([json.loads(line)["port"] for line in r.stdout.splitlines()],
                             ["demo", "demo"])

    def test_server(self):
        server = Server("demo")
        try:
            self.assertIn(" for the chip on demo", server.first_line)
            line = Line(server.connect())
            self.assertEqual(line.ask("*IDN?").split(",")[2], "demo")
            self.assertEqual(line.ask("CHIP:DEMO:CLK1?"), "9.91E+37")  # nothing taken yet
            for khz in (60000, 123450, 299990):
                self.assertEqual(line.ask("FREQ %d KHZ;*OPC?" % khz), "1")
                made = float(line.ask("SOUR:CHIP:DEMO:CLK1?"))
                self.assertAlmostEqual(made, expect(khz)["vco_khz"] / 2 * 1000, places=3)
            self.assertEqual(line.ask("SYST:ERR?"), '0,"No error"')
            line.close()
            self.assertEqual(server.terminate(), 0)
        finally:
            server.stop()

    def test_server_plans_with_the_reference_given(self):
        # The words follow --reference; the demo chip runs from its own 20 MHz
        # crystal, so what it makes is those words at 20 MHz.
        server = Server("demo", extra=("--reference", "25000"))
        try:
            line = Line(server.connect())
            want = expect(150000, ref_khz=25000)
            self.assertEqual(line.ask("FREQ 150MHZ;*OPC?;:CHIP:BYT?;DIV?"),
                             "1;%d,%d,%d;%d,%d" % (*want["bytes"], want["rdw"], want["vdw"]))
            self.assertAlmostEqual(float(line.ask("CHIP:VCO?")), want["vco_khz"] * 1000, places=3)
            made = float(line.ask("CHIP:DEMO:CLK1?"))
            self.assertAlmostEqual(made, 20000 * (want["vdw"] + 8) / (want["rdw"] + 2) * 1000,
                                   places=3)
            line.close()
        finally:
            server.stop()


if __name__ == "__main__":
    unittest.main()
