"""The SCPI server through raw sockets on loopback, on a recorded serial
device: many clients at once, one too many, clients that misbehave, stops by
signal, and the --serve values that must be refused. Loads are decoded from
the record by the chip model and checked against chip_oracle."""

import os
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from chip_oracle import expect
from program_run import MISSING_PORT, run
from recorded_port import RecordedPort
from server_run import Line, RecordedServerCase, Server


# Under a sanitizer, freed memory is held back on purpose: no bound to check.
SANITIZED = os.environ.get("ICS307_SANITIZED") == "1"


class ServerTestCase(RecordedServerCase):
    def assertGrewLessThan(self, before_kib, bound_kib):
        if not SANITIZED:
            self.assertLess(self.server.rss_kib() - before_kib, bound_kib)

    def whole_loads(self):
        decoded = self.port.decode()
        self.assertEqual(decoded["partial"], [], decoded)
        self.assertEqual(decoded["unlatched_bits"], 0, decoded)
        self.assertEqual(decoded["faults"], [], decoded)
        self.assertEqual(decoded["final"]["dtr"], 1, decoded)
        return decoded["loads"]


class ManyClientsTest(ServerTestCase):
    def test_sixteen_clients_load_every_setting_once_and_a_seventeenth_is_refused(self):
        clients = [Line(self.server.connect()) for _ in range(16)]
        self.assertEqual(clients[0].ask("*IDN?").split(",")[0], "ics307-tune")
        self.assertTrue(self.server.wait_log("(16 of 16)"), self.server.stderr())

        extra = self.server.connect()
        extra.settimeout(10)
        self.assertEqual(extra.recv(100), b"")  # closed at once
        extra.close()
        self.assertTrue(self.server.wait_log("refused a connection"), self.server.stderr())

        # Each client its own frequencies, all at once.
        per_client = {i: [100000 + 1000 * i + 10 * k for k in range(4)] for i in range(16)}
        answers = {}

        def drive(i):
            answers[i] = [clients[i].ask("FREQ %d KHZ;*OPC?" % khz) for khz in per_client[i]]

        threads = [threading.Thread(target=drive, args=(i,)) for i in range(16)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(60)
        self.assertEqual(answers, {i: ["1"] * 4 for i in range(16)})
        loads = self.whole_loads()
        self.assertEqual(len(loads), 64)
        # Every setting once, and each client's in the order it sent them.
        for i, khzs in per_client.items():
            mine = [load for load in loads if load in [expect(k)["bytes"] for k in khzs]]
            self.assertEqual(mine, [expect(k)["bytes"] for k in khzs])
        # Settings are shared: one client sees another's.
        self.assertEqual(clients[3].ask("FREQ?"), clients[9].ask("FREQ?"))
        for client in clients:
            client.close()


class MisbehavingClientsTest(ServerTestCase):
    def test_a_long_line_nul_bytes_and_non_text_are_errors_and_the_client_goes_on(self):
        line = Line(self.server.connect())
        line.sock.sendall(b"FREQ " + b"1" * (1 << 20) + b"\n")
        self.assertEqual(line.ask("SYST:ERR?"), '-223,"Too much data;a message may hold 65536 bytes"')
        for garbage in (b"FREQ\x00 100MHZ\n", b"\x00\x00\x00\n", b"FREQ 100MHZ\xff\xfe\n",
                        b"\x1b[A\n"):
            with self.subTest(garbage=garbage):
                line.sock.sendall(garbage)
                self.assertTrue(line.ask("SYST:ERR?").startswith('-100,"Command error;byte 0x'))
        self.assertEqual(line.ask("FREQ 100MHZ;*OPC?"), "1")
        self.assertEqual(self.whole_loads(), [expect(100000)["bytes"]])
        line.close()

    def test_a_client_that_never_reads_does_not_make_the_server_grow_or_stop_others(self):
        before = self.server.rss_kib()
        greedy = self.server.connect()
        greedy.setblocking(False)
        sent = 0
        query = b"*IDN?;*IDN?;*IDN?;*IDN?;*IDN?;*IDN?;*IDN?;*IDN?\n" * 256
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and sent < (64 << 20):
            try:
                sent += greedy.send(query)
            except BlockingIOError:
                time.sleep(0.01)
        # It was stopped by flow control long before 64 MiB.
        self.assertLess(sent, 16 << 20)
        other = Line(self.server.connect())
        self.assertEqual(other.ask("FREQ 150MHZ;*OPC?"), "1")
        self.assertGrewLessThan(before, 8 * 1024)
        greedy.close()
        other.close()

    def test_a_thousand_quick_connections_leave_the_server_as_it_was(self):
        warm = Line(self.server.connect())
        warm.ask("*IDN?")
        warm.close()
        before = self.server.rss_kib()
        for i in range(1000):
            sock = self.server.connect()
            if i % 3 == 0:
                sock.sendall(b"*IDN?\n")
            if i % 3 == 1:
                sock.sendall(b"FREQ 100")  # cut in the middle of a message
            sock.close()
        # Each one connected and left, or was refused while sixteen were
        # still being let go; once the server has seen them all off:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            log = self.server.stderr()
            connected = log.count(" connected (")
            if (connected == log.count(" disconnected")
                    and connected + log.count("refused a connection") == 1001):
                break
            time.sleep(0.05)
        else:
            self.fail("the server did not see the connections off: " + log[-2000:])
        line = Line(self.server.connect())
        self.assertEqual(line.ask("FREQ 99.99MHZ;*OPC?;SYST:ERR:COUN?"), "1;0")
        self.assertGrewLessThan(before, 4 * 1024)
        self.assertEqual(self.whole_loads(), [expect(99990)["bytes"]])
        line.close()

    def test_a_client_gone_during_its_load_leaves_a_whole_word(self):
        sock = self.server.connect()
        sock.sendall(b"FREQ 200MHZ;*OPC?\n")
        sock.close()
        line = Line(self.server.connect())
        self.assertEqual(line.ask("*OPC?;FREQ?"), "1;200000000")
        time.sleep(0.1)
        self.assertEqual(self.whole_loads(), [expect(200000)["bytes"]])
        line.close()


class StopTest(ServerTestCase):
    def test_sigterm_during_a_sweep_exits_0_after_a_whole_word(self):
        for delay in (0.0, 0.0017, 0.0043, 0.05):
            with self.subTest(delay=delay):
                self.tearDown()
                self.setUp()
                line = Line(self.server.connect())
                line.send("FREQ:MODE SWE;STAR 60MHZ;STOP 300MHZ;:INIT")
                time.sleep(0.05 + delay)
                self.assertEqual(self.server.terminate(), 0, self.server.stderr())
                loads = self.whole_loads()
                self.assertGreater(len(loads), 0)
                self.assertEqual(loads, [expect(60000 + 10 * i)["bytes"] for i in range(len(loads))])
                line.close()


class MissingPortTest(unittest.TestCase):
    def test_a_port_that_will_not_open_is_reported_and_served_around(self):
        server = Server(MISSING_PORT)
        try:
            self.assertTrue(server.wait_log("does not exist"), server.stderr())
            self.assertIn(MISSING_PORT, server.stderr())
            line = Line(server.connect())
            # Each load tries the port again, and says why it failed.
            for _ in range(2):
                entry = line.ask("FREQ 100MHZ;:SYST:ERR?")
                self.assertTrue(entry.startswith('-240,"Hardware error;'), entry)
                self.assertIn(MISSING_PORT, entry)
            self.assertEqual(line.ask("*IDN?").split(",")[2], MISSING_PORT)
            line.close()
            self.assertEqual(server.terminate(), 0, server.stderr())
        finally:
            server.stop()


class ServeValueTest(unittest.TestCase):
    def test_malformed_values_exit_2_and_open_nothing(self):
        with tempfile.TemporaryDirectory() as tmp:
            port = RecordedPort(os.path.join(tmp, "ttyUSB9"))
            try:
                for value in ("", "http", "5025x", "65536", "-1", "1.2.3.4.5:80", "::1:5025",
                              "[::1]5025", "[::1]", "host.example:5025", "127.0.0.1:"):
                    with self.subTest(value=value):
                        r = run("--serve", value, port=port.link_path, env=port.env(), timeout=30)
                        self.assertEqual(r.returncode, 2, r.stderr)
                        self.assertIn("--serve", r.stderr)
                        self.assertEqual(r.stdout, "")
                self.assertEqual(port.lines(), [])
                r = run("--serve", "5025", "--json", port=port.link_path, timeout=30)
                self.assertEqual(r.returncode, 2, r.stderr)
            finally:
                port.close()

    def test_a_taken_port_exits_1_and_a_foreign_address_is_warned_about(self):
        holder = socket.socket()
        holder.bind(("127.0.0.1", 0))
        holder.listen(1)
        try:
            r = run("--serve", "127.0.0.1:%d" % holder.getsockname()[1], timeout=30)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("could not listen on 127.0.0.1:%d" % holder.getsockname()[1], r.stderr)
            self.assertIn("in use", r.stderr)
        finally:
            holder.close()
        # An address of the documentation's own range, on no interface here:
        # the warning comes first, then the bind fails, so nothing listens.
        r = run("--serve", "192.0.2.1:5025", timeout=30)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("anyone who can reach it can retune the chip", r.stderr)
        self.assertNotIn("retune", run("--serve", "x", timeout=30).stderr)

    def test_http_values_are_checked_as_serve_values_are(self):
        # Refused before anything is opened: no --serve, then malformed values.
        r = run("--http", "8080", timeout=30)
        self.assertEqual((r.returncode, r.stdout), (2, ""), r.stderr)
        self.assertIn("--http goes with --serve only", r.stderr)
        for value in ("", "http", "65536", "[::1]", "127.0.0.1:"):
            with self.subTest(value=value):
                r = run("--serve", "127.0.0.1:0", "--protocols", "raw", "--http", value,
                        timeout=30)
                self.assertEqual((r.returncode, r.stdout), (2, ""), r.stderr)
                self.assertIn("--http", r.stderr)
        holder = socket.socket()
        holder.bind(("127.0.0.1", 0))
        holder.listen(1)
        try:
            taken = holder.getsockname()[1]
            r = run("--serve", "127.0.0.1:0", "--protocols", "raw", "--http",
                    "127.0.0.1:%d" % taken, timeout=30)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("could not serve web pages on 127.0.0.1:%d" % taken, r.stderr)
            self.assertIn("in use", r.stderr)
        finally:
            holder.close()
        # Loopback by default, as --serve: no warning, and the pages answer.
        server = Server(MISSING_PORT, extra=("--http", "0"))
        try:
            self.assertRegex(server.first_line, r"web pages on http://127\.0\.0\.1:\d+/")
            self.assertNotIn("web pages on", server.stderr())
        finally:
            server.stop()


if __name__ == "__main__":
    unittest.main()
