"""The command line's modes that need no serial device: bad input, --plan,
--help, --version and --list-ports, run as the built program with no display."""

import json
import os
import re
import subprocess
import tempfile
import unittest

from chip_oracle import INEXACT, expect, slider_for
from open_watch import OpenWatch
from program_run import MISSING_PORT, PROGRAM, bare_env, run


class BadInputTest(unittest.TestCase):
    # (arguments, words that the message must contain)
    CASES = [
        (["--set", "abc"], ["--set", '"abc"', "60000", "300000"]),
        (["--set", "59994.9"], ["--set", "59994.9", "60000"]),
        (["--set", "300005.1"], ["--set", "300005.1", "300000"]),
        (["--plan", "1e400"], ["--plan", "60000"]),
        (["--sweep", "100000:100100"], ["FROM:TO:STEP"]),
        (["--sweep", "100000:100100:10:5"], ["FROM:TO:STEP"]),
        (["--sweep", "x:100100:10"], ["FROM", '"x"', "60000"]),
        (["--sweep", "100000:400000:10"], ["TO", '"400000"', "300000"]),
        (["--sweep", "100000:100100:0"], ["STEP", "zero", "multiple of 10"]),
        (["--sweep", "100000:100100:-10"], ["STEP", "negative", "multiple of 10"]),
        (["--sweep", "100000:100100:15"], ["STEP", "not a multiple of 10"]),
        (["--sweep", "100000:100100:1000005"], ["STEP", "not a multiple of 10"]),
        (["--sweep", "100000:100100:1e400"], ["STEP", "not a multiple of 10"]),
        (["--sweep", ":101000:100"], ["FROM is missing", '":101000:100"', "FROM:TO:STEP"]),
        (["--sweep", "100000: :100"], ["TO is missing"]),
        (["--sweep", "100000:101000:"], ["STEP is missing"]),
        (["--sweep", "::"], ["FROM, TO and STEP are missing"]),
        (["--sweep", "100000:100100:10", "--dwell", "-1"], ["--dwell", "milliseconds"]),
        (["--sweep", "100000:100100:10", "--dwell", "soon"], ["--dwell", "milliseconds"]),
        (["--sweep", "100000:100100:10", "--dwell", "1e9"], ["--dwell", "86400000"]),
        (["--sweep", "100000:100100:10", "--dwell", "86401s"], ["--dwell", '"86401s"', "a day"]),
        # A unit other than ms or s is refused, never read as milliseconds.
        (["--sweep", "100000:100100:10", "--dwell", "1h"], ["--dwell", '"1h"', "ms", "0.5s"]),
        (["--sweep", "100000:100100:10", "--dwell", "2 min"], ["--dwell", '"2 min"', '"min"']),
        (["--sweep", "100000:100100:10", "--dwell", "5e"], ["--dwell", '"5e"', '"e"']),
        (["--sweep", "100000:100100:10", "--dwell", "3us"], ["--dwell", '"3us"', '"us"']),
        (["--dwell", "5", "--set", "100000"], ["--dwell", "--sweep"]),
        (["--frobnicate"], ["frobnicate", "--help"]),
        # An option with no value, at the end or before another option.
        (["--set"], ["--set needs a value"]),
        (["--port", "--set", "123450"], ["--port needs a value"]),
        (["--plan", "--json", "123470"], ["--plan needs a value"]),
        (["--sweep", "--dwell", "5"], ["--sweep needs a value"]),
        (["--json", "--dwell"], ["--dwell needs a value"]),
        (["--set", "-h"], ["--set needs a value"]),
        (["--set", "100000", "--sweep", "100000:100100:10"], ["--set", "--sweep", "together"]),
        (["--plan", "100000", "--list-ports"], ["--plan", "--list-ports", "together"]),
        (["--set", "100000", "--set", "100010"], ["--set", "more than once"]),
        (["100000"], ['"100000"']),
        (["--json"], ["--json"]),
        (["--reference", "4999.99", "--set", "100000"], ["--reference", "4999.99", "5000 to 27000"]),
        (["--reference", "27000.5", "--sweep", "100000:100100:10"], ["--reference", "27000"]),
        (["--reference", "abc", "--plan", "100000"], ["--reference", '"abc"', "5000 to 27000"]),
        (["--reference", "14.31818 MHz"], ["--reference", "5000 to 27000"]),
        (["--reference", "20000", "--reference", "14318.18", "--plan", "100000"],
         ["--reference", "more than once"]),
        (["--calibrate", "100000"], ["--calibrate", "KHZ:MEASURED_KHZ"]),
        (["--calibrate", "100000:abc"], ["--calibrate", '"abc"', "not a number"]),
        (["--calibrate", "100000:"], ["--calibrate", "not a number"]),
        (["--calibrate", "50000:50000"], ["--calibrate KHZ", "60000"]),
        (["--calibrate", "100000:100000", "--set", "100000"], ["--set", "--calibrate", "together"]),
        (["--forget-reference", "--reference", "20000"], ["--reference", "--forget-reference"]),
        (["--forget-reference", "--json"], ["--json"]),
        (["--forget-reference", "--calibrate", "100000:100000"],
         ["--calibrate", "--forget-reference", "together"]),
        (["--plan", "100000:100100"], ["--plan", "FROM:TO:STEP"]),
        (["--plan", "100000:100100:15"], ["--plan STEP", "multiple of 10"]),
        (["--plan", "100000:400000:10"], ["--plan TO", "300000"]),
    ]

    def test_refused_with_status_2_and_a_message_and_no_port_opened(self):
        with tempfile.TemporaryDirectory() as tmp:
            for args, words in self.CASES:
                with self.subTest(args=args):
                    watch = OpenWatch(os.path.join(tmp, "port"))
                    try:
                        r = run(*args, port=watch.path)
                        self.assertEqual(r.returncode, 2, r.stderr)
                        self.assertEqual(r.stdout, "")
                        self.assertTrue(r.stderr.startswith("ics307-tune: "), r.stderr)
                        for word in words:
                            self.assertIn(word, r.stderr)
                        self.assertFalse(watch.opened(), "the port was opened")
                    finally:
                        watch.close()

    def test_a_port_name_of_no_device_is_refused_with_the_accepted_forms(self):
        # Refused before anything is opened: no COM0 exists, "COM257" is past
        # the last port number, and a colon belongs to COM names alone.
        for name in ["", "COM0:", "COM0", "COM257:", "ttyUSB0:"]:
            with self.subTest(port=name):
                r = run("--set", "100000", port=name)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertTrue(r.stderr.startswith("ics307-tune: --port: "), r.stderr)
                for form in ["COM1: to COM256:", "a device path", "a device name"]:
                    self.assertIn(form, r.stderr)

    def test_the_watch_sees_an_open(self):
        # The check above is only worth something if an opened port shows.
        with tempfile.TemporaryDirectory() as tmp:
            watch = OpenWatch(os.path.join(tmp, "port"))
            try:
                r = run("--set", "100000", port=watch.path)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertTrue(watch.opened())
            finally:
                watch.close()


