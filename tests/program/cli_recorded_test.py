"""The command line against a recorded serial device: a pseudo-terminal whose
modem-control and break calls a preloaded library answers and records. What
the chip took is read back through the chip model, and compared with what
the tests work out for themselves."""

import errno
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from chip_oracle import expect
from open_watch import OpenWatch
from program_run import PROGRAM, bare_env, run, start
from recorded_port import RecordedPort


class RecordedTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.port = RecordedPort(os.path.join(self.tmp.name, "ttyUSB9"))

    def tearDown(self):
        self.port.close()
        self.tmp.cleanup()

    def run_on_port(self, *args):
        return run(*args, port=self.port.link_path, env=self.port.env())

    def assertWholeLoads(self, decoded, count):
        """`count` whole words latched, none cut, no timing fault, strobe high."""
        self.assertEqual(len(decoded["loads"]), count, decoded)
        self.assertEqual(decoded["partial"], [], decoded)
        self.assertEqual(decoded["unlatched_bits"], 0, decoded)
        self.assertEqual(decoded["faults"], [], decoded)
        self.assertEqual(decoded["final"]["dtr"], 1, decoded)


class SetTest(RecordedTestCase):
    def test_json_set_loads_the_word_and_says_so(self):
        r = self.run_on_port("--set", "123450", "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        want = expect(123450)
        got = json.loads(r.stdout)
        self.assertTrue(got["sent"])
        self.assertEqual(got["port"], self.port.link_path)
        self.assertEqual([got[k] for k in ("clk1_khz", "clk2_khz", "rdw", "vdw", "bytes")],
                         [want[k] for k in ("clk1_khz", "clk2_khz", "rdw", "vdw", "bytes")])
        decoded = self.port.decode()
        self.assertWholeLoads(decoded, 1)
        self.assertEqual(decoded["loads"], [want["bytes"]])

    def test_text_set_reads_khz_like_a_preset_and_shows_what_the_window_shows(self):
        # "100 015 kHz" is 100015 kHz, halfway, so the even step: 100020 kHz.
        r = self.run_on_port("--set", "100 015 kHz")
        self.assertEqual(r.returncode, 0, r.stderr)
        want = expect(100020)
        # The real CLK1 to the Hz, no trailing zeros; its offset to a tenth of
        # a ppm: 100000 kHz, 200 ppm low.
        self.assertEqual(r.stdout, "CLK1 100020 kHz  out %.10g kHz  %+.1f ppm  CLK2 %s kHz  "
                         "bytes %d  %d  %d  port %s\n"
                         % (round(want["clk1_out_khz"], 3), want["clk1_error_ppm"],
                            "%g" % want["clk2_khz"], *want["bytes"], self.port.link_path))
        self.assertEqual(self.port.decode()["loads"], [want["bytes"]])


class SweepTest(RecordedTestCase):
    CASES = [
        # (FROM:TO:STEP, the CLK1 frequencies loaded, in order)
        ("100000:100030:10", [100000, 100010, 100020, 100030]),
        ("100030:100000:20", [100030, 100010]),
        ("299900:300000:50", [299900, 299950, 300000]),
        ("60000:60000:10", [60000]),
    ]

    def test_up_and_down_in_order(self):
        for sweep, khz in self.CASES:
            with self.subTest(sweep=sweep):
                self.tearDown()
                self.setUp()
                r = self.run_on_port("--sweep", sweep, "--json")
                self.assertEqual(r.returncode, 0, r.stderr)
                printed = [json.loads(line) for line in r.stdout.splitlines()]
                self.assertEqual([p["clk1_khz"] for p in printed], khz)
                self.assertTrue(all(p["sent"] for p in printed))
                decoded = self.port.decode()
                self.assertWholeLoads(decoded, len(khz))
                self.assertEqual(decoded["loads"], [expect(k)["bytes"] for k in khz])

    def test_each_step_is_printed_as_soon_as_it_is_loaded(self):
        # A long dwell after each load: the first line must reach the pipe
        # while the program is still dwelling.
        proc = start("--sweep", "100000:100010:10", "--dwell", "60000", port=self.port.link_path,
                     env=self.port.env())
        try:
            first = proc.readline()
            self.assertTrue(first.startswith("CLK1 100000 kHz"), first)
            self.assertIsNone(proc.poll())
        finally:
            proc.kill()
            proc.communicate()

    def test_a_device_pulled_out_mid_sweep_stops_it_and_nothing_unsent_is_reported_sent(self):
        # With no dwell the next step waits behind the load that fails.
        for dwell in ("20", "0"):
            with self.subTest(dwell=dwell):
                self.tearDown()
                self.setUp()
                proc = start("--sweep", "100000:110000:10", "--dwell", dwell, "--json",
                             port=self.port.link_path, env=self.port.env())
                lines = [proc.readline(), proc.readline()]
                self.port.unplug()
                out, err = proc.communicate(timeout=30)
                lines += out.splitlines()
                printed = [json.loads(line) for line in lines]
                self.assertEqual(proc.returncode, 1, err)
                self.assertFalse(printed[-1]["sent"])
                self.assertTrue(all(p["sent"] for p in printed[:-1]))
                self.assertEqual(err.count("was not loaded"), 1, err)
                decoded = self.port.decode()
                self.assertEqual(decoded["loads"], [p["bytes"] for p in printed[:-1]])


class SweepStepTest(RecordedTestCase):
    def test_a_step_that_misses_to_stops_before_it_and_says_where(self):
        r = self.run_on_port("--sweep", "100000:100050:20", "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        khz = [100000, 100020, 100040]
        self.assertEqual([json.loads(line)["clk1_khz"] for line in r.stdout.splitlines()], khz)
        self.assertEqual(self.port.decode()["loads"], [expect(k)["bytes"] for k in khz])
        self.assertIn("100050 kHz", r.stderr)
        self.assertIn("the last load is at 100040 kHz", r.stderr)

    def test_a_step_that_lands_on_to_says_nothing(self):
        r = self.run_on_port("--sweep", "100040:100000:20")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")


class LoadTimeTest(RecordedTestCase):
    def test_each_json_load_carries_the_time_its_word_was_latched(self):
        # The dwell is read as the frequencies are: 3e2 is 300 ms.
        wall = time.time() - time.monotonic()
        before = time.time()
        r = self.run_on_port("--sweep", "100000:100010:10", "--dwell", "3e2", "--json")
        after = time.time()
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        for line in lines:
            self.assertRegex(line, r'"time_s":\d+\.\d{3}[,}]')
        times = [json.loads(line)["time_s"] for line in lines]
        # The strobe's rises that latched each word, on the recorder's
        # monotonic clock, brought to the wall clock.
        rises = [ns / 1e9 + wall for ns, _, what, _ in self.port.lines() if what == "DTR=1"]
        self.assertEqual(len(rises), 2, rises)
        self.assertGreaterEqual(times[1] - times[0], 0.3)
        for stamp, rise in zip(times, rises):
            self.assertGreaterEqual(stamp, before - 0.001)
            self.assertLessEqual(stamp, after)
            self.assertAlmostEqual(stamp, rise, delta=0.25)


    def test_the_dwell_takes_milliseconds_and_seconds(self):
        # Read as milliseconds, 0.4s would pass in under a millisecond.
        for dwell, seconds in (("0.4s", 0.4), ("0.3 S", 0.3), ("250ms", 0.25)):
            with self.subTest(dwell=dwell):
                r = self.run_on_port("--sweep", "100000:100010:10", "--dwell", dwell, "--json")
                self.assertEqual(r.returncode, 0, r.stderr)
                times = [json.loads(line)["time_s"] for line in r.stdout.splitlines()]
                self.assertEqual(len(times), 2)
                self.assertGreaterEqual(times[1] - times[0], seconds)


class ExclusiveTest(RecordedTestCase):
    def try_open(self, path):
        """The errno of an open of the path by another user's program (as
        root the kernel would let it through the exclusive mode), or 0."""
        code = ("import errno, os, sys\n"
                "try:\n"
                "    os.close(os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK))\n"
                "except OSError as e:\n"
                "    sys.exit(e.errno)\n")

        def as_nobody():
            if os.geteuid() == 0:
                os.setgid(65534)
                os.setuid(65534)

        return subprocess.run([sys.executable, "-c", code, path], preexec_fn=as_nobody,
                              timeout=30).returncode

    def test_the_port_is_held_exclusively_while_the_tool_uses_it(self):
        # Anyone may open the pseudo-terminal, so that only its exclusive
        # mode can refuse the test's open.
        os.chmod(self.port.slave_path, 0o666)
        proc = start("--sweep", "100000:100010:10", "--dwell", "60000",
                     port=self.port.link_path, env=self.port.env())
        try:
            self.assertTrue(proc.stdout.readline().startswith(b"CLK1 100000 kHz"))
            self.assertEqual(self.try_open(self.port.slave_path), errno.EBUSY)
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 143)
        # Given back at the end: the same open now succeeds.
        self.assertEqual(self.try_open(self.port.slave_path), 0)


class PortNameTest(unittest.TestCase):
    def test_a_by_id_name_is_used_as_given(self):
        # A stable name as udev makes them, in a folder of the test's own.
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "serial", "by-id")
            os.makedirs(folder)
            link = os.path.join(folder, "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0")
            with RecordedPort(link, work_dir=tmp) as port:
                r = run("--set", "123450", port=link, env=port.env())
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(port.decode()["loads"], [expect(123450)["bytes"]])
                # The name is used, not the device behind it at the start:
                # the name moved to another device is followed.
                port.replug()
                r = run("--set", "123460", port=link, env=port.env())
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(port.decode()["loads"][-1], expect(123460)["bytes"])

    def test_a_bare_name_is_a_device_under_dev_not_a_file_here(self):
        # Given with --port, or remembered from the window: a file of that
        # name in the working folder must stay unopened.
        name = "ttyICS307NONE"
        for remembered in (False, True):
            with self.subTest(remembered=remembered), tempfile.TemporaryDirectory() as tmp:
                config = os.path.join(tmp, "config")
                os.makedirs(os.path.join(config, "ics307-tune"))
                with open(os.path.join(config, "ics307-tune", "ics307-tune.conf"), "w") as f:
                    f.write("[General]\nport=%s\n" % name)
                argv = [PROGRAM, "--set", "100000"] + ([] if remembered else ["--port", name])
                watch = OpenWatch(os.path.join(tmp, name))
                try:
                    r = subprocess.run(argv, cwd=tmp, capture_output=True, text=True, timeout=60,
                                       env=bare_env({"HOME": tmp, "XDG_CONFIG_HOME": config}))
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn("/dev/" + name, r.stderr)
                    self.assertIn("does not exist", r.stderr)
                    self.assertFalse(watch.opened(), "./%s was opened" % name)
                finally:
                    watch.close()


