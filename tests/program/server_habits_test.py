"""What drivers for generic signal generators send besides the frequency,
through the built program's server on raw loopback sockets: *SAV and *RCL on
the window's two presets, SYSTem:ERRor:ALL?, OUTPut OFF's reason, and the
questionable status register, whose frequency bit tells a load beyond the
200 MHz rating. Frequencies and words come from chip_oracle; the register
bits from SCPI-1999 and IEEE 488.2 as written below, not from the program."""

import configparser
import os
import re
import tempfile
import time
import unittest

from chip_oracle import expect, vco_of
from recorded_port import RecordedPort
from server_run import Line, Server

SETTINGS_CONFLICT = -221
DATA_OUT_OF_RANGE = -222
HARDWARE_ERROR = -240
HARDWARE_MISSING = -241
MASS_STORAGE_ERROR = -250
QUEUE_OVERFLOW = -350

QUES_FREQUENCY = 1 << 5  # STATus:QUEStionable, the frequency bit
STB_QUES_SUMMARY = 1 << 3  # *STB?, the questionable summary
STB_MSS = 1 << 6  # *STB?, a service request

DEMO_CRYSTAL_KHZ = 20000
ENTRY = re.compile(r'(-?\d+),"((?:[^"]|"")*)"')


def demo_hz(khz):
    plan = expect(khz)
    return vco_of(plan["rdw"], plan["vdw"], DEMO_CRYSTAL_KHZ) / 2 * 1000


def errors(line):
    """(number, text) of each error waiting, read with SYST:ERR?."""
    found = []
    for _ in range(20):
        entry = ENTRY.fullmatch(line.ask("SYST:ERR?"))
        if entry is None or entry.group(1) == "0":
            return found
        found.append((int(entry.group(1)), entry.group(2)))
    return found


def rating_edge():
    """(the highest 10 kHz step within the rating, the lowest beyond it):
    both above 200 MHz as asked, the first made as 200 MHz exactly."""
    beyond = next(k for k in range(200000, 201000, 10) if expect(k)["beyond_rating"])
    within = beyond - 10
    assert within > 200000 and expect(within)["clk1_out_khz"] == 200000
    return within, beyond


