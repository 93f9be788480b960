"""The SCPI language through the built program's server, as a client sees
it: a table of messages, each with the answers it must give and the errors
it must leave in the queue, sent in order on one raw loopback socket to
`ics307-tune --port demo --serve`. The rows build on one another where the
server keeps state (the reference for the run, the frequency asked for).
Expected frequencies and words come from chip_oracle, worked out from the
data sheet; the demo chip's output from the word it holds, at its 20 MHz
crystal, whatever reference the loads were planned with."""

import unittest

from chip_oracle import expect, vco_of
from server_run import Line, Server

DATA_TYPE_ERROR = -104
PROGRAM_MNEMONIC_TOO_LONG = -112
UNDEFINED_HEADER = -113
HEADER_SUFFIX_OUT_OF_RANGE = -114
PARAMETER_NOT_ALLOWED = -108
MISSING_PARAMETER = -109
SUFFIX_NOT_ALLOWED = -138
SETTINGS_CONFLICT = -221
DATA_OUT_OF_RANGE = -222
ILLEGAL_PARAMETER_VALUE = -224
HARDWARE_MISSING = -241

DEMO_CRYSTAL_KHZ = 20000


def clk1_hz(khz, ref_khz):
    return expect(khz, ref_khz)["clk1_out_khz"] * 1000


def bytes_text(khz, ref_khz):
    return ",".join(str(b) for b in expect(khz, ref_khz)["bytes"])


def demo_hz(khz, ref_khz):
    """What the demo chip makes from the word planned for `khz` at `ref_khz`."""
    plan = expect(khz, ref_khz)
    return vco_of(plan["rdw"], plan["vdw"], DEMO_CRYSTAL_KHZ) / 2 * 1000


# The flood a client was seen to send: seven mnemonics of 4500 characters
# joined by ":", then X and 16000 units that each continue their path.
FLOOD = ":".join(c * 4500 for c in "ABCDEFG") + ":X;" + "Y;" * 16000