class StopSignalTest(RecordedTestCase):
    def test_a_signal_during_a_sweep_ends_it_after_a_whole_word(self):
        for sig, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            # Signals land at different points of a load.
            for delay in (0.0, 0.0013, 0.0031, 0.02):
                with self.subTest(signal=sig.name, delay=delay):
                    self.tearDown()
                    self.setUp()
                    proc = start("--sweep", "60000:300000:10", "--json",
                                 port=self.port.link_path, env=self.port.env())
                    proc.readline()
                    time.sleep(delay)
                    proc.send_signal(sig)
                    out, err = proc.communicate(timeout=30)
                    self.assertEqual(proc.returncode, status, err)
                    printed = 1 + len(out.splitlines())
                    decoded = self.port.decode()
                    self.assertWholeLoads(decoded, printed)
                    self.assertEqual(decoded["loads"][-1], expect(60000 + 10 * (printed - 1))["bytes"])

    def test_a_signal_wakes_a_long_dwell(self):
        proc = start("--sweep", "100000:100010:10", "--dwell", "600000", port=self.port.link_path,
                     env=self.port.env())
        proc.readline()
        proc.send_signal(signal.SIGINT)
        # Far shorter than the dwell: the wait must end on the signal.
        out, err = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 130, err)
        self.assertEqual(out, "")
        self.assertWholeLoads(self.port.decode(), 1)