class ServerCase(unittest.TestCase):
    """A demo-chip server whose settings are kept in a folder of the test's."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.config = os.path.join(self.tmp.name, "config")
        self.conf = os.path.join(self.config, "ics307-tune", "ics307-tune.conf")
        self.servers = []

    def tearDown(self):
        for server, line in self.servers:
            line.close()
            server.stop()
        self.tmp.cleanup()

    def serve(self, port="demo", env=None):
        server = Server(port, env={"XDG_CONFIG_HOME": self.config, **(env or {})})
        line = Line(server.connect())
        self.servers.append((server, line))
        return server, line

    def keep(self, presets):
        """The settings file as the window leaves it, with these preset texts."""
        os.makedirs(os.path.dirname(self.conf), exist_ok=True)
        with open(self.conf, "w") as conf:
            conf.write("[General]\n")
            for which, text in presets.items():
                conf.write("preset%d=%s\n" % (which, text))


class PresetTest(ServerCase):
    def test_sav_keeps_the_frequency_where_the_window_reads_it_and_rcl_loads_it(self):
        _, line = self.serve()
        line.send("*SAV 1")
        self.assertEqual([code for code, _ in errors(line)], [SETTINGS_CONFLICT])
        self.assertEqual(line.ask("FREQ?"), "9.91E+37", "nothing was loaded")
        # Before anything is kept, the window's fields show 100000 and
        # 200000 kHz, and f1 and f2 load them; so do *RCL 1 and 2.
        self.assertEqual(line.ask("*RCL 1;:FREQ?"), "100000000")
        self.assertEqual(line.ask("*RCL 2;:FREQ?"), "200000000")
        self.assertEqual(errors(line), [])
        self.assertFalse(os.path.exists(self.conf), "a recall keeps nothing")

        self.assertEqual(line.ask("FREQ 123.45MHZ;*SAV 1;:FREQ 250MHZ;*SAV 2;*OPC?"), "1")
        self.assertEqual(errors(line), [])
        kept = configparser.ConfigParser(interpolation=None)
        kept.read(self.conf)
        self.assertEqual((kept["General"]["preset1"], kept["General"]["preset2"]),
                         ("123450", "250000"))

        # A server started later finds them; *RCL returns once its load is made.
        _, again = self.serve()
        freq, sent, made = again.ask("*RCL 1;:FREQ?;:CHIP:SENT?;DEMO:CLK1?").split(";")
        self.assertEqual((freq, sent), ("123450000", "1"))
        self.assertAlmostEqual(float(made) / demo_hz(123450), 1.0, places=12)
        self.assertEqual(again.ask("*RCL 2;:FREQ?"), "250000000")

    def test_rcl_reads_a_preset_as_the_window_field_reads_it(self):
        # (text kept by the window, the kHz it loads or None for the error)
        cases = [
            ("100 015 kHz", 100020),  # blanks ignored, halfway to the even step
            ("59995", 60000),
            ("300000.0", 300000),
            ("", None),
            ("abc", None),
            ("400000", None),
            ("\u00b5s", None),  # quoted back as ASCII, as drivers read answers
            ("x" * 300, None),  # quoted short: SCPI's error text ends at 255
        ]
        for text, khz in cases:
            with self.subTest(text=text):
                self.keep({1: text})
                server, line = self.serve()
                if khz is None:
                    line.send("*RCL 1")
                    got = errors(line)
                    self.assertEqual([code for code, _ in got], [SETTINGS_CONFLICT], got)
                    shown = "".join(chr(b) if 0x20 <= b < 0x7f else "?" for b in text.encode())
                    if len(shown) > 40:
                        shown = shown[:40] + "..."
                    self.assertIn("preset 1 is empty" if not text else '"%s"' % shown, got[0][1])
                    self.assertLessEqual(len(got[0][1]), 255)
                    self.assertEqual(line.ask("FREQ?"), "9.91E+37")
                else:
                    freq, made = line.ask("*RCL 1;:FREQ?;:CHIP:DEMO:CLK1?").split(";")
                    self.assertEqual(freq, "%d" % (khz * 1000))
                    self.assertAlmostEqual(float(made) / demo_hz(khz), 1.0, places=12)
                    self.assertEqual(errors(line), [])
        # A preset never kept at all is the window's default.
        self.keep({1: "abc"})
        _, line = self.serve()
        self.assertEqual(line.ask("*RCL 2;:FREQ?"), "200000000")
        self.assertEqual(errors(line), [])

    def test_a_preset_that_cannot_be_kept_is_an_error_naming_the_file(self):
        # A settings folder under a plain file can be made by no one, root too.
        blocker = os.path.join(self.tmp.name, "not-a-folder")
        open(blocker, "w").close()
        _, line = self.serve(env={"XDG_CONFIG_HOME": blocker})
        line.send("FREQ 100MHZ;*SAV 2")
        got = errors(line)
        self.assertEqual([code for code, _ in got], [MASS_STORAGE_ERROR], got)
        self.assertIn("preset 2 could not be kept in " + blocker, got[0][1])


class ErrorAllTest(ServerCase):
    def test_all_errors_in_one_answer_oldest_first_and_the_queue_emptied(self):
        _, line = self.serve()
        self.assertEqual(line.ask("SYST:ERR:ALL?"), '0,"No error"')
        line.send("FOO;:FREQ 1HZ;:OUTP OFF")
        answer = line.ask("SYSTem:ERRor:ALL?")
        entries = ENTRY.findall(answer)
        self.assertEqual(",".join('%s,"%s"' % e for e in entries), answer)
        self.assertEqual([int(code) for code, _ in entries],
                         [-113, DATA_OUT_OF_RANGE, HARDWARE_MISSING])
        # OFF is refused with why, never pretended.
        self.assertRegex(entries[2][1], r"^Hardware missing;.*always on")
        self.assertEqual(line.ask("SYST:ERR:COUN?;:SYST:ERR:ALL?"), '0;0,"No error"')

        # A full queue: the first 15 and the overflow that stands for the rest.
        line.send(";:".join("FREQ %d" % n for n in range(20)))
        codes = [int(code) for code, _ in ENTRY.findall(line.ask("SYST:ERR:ALL?"))]
        self.assertEqual(codes, [DATA_OUT_OF_RANGE] * 15 + [QUEUE_OVERFLOW])


class QuestionableTest(ServerCase):
    def load(self, line, khz):
        self.assertEqual(line.ask("FREQ %d KHZ;*OPC?" % khz), "1")

    def test_the_frequency_bit_is_set_while_the_real_output_is_beyond_200_mhz(self):
        within, beyond = rating_edge()
        _, line = self.serve()
        self.assertEqual(line.ask("STAT:QUES:COND?;EVEN?;*STB?"), "0;0;0")
        for khz in [150000, beyond, 199990, 300000, within, 200000, beyond]:
            with self.subTest(khz=khz):
                want = QUES_FREQUENCY if expect(khz)["beyond_rating"] else 0
                self.assertEqual(line.ask("FREQ %d KHZ;:STAT:QUES:COND?" % khz), str(want))

    def test_rising_edges_latch_for_every_client_and_reach_the_status_byte(self):
        within, beyond = rating_edge()
        _, first = self.serve()
        server = self.servers[0][0]
        second = Line(server.connect())
        try:
            self.load(first, beyond)
            # Read and cleared; the condition stays.
            self.assertEqual(first.ask("STAT:QUES:EVEN?;EVEN?;COND?"), "32;0;32")
            self.assertEqual(second.ask("STATus:QUEStionable?;*STB?"), "32;0")
            # Not enabled, no summary; enabled, the summary and its request.
            self.load(first, within)
            self.assertEqual(first.ask("STAT:QUES:EVEN?;COND?"), "0;0", "no latch on a fall")
            # Nor while the condition stays: beyond, read, and beyond again.
            self.load(first, beyond)
            self.assertEqual(first.ask("STAT:QUES:EVEN?"), "32")
            self.load(first, 300000)
            self.assertEqual(first.ask("STAT:QUES:EVEN?;COND?"), "0;32", "no latch on a level")
            self.load(first, within)
            self.assertEqual(first.ask("STAT:QUES:EVEN?"), "0")
            first.send("STAT:QUES:ENAB 32;*SRE 8")
            self.load(first, beyond)
            self.assertEqual(first.ask("STAT:QUES:ENAB?;*STB?"),
                             "32;%d" % (STB_QUES_SUMMARY | STB_MSS))
            self.assertEqual(first.ask("STAT:QUES:EVEN?;*STB?"), "32;0")
            self.assertEqual(second.ask("*STB?;:STAT:QUES:EVEN?"), "0;32")
            # *CLS empties the event register, not the condition.
            self.load(first, within)
            self.load(first, beyond)
            self.assertEqual(first.ask("*CLS;:STAT:QUES:EVEN?;COND?;*STB?"), "0;32;0")
            # A client that comes later sees the condition, not an edge.
            late = Line(server.connect())
            self.assertEqual(late.ask("STAT:QUES:COND?;EVEN?"), "32;0")
            late.close()
        finally:
            second.close()

    def test_the_enable_register_takes_sixteen_bits_and_keeps_fifteen(self):
        _, line = self.serve()
        self.assertEqual(line.ask("STAT:QUES:ENAB 65535;ENAB?"), "32767")
        line.send("STAT:QUES:ENAB -1;ENAB 65536;ENAB")
        self.assertEqual([code for code, _ in errors(line)], [DATA_OUT_OF_RANGE] * 2 + [-109])
        self.assertEqual(line.ask("STAT:QUES:ENAB?"), "32767")

    def test_a_reference_known_better_moves_the_bit_without_a_load(self):
        # 200 MHz exactly from 20 MHz; a reference 1 ppm higher keeps the
        # word, whose CLK1 is then above the rating.
        higher = 20000.02
        self.assertEqual(expect(200000, higher)["bytes"], expect(200000)["bytes"])
        self.assertTrue(expect(200000, higher)["beyond_rating"])
        _, line = self.serve()
        self.load(line, 200000)
        self.assertEqual(line.ask("STAT:QUES:COND?"), "0")
        self.assertEqual(line.ask("ROSC:EXT:FREQ %.2f KHZ;:STAT:QUES:COND?;EVEN?" % higher),
                         "32;32")
        self.assertEqual(line.ask("ROSC:EXT:FREQ 20MHZ;:STAT:QUES:COND?"), "0")


class QuestionableOnAPortTest(ServerCase):
    def test_a_failed_load_leaves_the_bit_and_the_reload_after_a_replug_clears_it(self):
        _, beyond = rating_edge()
        port = RecordedPort(os.path.join(self.tmp.name, "ttyUSB9"))
        self.addCleanup(port.close)
        server, line = self.serve(port.link_path, env=port.env())
        self.assertEqual(line.ask("FREQ %d KHZ;*OPC?;:STAT:QUES:COND?" % beyond), "1;32")
        port.unplug()
        line.send("FREQ 150MHZ")
        self.assertEqual([code for code, _ in errors(line)], [HARDWARE_ERROR])
        # The chip still makes what it was last sent.
        self.assertEqual(line.ask("STAT:QUES:COND?;EVEN?"), "32;32")
        port.replug()
        self.assertTrue(server.wait_log("reloaded 150000 kHz"), server.stderr())
        deadline = time.monotonic() + 10
        while line.ask("STAT:QUES:COND?") != "0" and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(line.ask("STAT:QUES:COND?"), "0")
        self.assertEqual(port.decode()["loads"], [expect(beyond)["bytes"], expect(150000)["bytes"]])


if __name__ == "__main__":
    unittest.main()
