"""CHIP:SENT? while loads are under way, through raw sockets on loopback. The
recorded serial device holds each load at its start until the test lets it
begin, so that another client asks about a load that waits or runs, and
about one that has finished while the next has not, however busy the
machine. Loads are decoded from the record by the chip model and checked
against chip_oracle."""

import unittest

from chip_oracle import expect
from server_run import RecordedServerCase


class SentTest(RecordedServerCase):
    def test_sent_only_once_the_load_of_the_value_asked_for_reached_the_chip(self):
        first, second, asker = self.client(), self.client(), self.client()
        self.assertEqual(first.ask("FREQ 100MHZ;*OPC?"), "1")
        self.assertEqual(asker.ask("CHIP:SENT?"), "1")

        # One load is held at its start and another waits behind it.
        self.port.hold_loads()
        first.send("FREQ 100.01MHZ;*OPC?")
        self.wait_for_setting(asker, 100010000)
        second.send("FREQ 100.02MHZ;*OPC?")
        self.wait_for_setting(asker, 100020000)
        want = expect(100020)
        # The other CHIP queries describe the value asked for all along.
        self.assertEqual(asker.ask("CHIP:SENT?;BYT?"), "0;%d,%d,%d" % tuple(want["bytes"]))

        # The first reaches the chip, which is not what was asked for last;
        # the second is held at its start until that has been asked.
        self.port.let_loads_begin(1)
        self.assertEqual(first.file.readline(), b"1\n")
        self.assertEqual(asker.ask("CHIP:SENT?"), "0")

        self.port.release_loads()
        self.assertEqual(second.file.readline(), b"1\n")
        self.assertEqual(asker.ask("CHIP:SENT?"), "1")
        decoded = self.port.decode()
        self.assertEqual(decoded["faults"], [], decoded)
        self.assertEqual(decoded["loads"], [expect(k)["bytes"] for k in (100000, 100010, 100020)])


if __name__ == "__main__":
    unittest.main()