# (message, answers, errors): answers in the order the message gives them, a
# float where the value is worked out in floating point.
ROWS = [
    ("*RST;*CLS", [], []),
    # A numeric suffix 1 on any node; any other number on a known header is -114.
    ("SOURce1:FREQuency1 100MHZ;*OPC?", ["1"], []),
    (":SOUR1:FREQ?;:SOURCE1:FREQUENCY1:CW1?", ["100000000", "100000000"], []),
    (":SOUR1:FREQ1:STEP1:INCR1 20KHZ;:FREQ:STEP?", ["20000"], []),
    ("SOUR2:FREQ 101MHZ;:SOUR0:FREQ?;:SOUR11:FREQ?", [], [HEADER_SUFFIX_OUT_OF_RANGE] * 3),
    ("FREQ?;:SOUR01:FREQ?", ["100000000", "100000000"], []),
    ("CHIP1:CLK1?", [clk1_hz(100000, 20000)], []),
    ("CHIP:CLK12?;:CLK13?", [], [UNDEFINED_HEADER] * 2),  # a node that names a number; none
    ("*IDN1?", [], [UNDEFINED_HEADER]),
    # DEFault is the *RST value, where there is one.
    ("FREQ:STEP DEF;STEP?;STEP? DEF", ["10000", "10000"], []),
    ("SWE:DWEL 2;DWEL? DEF;DWEL DEF;DWEL?", ["0", "0"], []),
    ("SWE:STEP 50KHZ;STEP DEF;STEP?", ["10000"], []),
    ("FREQ:STAR 100MHZ;STAR DEF;STAR?;STOP? DEF", ["60000000", "300000000"], []),
    ("FREQ DEF;FREQ? DEF;FREQ?", ["100000000"], [ILLEGAL_PARAMETER_VALUE] * 2),
    # The reference oscillator: read, set, its limits, and the loads after it.
    ("ROSC:EXT:FREQ?", ["20000000"], []),
    # A new reference loads the value asked for again, with the word that
    # makes it from that reference.
    ("SOUR:ROSCillator:EXTernal:FREQuency 25MHZ;:ROSC:EXT:FREQ?;:CHIP:SENT?;DEMO:CLK1?",
     ["25000000", "1", demo_hz(100000, 25000)], []),
    ("CHIP:CLK1?", [clk1_hz(100000, 25000)], []),
    ("FREQ 123.45MHZ;*OPC?;CHIP:CLK1?;BYT?;DEMO:CLK1?",
     ["1", clk1_hz(123450, 25000), bytes_text(123450, 25000), demo_hz(123450, 25000)], []),
    ("ROSC:EXT:FREQ 27000001;:ROSC:EXT:FREQ 4999.999KHZ;:ROSC:EXT:FREQ?", ["25000000"],
     [DATA_OUT_OF_RANGE] * 2),
    ("ROSC:EXT:FREQ DEF;:ROSC:EXT:FREQ? DEF", [], [ILLEGAL_PARAMETER_VALUE] * 2),
    ("ROSC:EXT:FREQ? MIN;:ROSC:EXT:FREQ? MAX", ["5000000", "27000000"], []),
    ("*RST;:ROSC:EXT:FREQ?;:CHIP:CLK1?", ["25000000", clk1_hz(123450, 25000)], []),
    ("ROSC1:EXT1:FREQ1 19.99MHZ;:CHIP:CLK1?;SENT?;DEMO:CLK1?",
     [clk1_hz(123450, 19990), "1", demo_hz(123450, 19990)], []),
    ("FREQ 123.45MHZ;*OPC?;:CHIP:BYT?;DEMO:CLK1?",
     ["1", bytes_text(123450, 19990), demo_hz(123450, 19990)], []),
    # Mnemonics: 12 characters at most; the rest of the message is dropped.
    ("FREQUENCYFREQ 100MHZ;*OPC?", [], [PROGRAM_MNEMONIC_TOO_LONG]),
    (":SOURCE1:FREQUENCY:STEP:INCREMENT?;:ROSCILLATOR1:EXTERNAL:FREQUENCY?",
     ["10000", "19990000"], []),
    ("ABCDEFGHIJKL", [], [UNDEFINED_HEADER]),
    (FLOOD, [], [PROGRAM_MNEMONIC_TOO_LONG]),
    ("FREQ 1,2,3,4,5,6,7,8,9;*OPC?", [], [PARAMETER_NOT_ALLOWED]),
    ("FREQ?", ["123450000"], []),
    # A running sweep keeps the reference it started with.
    ("FREQ:MODE SWE;STAR 100MHZ;STOP 100.1MHZ;:SWE:DWEL 10;:INIT", [], []),
    ("ROSC:EXT:FREQ 21MHZ;:ROSC:EXT:FREQ?", ["19990000"], [SETTINGS_CONFLICT]),
    ("ABOR;*OPC?;:FREQ:MODE CW", ["1"], []),
    # The output is always on: ON is taken, OFF refused, never pretended.
    ("OUTP?;:OUTP1:STAT?;:OUTPUT:STATE?", ["1", "1", "1"], []),
    ("OUTP ON;:OUTP 1;:OUTP:STAT 0.7;:OUTP ON;OUTP?", ["1"], []),
    ("OUTP OFF;:OUTP 0;:OUTP:STAT 0.4", [], [HARDWARE_MISSING] * 3),
    ("OUTP MAYBE;:OUTP;:OUTP 'ON';:OUTP 1V", [],
     [ILLEGAL_PARAMETER_VALUE, MISSING_PARAMETER, DATA_TYPE_ERROR, SUFFIX_NOT_ALLOWED]),
    ("FREQ 123.45MHZ;*OPT?;*TRG;:FREQ?", ["0", "123450000"], []),
    ("*TRG 1;*OPT? 1", [], [PARAMETER_NOT_ALLOWED] * 2),
    # SYSTem:PRESet is *RST's settings: a sweep stops; status and queue stay.
    ("FREQ:STEP 20KHZ;STAR MIN;STOP MAX;:SWE:DWEL 1;:FREQ:MODE SWE;:UNKNOWN;*ESE 4;*SRE 32;"
     ":STAT:QUES:ENAB 8", [], [UNDEFINED_HEADER]),
    ("INIT;:SYST:PRES;*OPC?;:FREQ:STEP?;:SWE:DWEL?;:FREQ:MODE?;*ESE?;*SRE?;:STAT:QUES:ENAB?",
     ["1", "10000", "0", "CW", "4", "32", "8"], []),
    ("NOPE;:SYST:PRES;:SYST:ERR:COUN?", ["1"], [UNDEFINED_HEADER]),
    # The presets are 1 and 2; a sweep holds the chip.
    ("*SAV 0;*SAV 3;*RCL -1;*RCL 2.6;*SAV;*RCL ON", [],
     [DATA_OUT_OF_RANGE] * 4 + [MISSING_PARAMETER, DATA_TYPE_ERROR]),
    ("FREQ 100MHZ;*SAV 1;:FREQ:MODE SWE;:SWE:DWEL 10;:INIT;*RCL 1", [], [SETTINGS_CONFLICT]),
    ("ABOR;*OPC?;:FREQ:MODE CW", ["1"], []),
]


class ScpiTableTest(unittest.TestCase):
    def test_each_message_answers_and_reports_as_its_row_says(self):
        server = Server("demo")
        line = Line(server.connect())
        try:
            for message, answers, errors in ROWS:
                shown = message if len(message) < 80 else message[:60] + "..."
                with self.subTest(message=shown):
                    line.send(message)
                    if answers:
                        got = line.file.readline().decode().rstrip("\n").split(";")
                        self.assertEqual(len(got), len(answers), got)
                        for want, text in zip(answers, got):
                            if isinstance(want, float):
                                self.assertAlmostEqual(float(text) / want, 1.0, places=12)
                            else:
                                self.assertEqual(text, want)
                    # An answer the row does not expect comes here first.
                    found = []
                    for _ in range(20):
                        entry = line.ask("SYST:ERR?")
                        if entry.startswith("0,"):
                            break
                        self.assertRegex(entry, r"^-\d+,", "an answer the row does not expect")
                        found.append(int(entry.split(",")[0]))
                    self.assertEqual(found, errors)
        finally:
            line.close()
            server.terminate()
            server.stop()


if __name__ == "__main__":
    unittest.main()