class PlanTest(unittest.TestCase):
    # Read as a preset field reads them: blanks dropped, a unit ignored,
    # halfway cases to the even 10 kHz step.
    # 275550 kHz: CLK2 is 137777.777... kHz, cut to 137777.7, not rounded.
    TEXTS = ["123450", "100005", "100015", "100 015 kHz", "60000", "300000", "59995",
             "300004.9", "2.5e5", "275550"]

    def test_json_matches_the_chip_oracle_and_no_port_is_opened(self):
        with tempfile.TemporaryDirectory() as tmp:
            watch = OpenWatch(os.path.join(tmp, "port"))
            try:
                for text in self.TEXTS:
                    with self.subTest(text=text):
                        r = run("--plan", text, "--json", port=watch.path)
                        self.assertEqual(r.returncode, 0, r.stderr)
                        lines = r.stdout.splitlines()
                        self.assertEqual(len(lines), 1)
                        got = json.loads(lines[0])
                        khz = 10 * slider_for(float(re.sub(r"[ a-zA-Z]+$", "",
                                                           text).replace(" ", "")))
                        want = expect(khz)
                        self.assertFalse(got.pop("sent"))
                        # A plan loads nothing, so it has no time of a load
                        # and no port.
                        self.assertIsNone(got.pop("time_s"))
                        self.assertIsNone(got.pop("port"))
                        for key in INEXACT:
                            self.assertAlmostEqual(got.pop(key), want.pop(key), places=6)
                        self.assertEqual(got, want)
                self.assertFalse(watch.opened(), "--plan opened the port")
            finally:
                watch.close()

    def test_text_shows_real_clk1_words_vco_clk2_and_bytes(self):
        r = run("--plan", "123450")
        self.assertEqual(r.returncode, 0, r.stderr)
        want = expect(123450)
        numbers = [float(n) for n in re.findall(r"(?<![\w.])[-+]?\d+(?:\.\d+)?", r.stdout)]
        # CLK1, the real CLK1 to the Hz and its offset to a tenth of a ppm,
        # the words, the VCO to the Hz, CLK2 and the bytes, in order.
        self.assertEqual(numbers[0], 123450)
        self.assertAlmostEqual(numbers[1], want["clk1_out_khz"], places=3)
        self.assertEqual(numbers[2], round(want["clk1_error_ppm"], 1))
        self.assertIn(" ppm", r.stdout)
        self.assertEqual(numbers[3:5], [want["rdw"], want["vdw"]])
        self.assertAlmostEqual(numbers[5], want["vco_khz"], places=3)
        self.assertEqual(numbers[6:], [want["clk2_khz"], *want["bytes"]])
        self.assertNotIn("rating", r.stdout)
        self.assertNotIn("reference", r.stdout)


