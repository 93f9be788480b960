"""The real output, the reference and its calibration, and the plan of a band,
through the built program with no display. Expectations come from the chip
oracle of the tests; the settings live in a folder of each test's own."""

import json
import os
import tempfile
import unittest

from chip_oracle import INEXACT, dividers, expect
from open_watch import OpenWatch
from program_run import run
from recorded_port import RecordedPort


class SettingsFolder(unittest.TestCase):
    """Each test keeps its settings in an empty folder of its own."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.tmp = self._tmp.name
        self.config = os.path.join(self.tmp, "config")
        self.conf_file = os.path.join(self.config, "ics307-tune", "ics307-tune.conf")

    def tearDown(self):
        self._tmp.cleanup()

    def tune(self, *args, port=None, env=None):
        env = dict(env or {})
        env["XDG_CONFIG_HOME"] = self.config
        if port is None:
            return run(*args, env=env)
        return run(*args, port=port, env=env)

    def assertPlan(self, got, khz, ref):
        want = expect(khz, ref)
        got = dict(got)
        self.assertFalse(got.pop("sent"))
        self.assertIsNone(got.pop("time_s"))
        self.assertIsNone(got.pop("port"))
        for key in INEXACT:
            self.assertAlmostEqual(got.pop(key), want.pop(key), places=6, msg=key)
        self.assertEqual(got, want)

    def kept(self):
        try:
            with open(self.conf_file) as f:
                return f.read()
        except FileNotFoundError:
            return None


class PlanRangeTest(SettingsFolder):
    def test_every_step_is_planned_in_order_and_no_port_is_opened(self):
        watch = OpenWatch(os.path.join(self.tmp, "port"))
        try:
            for steps, khz in (("100000:100100:20", list(range(100000, 100101, 20))),
                              ("199990:200030:10", [199990, 200000, 200010, 200020, 200030]),
                              ("100100:100000:50", [100100, 100050, 100000]),
                              ("60000:60000:10", [60000])):
                with self.subTest(steps=steps):
                    r = self.tune("--plan", steps, "--json", port=watch.path)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    printed = [json.loads(line) for line in r.stdout.splitlines()]
                    self.assertEqual([p["clk1_khz"] for p in printed], khz)
                    for p in printed:
                        self.assertPlan(p, p["clk1_khz"], 20000)
                    text = self.tune("--plan", steps, port=watch.path)
                    self.assertEqual(len(text.stdout.splitlines()), len(khz))
            self.assertFalse(watch.opened(), "--plan opened the port")
        finally:
            watch.close()

    def test_the_text_marks_exact_steps_and_the_rating_of_the_real_output(self):
        # (range, reference, the steps whose real CLK1 is beyond 200000 kHz
        # by the oracle): 200010 kHz comes out at 200000 kHz, within the
        # rating; with a 14318.18 kHz crystal 200000 kHz comes out above it.
        for steps, ref in (("199990:200010:10", 20000), ("199990:200010:10", 14318.18),
                           ("299990:300000:10", 20000)):
            with self.subTest(steps=steps, ref=ref):
                start, stop, step = (int(k) for k in steps.split(":"))
                khz = range(start, stop + 1, step)
                beyond = [expect(k, ref)["beyond_rating"] for k in khz]
                text = self.tune("--plan", steps, "--reference", str(ref))
                self.assertEqual(text.returncode, 0, text.stderr)
                lines = text.stdout.splitlines()
                self.assertEqual(["beyond the 200 MHz rating" in line for line in lines], beyond)
                printed = [json.loads(line) for line in
                           self.tune("--plan", steps, "--reference", str(ref),
                                     "--json").stdout.splitlines()]
                self.assertEqual([p["beyond_rating"] for p in printed], beyond)
        self.assertEqual([expect(k)["beyond_rating"] for k in (199990, 200000, 200010)],
                         [False, False, False])
        self.assertTrue(expect(200000, 14318.18)["beyond_rating"])
        lines = self.tune("--plan", "199990:200010:10").stdout.splitlines()
        self.assertNotIn("exact", lines[0])
        self.assertIn(" ppm", lines[0])
        self.assertIn("out 200000 kHz  exact", lines[1])
        self.assertIn("out 200000 kHz  -50.0 ppm", lines[2])


class ReferenceTest(SettingsFolder):
    def test_plans_with_another_reference_follow_the_oracle(self):
        for ref in (5000, 14318.18, 25000, 27000):
            for khz in (60000, 123450, 200000, 300000):
                with self.subTest(ref=ref, khz=khz):
                    r = self.tune("--plan", str(khz), "--reference", str(ref), "--json")
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertPlan(json.loads(r.stdout), khz, ref)
        text = self.tune("--plan", "123450", "--reference", "14318.18")
        self.assertTrue(text.stdout.rstrip().endswith("reference 14318.18 kHz"), text.stdout)

    def test_a_set_with_another_reference_loads_the_words_its_search_chose(self):
        port = RecordedPort(os.path.join(self.tmp, "ttyUSB9"))
        try:
            r = self.tune("--set", "123450", "--reference", "14318.18", "--json",
                          port=port.link_path, env=port.env())
            self.assertEqual(r.returncode, 0, r.stderr)
            want = expect(123450, 14318.18)
            self.assertNotEqual(want["bytes"], expect(123450)["bytes"])
            self.assertEqual(port.decode()["loads"], [want["bytes"]])
            self.assertTrue(json.loads(r.stdout)["sent"])
        finally:
            port.close()


class CalibrateTest(SettingsFolder):
    def test_a_reading_gives_the_reference_it_was_made_with_and_keeps_it(self):
        # A board whose 14318.18 kHz crystal runs 37 ppm fast, read on CLK1 at
        # 100000 kHz by a counter that shows the Hz.
        nominal = 14318.18
        truth = nominal * (1 + 37e-6)
        rdw, vdw, _ = dividers(100000, nominal)
        reading = round(truth * (vdw + 8) / (rdw + 2), 3)
        watch = OpenWatch(os.path.join(self.tmp, "port"))
        try:
            r = self.tune("--calibrate", "100000:%.3f" % reading, "--reference", str(nominal),
                          "--json", port=watch.path)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertFalse(watch.opened(), "--calibrate opened the port")
        finally:
            watch.close()
        got = json.loads(r.stdout)
        self.assertAlmostEqual(got["reference_khz"], truth,
                               delta=0.0005 * (rdw + 2) / (vdw + 8) + 1e-9)
        self.assertAlmostEqual(got["reference_error_ppm"], 37, delta=0.05)
        self.assertEqual((got["rdw"], got["vdw"], got["nominal_reference_khz"]),
                         (rdw, vdw, nominal))
        self.assertIn("reference_khz=", self.kept())

        # From now on every plan uses it, unless --reference says otherwise.
        kept = got["reference_khz"]
        plan = json.loads(self.tune("--plan", "123450", "--json").stdout)
        self.assertAlmostEqual(plan["reference_khz"], kept, places=6)
        self.assertPlan(plan, 123450, kept)
        plan = json.loads(self.tune("--plan", "123450", "--json", "--reference", "20000").stdout)
        self.assertPlan(plan, 123450, 20000)

    def test_the_text_names_the_reference_its_offset_and_the_reading(self):
        r = self.tune("--calibrate", "100000:100000.42")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "reference 20000.084 kHz  +4.2 ppm from 20000 kHz  (CLK1 100000 "
                                   "kHz read as 100000.42 kHz with RDW 2, VDW 12)  kept\n")

    def test_a_sweep_after_a_calibration_loads_the_words_of_the_new_search(self):
        # 500 ppm slow: the search moves to other words for some steps.
        self.assertEqual(self.tune("--calibrate", "100000:99950").returncode, 0)
        kept = 20000 * 99950 / 100000
        port = RecordedPort(os.path.join(self.tmp, "ttyUSB9"))
        try:
            r = self.tune("--sweep", "123440:123460:10", port=port.link_path, env=port.env())
            self.assertEqual(r.returncode, 0, r.stderr)
            want = [expect(k, kept)["bytes"] for k in (123440, 123450, 123460)]
            self.assertNotEqual(want, [expect(k)["bytes"] for k in (123440, 123450, 123460)])
            self.assertEqual(port.decode()["loads"], want)
            self.assertIn("reference 19990 kHz", r.stdout.splitlines()[0])
        finally:
            port.close()

    def test_refused_readings_keep_nothing_and_exit_2(self):
        self.assertEqual(self.tune("--calibrate", "100000:100000.42").returncode, 0)
        before = self.kept()
        for reading, words in (("100200", "1000 ppm"),      # 2000 ppm off
                               ("50000.2", "CLK2"),         # the other output
                               ("-100000", "cannot come from these dividers"),
                               ("abc", "not a number")):
            with self.subTest(reading=reading):
                watch = OpenWatch(os.path.join(self.tmp, "port"))
                try:
                    r = self.tune("--calibrate", "100000:" + reading, port=watch.path)
                    self.assertFalse(watch.opened())
                finally:
                    watch.close()
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertIn(words, r.stderr)
                self.assertEqual(self.kept(), before)

    def test_a_calibration_that_cannot_be_kept_says_where_and_exits_1(self):
        os.makedirs(self.config)
        blocker = os.path.join(self.config, "ics307-tune")
        open(blocker, "w").close()  # a file where the settings' folder goes
        r = self.tune("--calibrate", "100000:100000.42")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("could not be kept", r.stderr)
        self.assertIn(blocker, r.stderr)

    def test_a_kept_reference_is_forgotten_on_request(self):
        self.assertEqual(self.tune("--calibrate", "100000:100000.42").returncode, 0)
        self.assertPlan(json.loads(self.tune("--plan", "123450", "--json").stdout), 123450,
                        20000 * 100000.42 / 100000)
        watch = OpenWatch(os.path.join(self.tmp, "port"))
        try:
            r = self.tune("--forget-reference", port=watch.path)
            self.assertFalse(watch.opened(), "--forget-reference opened the port")
        finally:
            watch.close()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        # What was kept, where, and what is planned with now.
        for words in ("forgot the kept reference 20000.084 kHz", "reference_khz",
                      self.conf_file, "planned at 20000 kHz"):
            self.assertIn(words, r.stdout)
        self.assertNotIn("reference_khz", self.kept())
        self.assertPlan(json.loads(self.tune("--plan", "123450", "--json").stdout), 123450, 20000)

        # Nothing left to forget: said, and no failure.
        r = self.tune("--forget-reference")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("no reference was kept", r.stdout)
        self.assertIn("planned at 20000 kHz", r.stdout)

        # A kept value that is no frequency can be forgotten too, and is then
        # no longer warned about.
        with open(self.conf_file, "w") as f:
            f.write("[General]\nreference_khz=abc\nport=demo\n")
        r = self.tune("--forget-reference")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("no frequency", r.stdout)
        self.assertEqual(self.tune("--plan", "123450").stderr, "")
        self.assertIn("port=demo", self.kept())

    def test_a_kept_reference_that_is_no_frequency_is_named_and_not_used(self):
        os.makedirs(os.path.dirname(self.conf_file))
        with open(self.conf_file, "w") as f:
            f.write("[General]\nreference_khz=abc\n")
        r = self.tune("--plan", "123450", "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("reference_khz", r.stderr)
        self.assertPlan(json.loads(r.stdout), 123450, 20000)


if __name__ == "__main__":
    unittest.main()
