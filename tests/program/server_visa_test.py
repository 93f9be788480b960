"""The SCPI server driven by PyVISA with its pure-Python backend, a client
that no one here wrote, on a recorded serial device. Every load is decoded
from the record by the chip model and checked against chip_oracle."""

import os
import tempfile
import time
import unittest

from chip_oracle import expect
from recorded_port import RecordedPort
from server_run import Server

try:
    import pyvisa
except ImportError:  # pragma: no cover - the test set-up installs it
    pyvisa = None


@unittest.skipIf(pyvisa is None, "PyVISA is not installed (Debian: python3-pyvisa python3-pyvisa-py)")
class VisaTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.port = RecordedPort(os.path.join(self.tmp.name, "ttyUSB9"))
        self.server = Server(self.port.link_path, env=self.port.env())
        self.rm = pyvisa.ResourceManager("@py")
        self.inst = self.rm.open_resource("TCPIP0::127.0.0.1::%d::SOCKET" % self.server.tcp_port)
        self.inst.read_termination = "\n"
        self.inst.write_termination = "\n"
        self.inst.timeout = 20000

    def tearDown(self):
        self.inst.close()
        self.rm.close()
        self.server.stop()
        self.port.close()
        self.tmp.cleanup()

    def loads(self):
        decoded = self.port.decode()
        self.assertEqual(decoded["partial"], [], decoded)
        self.assertEqual(decoded["unlatched_bits"], 0, decoded)
        self.assertEqual(decoded["faults"], [], decoded)
        return decoded["loads"]

    def errors(self):
        found = []
        for _ in range(20):
            entry = self.inst.query("SYST:ERR?")
            if entry.startswith("0,"):
                return found
            found.append(int(entry.split(",")[0]))
        self.fail("the error queue does not empty")

    def test_identity_and_frequencies_in_every_form(self):
        maker, model, serial, version = self.inst.query("*IDN?").split(",")
        self.assertEqual((maker, model, serial), ("ics307-tune", "ICS307-2", self.port.link_path))
        self.assertEqual(version, os.environ["ICS307_VERSION"])
        cases = [  # (what is sent, CLK1 in kHz)
            ("FREQ 123450000", 123450), ("FREQ 100.015 MHZ", 100020), ("FREQ 250000KHZ", 250000),
            ("SOUR:FREQ:CW 0.0601GHZ", 60100), ("frequency:fixed 7.5E7 Hz", 75000),
            ("FREQ MAX", 300000), ("FREQ MIN", 60000), ("FREQ 60000KHZ", 60000),
        ]
        for command, khz in cases:
            with self.subTest(command=command):
                self.assertEqual(self.inst.query(command + ";*OPC?"), "1")
                self.assertEqual(float(self.inst.query("FREQ?")), khz * 1000)
                want = expect(khz)
                self.assertEqual(self.inst.query("CHIP:BYT?"), "%d,%d,%d" % tuple(want["bytes"]))
                self.assertEqual(self.inst.query_ascii_values("CHIP:DIV?", converter="d"),
                                 [want["rdw"], want["vdw"]])
                self.assertEqual(float(self.inst.query("CHIP:CLK2?")), want["clk2_khz"] * 1000)
                self.assertAlmostEqual(float(self.inst.query("CHIP:VCO?")), want["vco_khz"] * 1000,
                                       places=3)
                self.assertEqual(self.inst.query("CHIP:SENT?"), "1")
                # What CLK1 really is, and its offset from the request.
                out_khz = want["vco_khz"] / 2
                self.assertAlmostEqual(float(self.inst.query("SOUR:CHIP:CLK1?")), out_khz * 1000,
                                       places=3)
                self.assertAlmostEqual(float(self.inst.query("chip:offset?")),
                                       (out_khz - khz) / khz * 1e6, places=6)
        # The last two are equal: each setting is loaded, once.
        self.assertEqual(self.loads(), [expect(khz)["bytes"] for _, khz in cases])
        self.assertEqual(self.errors(), [])

    def test_up_down_and_refusals_leave_the_chip_alone(self):
        self.inst.write("FREQ 100MHZ;:FREQ:STEP 250KHZ")
        self.inst.write("FREQ UP")
        self.inst.write("FREQ UP")
        self.inst.write("FREQ DOWN")
        self.assertEqual(float(self.inst.query("FREQ?")), 100.25e6)
        self.inst.write("FREQ 301MHZ")
        self.inst.write("FREQ 100 MV")
        self.inst.write("FREQ:STEP 15KHZ")
        self.inst.write("FROB")
        self.inst.write("FREQ:MAX 1")
        self.assertEqual(self.errors(), [-222, -131, -222, -113, -113])
        self.assertEqual(self.loads(), [expect(k)["bytes"] for k in (100000, 100250, 100500, 100250)])

    def test_a_sweep_with_init_and_opc_then_abort(self):
        self.inst.write("FREQ:MODE SWE;STAR 100.03MHZ;STOP 100MHZ;:SWE:STEP 10KHZ;DWEL 0")
        self.assertEqual(self.inst.query("INIT;*OPC?"), "1")
        sweep = [100030, 100020, 100010, 100000]
        self.assertEqual(self.loads(), [expect(k)["bytes"] for k in sweep])
        self.assertEqual(self.inst.query("*ESR?"), "0")

        # A long one, stopped after a few loads: a setting is refused while
        # it runs, and *OPC? answers once it is over.
        self.inst.write("FREQ:STAR 60MHZ;STOP 300MHZ;:SWE:DWEL 20MS;:INIT")
        time.sleep(0.2)
        self.inst.write("FREQ 200MHZ")
        self.inst.write("ABOR")
        self.assertEqual(self.inst.query("*OPC?"), "1")
        self.assertEqual(self.errors(), [-221])
        loads = self.loads()[len(sweep):]
        self.assertGreater(len(loads), 1)
        self.assertLess(len(loads), 100)
        self.assertEqual(loads, [expect(60000 + 10 * i)["bytes"] for i in range(len(loads))])
        # Stopped, nothing more is loaded.
        time.sleep(0.1)
        self.assertEqual(len(self.loads()), len(sweep) + len(loads))

    def test_a_port_that_fails_is_a_hardware_error_with_the_reason(self):
        self.port.unplug()
        self.inst.write("FREQ 100MHZ")
        entry = self.inst.query("SYST:ERR?")
        self.assertTrue(entry.startswith('-240,"Hardware error;'), entry)
        self.assertIn(self.port.link_path, entry)
        self.assertEqual(self.inst.query("CHIP:SENT?"), "0")
        self.assertTrue(self.server.wait_log("not sent"), self.server.stderr())
        # Plugged back, the value asked for last is loaded once, unasked.
        self.port.replug()
        self.assertTrue(self.server.wait_log("reloaded 100000 kHz"), self.server.stderr())
        self.assertEqual(self.inst.query("CHIP:SENT?"), "1")
        time.sleep(1.2)  # two more looks for the port: no second reload
        self.assertEqual(self.loads(), [expect(100000)["bytes"]])


if __name__ == "__main__":
    unittest.main()