class HelpAndVersionTest(unittest.TestCase):
    def test_help_names_every_option(self):
        for flag in ["--help", "-h"]:
            r = run(flag)
            self.assertEqual(r.returncode, 0, r.stderr)
            for option in ["--set", "--plan", "--sweep", "--dwell", "--list-ports", "--json",
                           "--port", "--version", "--reference", "--calibrate",
                           "--forget-reference"]:
                self.assertIn(option, r.stdout)
            self.assertIn("Usage: ics307-tune", r.stdout)

    def test_version_is_the_project_version(self):
        r = run("--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "ics307-tune %s\n" % os.environ["ICS307_VERSION"])


class ListPortsTest(unittest.TestCase):
    def test_no_ports_at_all_is_said_on_standard_error_and_is_no_failure(self):
        # The system's list of terminals hidden behind an empty folder, in a
        # mount namespace of the program's own.
        with tempfile.TemporaryDirectory() as empty:
            probe = subprocess.run(["unshare", "-rm", "sh", "-c",
                                    'mount --bind "$0" /sys/class/tty', empty],
                                   capture_output=True, text=True)
            if probe.returncode != 0:
                self.skipTest("no mount namespace here: " + probe.stderr.strip())
            for extra in ([], ["--json"]):
                with self.subTest(extra=extra):
                    r = subprocess.run(["unshare", "-rm", "sh", "-c",
                                        'mount --bind "$0" /sys/class/tty && exec "$@"', empty,
                                        PROGRAM, "--list-ports", *extra],
                                       env=bare_env(), capture_output=True, text=True,
                                       timeout=60)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stdout, "")
                    self.assertIn("no serial ports found", r.stderr)

    def test_every_console_is_marked_not_usable(self):
        try:
            with open("/sys/class/tty/console/active") as f:
                consoles = set(f.read().split())
        except OSError:
            consoles = set()
        text = run("--list-ports")
        listed = run("--list-ports", "--json")
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        ports = [json.loads(line) for line in listed.stdout.splitlines()]
        self.assertEqual(len(ports), len(text.stdout.splitlines()))
        for port, line in zip(ports, text.stdout.splitlines()):
            console = os.path.basename(os.path.realpath(port["path"])) in consoles
            self.assertEqual(port["usable"], not console, port)
            self.assertTrue(line.startswith(port["name"]), line)
            self.assertEqual("not usable: system console" in line, console, line)
            for field in ["serial_number", "usb_vendor_id", "usb_product_id", "by_id_path"]:
                self.assertIn(port[field], line)
            for field in ["usb_vendor_id", "usb_product_id"]:
                self.assertRegex(port[field], r"^([0-9a-f]{4})?$")


class WindowModeTest(unittest.TestCase):
    def test_without_a_mode_the_window_module_loads_and_the_window_runs(self):
        # Qt's offscreen platform, and a port path that does not exist.
        with tempfile.TemporaryDirectory() as home:
            proc = subprocess.Popen([PROGRAM, "--port", MISSING_PORT],
                                    env=bare_env({"QT_QPA_PLATFORM": "offscreen",
                                                  "HOME": home}),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                with self.assertRaises(subprocess.TimeoutExpired):
                    proc.wait(timeout=1.5)
            finally:
                proc.kill()
                _, err = proc.communicate()
            self.assertNotIn("could not be loaded", err)

    def test_without_a_display_the_window_mode_says_so(self):
        r = run()
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("no display", r.stderr)
        self.assertIn("--set", r.stderr)


if __name__ == "__main__":
    unittest.main()