class OutputTest(RecordedTestCase):
    """Output that cannot be written: status 1 and the reason, as the usual
    tools do; a load already made is said to be made."""

    def run_into(self, stdout, *args):
        with open(stdout, "w") as sink:
            return subprocess.run([PROGRAM, "--port", self.port.link_path, *args],
                                  env=bare_env(self.port.env()), stdout=sink,
                                  stderr=subprocess.PIPE, text=True, timeout=60)

    def test_a_full_disk_ends_with_status_1_and_the_reason(self):
        CASES = [
            # (arguments, loads made, words after the reason)
            (["--plan", "100000"], 0, ""),
            (["--set", "123450"], 1, "The frequency was loaded."),
            (["--sweep", "100000:101000:10", "--json"], 1, "The sweep stopped after that load."),
        ]
        for args, loads, words in CASES:
            with self.subTest(args=args):
                self.tearDown()
                self.setUp()
                r = self.run_into("/dev/full", *args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("Could not write to standard output: %s (errno %d)."
                              % (os.strerror(28), 28), r.stderr)
                self.assertIn(words, r.stderr)
                decoded = self.port.decode()
                self.assertWholeLoads(decoded, loads)
                if loads:
                    self.assertEqual(decoded["loads"][0],
                                     expect(int(args[1].split(":")[0]))["bytes"])

    def test_a_reader_that_goes_away_ends_a_sweep_between_loads(self):
        # As with `| head -n 2`: the write after the reader left raises
        # SIGPIPE, which ends the program as it ends the usual tools; the
        # load whose line could not be written was made whole.
        proc = start("--sweep", "60000:300000:10", "--json", port=self.port.link_path,
                     env=self.port.env())
        first = [proc.readline(), proc.readline()]
        proc.stdout.close()
        self.assertEqual(proc.wait(timeout=30), -signal.SIGPIPE)
        decoded = self.port.decode()
        made = len(decoded["loads"])
        self.assertGreaterEqual(made, 2)
        self.assertWholeLoads(decoded, made)
        self.assertEqual(decoded["loads"][:2], [json.loads(line)["bytes"] for line in first])


if __name__ == "__main__":
    unittest.main()
