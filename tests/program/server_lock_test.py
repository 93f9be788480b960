"""The lock, through two raw-socket clients on loopback: while one holds it,
only that one changes what the chip makes; every other client's changes get
-203 naming the holder, and its queries still answer. The lock ends when the
holder gives it back, or when its connection ends once every command it
sent has run; a sweep it started goes on without it. The recorded serial
device holds loads at their start where a test needs a holder's work to be
still under way. Loads are decoded from the record and checked against
chip_oracle."""

import socket
import unittest

from chip_oracle import expect
from server_run import RecordedServerCase, read_to_end

SETTINGS_QUERY = "FREQ?;:FREQ:STEP?;MODE?;STAR?;STOP?;:SWE:STEP?;DWEL?;:ROSC:EXT:FREQ?"

# Every command that changes what all clients share, as another client
# sends it; each must be refused without touching anything.
CHANGES = [
    "FREQ 100MHZ", "FREQ UP", "FREQ:STEP 20KHZ", "FREQ:MODE SWE", "FREQ:STAR 100MHZ",
    "FREQ:STOP 101MHZ", "SWE:STEP 20KHZ", "SWE:DWEL 0.5", "ROSC:EXT:FREQ 10MHZ", "INIT",
    "ABOR", "*RST", "SYST:LOCK:REL", "SYST:PRES", "*SAV 1", "*RCL 1", "OUTP ON",
]


def protected(holder):
    return '-203,"Command protected;locked by %s"' % holder


class LockTest(RecordedServerCase):
    def client(self):
        """A connected client and the name the server knows it by: its own
        address and port, as the system gave them."""
        line = super().client()
        host, port = line.sock.getsockname()[:2]
        return line, "%s:%d" % (host, port)

    def assertLoaded(self, khzs):
        decoded = self.port.decode()
        self.assertEqual(decoded["partial"], [], decoded)
        self.assertEqual(decoded["faults"], [], decoded)
        self.assertEqual(decoded["loads"], [expect(khz)["bytes"] for khz in khzs])

    def test_only_the_holder_changes_the_chip_others_are_told_who_and_still_query(self):
        holder, holder_name = self.client()
        other, other_name = self.client()
        self.assertEqual(holder.ask("SYST:LOCK:REQ?"), "1")
        self.assertEqual(holder.ask("FREQ 123.45MHZ;*OPC?"), "1")

        self.assertEqual(other.ask("SYST:LOCK:REQ?;OWN?"), '0;"%s"' % holder_name)
        before = other.ask(SETTINGS_QUERY)
        for change in CHANGES:
            with self.subTest(change=change):
                self.assertEqual(other.ask(change + ";:SYST:ERR?;:SYST:ERR:COUN?"),
                                 protected(holder_name) + ";0")
        # Nothing changed, every query answered, and its own status is its own.
        self.assertEqual(other.ask(SETTINGS_QUERY), before)
        self.assertTrue(before.startswith("123450000;"), before)
        self.assertEqual(other.ask("*ESE 60;*ESE?;:SYST:ERR?"), '60;0,"No error"')
        # *CLS clears the refusals' execution error bit (16), so *ESR? holds
        # only the operation complete bit *OPC sets with no sweep running.
        self.assertEqual(other.ask("*CLS;*SRE 16;*SRE?;*OPC;*WAI;*ESR?;:SYST:ERR?"),
                         '16;1;0,"No error"')

        # Given back, the other may load and take it in turn.
        self.assertEqual(holder.ask("SYST:LOCK:REL;:SYST:LOCK:OWN?"), '""')
        self.assertEqual(other.ask("FREQ 100MHZ;*OPC?;:SYST:ERR?"), '1;0,"No error"')
        self.assertEqual(other.ask("SYST:LOCK:REQ?"), "1")
        self.assertEqual(holder.ask("FREQ 101MHZ;:SYST:ERR?;:SYST:LOCK:REQ?"),
                         protected(other_name) + ";0")
        self.assertLoaded([123450, 100000])
        log = self.server.stderr()
        self.assertIn("client %s took the lock" % holder_name, log)
        self.assertIn("client %s released the lock" % holder_name, log)
        self.assertIn("client %s took the lock" % other_name, log)

    def test_a_closing_holders_commands_all_run_then_its_lock_ends(self):
        holder, holder_name = self.client()
        other, _ = self.client()
        self.assertEqual(holder.ask("SYST:LOCK:REQ?"), "1")
        # Its first load waits at its start, so its work is still under way
        # after it has shut its sending side.
        self.port.hold_loads()
        holder.sock.sendall(b"FREQ 101MHZ;*OPC?\nFREQ 102MHZ;*OPC?\nFREQ 103MHZ;*OPC?\n")
        holder.sock.shutdown(socket.SHUT_WR)
        self.wait_for_setting(other, 101000000)
        self.assertEqual(other.ask("FREQ 110MHZ;:SYST:ERR?"), protected(holder_name))

        self.port.release_loads()
        self.assertEqual(read_to_end(holder.sock), b"1\n1\n1\n")
        self.assertTrue(
            self.server.wait_log("client %s's lock ended with its connection" % holder_name),
            self.server.stderr())
        self.assertEqual(other.ask("SYST:LOCK:OWN?;:FREQ 110MHZ;*OPC?;:SYST:ERR?"),
                         '"";1;0,"No error"')
        self.assertLoaded([101000, 102000, 103000, 110000])

    def test_a_sweep_goes_on_after_the_holder_that_started_it_has_gone(self):
        holder, holder_name = self.client()
        other, _ = self.client()
        self.assertEqual(
            holder.ask("SYST:LOCK:REQ?;:FREQ:MODE SWE;STAR 102MHZ;STOP 102.05MHZ;"
                       ":SWE:STEP 10KHZ;DWEL 0;*OPC?"), "1;1")
        self.port.hold_loads()
        holder.sock.sendall(b"INIT\n")
        holder.sock.shutdown(socket.SHUT_WR)
        self.assertEqual(read_to_end(holder.sock), b"")
        self.assertTrue(
            self.server.wait_log("client %s's lock ended with its connection" % holder_name),
            self.server.stderr())
        # The lock is free, but the sweep still runs: its own conflict, not
        # the lock's.
        self.assertEqual(other.ask("SYST:LOCK:OWN?;:FREQ 110MHZ;:SYST:ERR?"),
                         '"";-221,"Settings conflict;a sweep is running; ABORt it first"')
        self.port.release_loads()
        self.assertEqual(other.ask("*OPC?;:FREQ 110MHZ;*OPC?"), "1;1")
        self.assertLoaded([102000, 102010, 102020, 102030, 102040, 102050, 110000])

    def test_a_running_sweep_goes_on_when_another_client_takes_the_lock(self):
        starter, _ = self.client()
        taker, taker_name = self.client()
        self.assertEqual(
            starter.ask("FREQ:MODE SWE;STAR 104MHZ;STOP 104.03MHZ;:SWE:STEP 10KHZ;DWEL 0;*OPC?"),
            "1")
        # Its first load waits at its start, so the sweep is still running
        # when the lock is taken.
        self.port.hold_loads()
        starter.send("INIT")
        self.wait_for_setting(taker, 104000000)
        self.assertEqual(taker.ask("SYST:LOCK:REQ?"), "1")
        self.assertEqual(starter.ask("ABOR;:SYST:ERR?"), protected(taker_name))
        self.port.release_loads()
        self.assertEqual(taker.ask("*OPC?;:SYST:LOCK:OWN?"), '1;"%s"' % taker_name)
        self.assertLoaded([104000, 104010, 104020, 104030])

    def test_a_lock_held_when_the_server_stops_ends_with_a_log_line(self):
        holder, holder_name = self.client()
        self.assertEqual(holder.ask("SYST:LOCK:REQ?"), "1")
        self.assertEqual(self.server.terminate(), 0, self.server.stderr())
        self.assertIn("client %s's lock ended as the server stopped" % holder_name,
                      self.server.stderr())


if __name__ == "__main__":
    unittest.main()
