"""How a client's connection ends, through raw sockets and netcat on
loopback: the end of its input ends its input, not the work. Whether it shuts
its sending side, closes or resets the connection, every whole command it
sent is carried out, in order; after a half-close every answer still
arrives. Every connection has keep-alive, as the system shows it. Loads are
decoded from a recorded serial device and checked against chip_oracle."""

import os
import re
import shutil
import socket
import struct
import subprocess
import threading
import time
import unittest

from chip_oracle import expect
from server_run import RecordedServerCase, Server, read_to_end

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")

# Settings sent back to back, each waiting for its load; the step changes
# what UP does, so a command run out of order or left out shows.
PIPELINED = b"FREQ 123.45MHZ;*OPC?\nFREQ:STEP 20KHZ\nFREQ UP;*OPC?\nFREQ 101MHZ;*OPC?;FREQ?\n"
PIPELINED_KHZ = [123450, 123470, 101000]
PIPELINED_ANSWERS = b"1\n1\n1;101000000\n"


def half_close(sock):
    sock.shutdown(socket.SHUT_WR)


def full_close(sock):
    sock.close()


def reset(sock):
    # A close with a zero linger time sends a reset rather than the end.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


class ServerCloseCase(RecordedServerCase):
    def ended_line(self):
        """The log's line for the one client's end, once the server has
        carried out its commands and let it go."""
        self.assertTrue(self.server.wait_log(" disconnected: ", timeout=30), self.server.stderr())
        found = re.search(r"client .* disconnected: .*", self.server.stderr())
        self.assertIsNotNone(found, self.server.stderr())
        return found.group(0)

    def assertLoaded(self, khzs):
        """The chip took these words, whole, and no others."""
        decoded = self.port.decode()
        self.assertEqual(decoded["partial"], [], decoded)
        self.assertEqual(decoded["faults"], [], decoded)
        self.assertEqual(decoded["loads"], [expect(khz)["bytes"] for khz in khzs])


class EndOfInputTest(ServerCloseCase):
    def test_every_command_runs_however_the_client_ends_and_a_half_close_gets_every_answer(self):
        cases = [  # (how the client ends, answers it reads, why the log says it ended)
            (half_close, PIPELINED_ANSWERS, r"disconnected: closed by the client$"),
            # Answers that reach a closed socket make its system reset the
            # connection, which the server may see before the end of input.
            (full_close, None, r"disconnected: (closed|reset) by the client"),
            (reset, None, r"disconnected: reset by the client"),
        ]
        for end, answers, logged in cases:
            with self.subTest(end=end.__name__):
                self.stop()
                self.start()
                sock = self.server.connect()
                sock.sendall(PIPELINED)
                end(sock)
                if answers is not None:
                    # The server closes its side once the last answer is out.
                    self.assertEqual(read_to_end(sock), answers)
                    sock.close()
                self.assertRegex(self.ended_line(), logged)
                self.assertLoaded(PIPELINED_KHZ)
                # A new client finds the last setting, not the first.
                other = self.server.connect()
                other.sendall(b"FREQ?;:FREQ:STEP?\n")
                half_close(other)
                self.assertEqual(read_to_end(other), b"101000000;20000\n")
                other.close()

    def test_a_last_line_without_its_line_feed_is_discarded_and_logged(self):
        for end in (half_close, full_close):
            with self.subTest(end=end.__name__):
                self.stop()
                self.start()
                sock = self.server.connect()
                sock.sendall(b"FREQ 100MHZ;*OPC?\nFREQ 150MHZ")
                end(sock)
                if end is half_close:
                    self.assertEqual(read_to_end(sock), b"1\n")
                    sock.close()
                self.assertIn("the 11 bytes after its last line feed were discarded",
                              self.ended_line())
                self.assertLoaded([100000])

    def test_a_half_closed_client_that_reads_late_still_gets_every_answer(self):
        # More answers than the system buffers between the two (megabytes on
        # loopback): the server holds the rest, and sends them all before it
        # closes its side.
        sock = socket.socket()
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.connect((self.server.host, self.server.tcp_port))
        lines, per_line = 16, 8000
        sender = threading.Thread(target=lambda: (
            [sock.sendall(b";".join([b"*IDN?"] * per_line) + b"\n") for _ in range(lines)],
            half_close(sock)))
        sender.start()
        time.sleep(0.5)
        answers = read_to_end(sock).decode().splitlines()
        sender.join(30)
        sock.close()
        identity = "ics307-tune,ICS307-2,%s,%s" % (self.port.link_path, os.environ["ICS307_VERSION"])
        self.assertEqual(len(answers), lines)
        self.assertEqual(set(answers), {";".join([identity] * per_line)})
        self.assertRegex(self.ended_line(), r"disconnected: closed by the client$")

    def test_a_client_that_sends_nothing_and_half_closes_is_let_go(self):
        sock = self.server.connect()
        half_close(sock)
        self.assertEqual(read_to_end(sock), b"")
        sock.close()
        self.assertIn("closed by the client", self.ended_line())
        self.assertLoaded([])


@unittest.skipIf(shutil.which("ss") is None, "ss is not installed (Debian: iproute2)")
class KeepAliveTest(ServerCloseCase):
    def test_the_servers_side_of_a_quiet_connection_is_probed_within_a_minute(self):
        sock = self.server.connect()
        self.assertTrue(self.server.wait_log(" connected ("), self.server.stderr())
        # The system's own view of the server's socket: its keep-alive timer.
        shown = subprocess.run(["ss", "-tnoH", "state", "established",
                                "sport = :%d" % self.server.tcp_port],
                               capture_output=True, text=True, timeout=30).stdout
        sock.close()
        timer = re.search(r"timer:\(keepalive,(?:(\d+)min)?(?:(\d+)sec)?(?:(\d+)ms)?,", shown)
        self.assertIsNotNone(timer, shown)
        minutes, seconds, ms = (int(part or 0) for part in timer.groups())
        self.assertTrue(0 < minutes * 60000 + seconds * 1000 + ms <= 60000, shown)


@unittest.skipIf(shutil.which("nc") is None, "netcat is not installed (Debian: netcat-openbsd)")
class ReadmeNetcatTest(unittest.TestCase):
    def test_the_readme_example_answers_every_time(self):
        with open(README) as readme:
            text = readme.read()
        command = re.search(r"^printf .* \| nc -q1 127\.0\.0\.1 5025$", text, re.M).group(0)
        shown = text[text.index(command) + len(command):].splitlines()[1]
        # What the demo chip makes for 123.45 MHz: the data sheet's VCO / 2.
        clk1_hz = expect(123450)["vco_khz"] / 2 * 1000
        server = Server("demo")
        try:
            line = command.replace(" 5025", " %d" % server.tcp_port)
            for attempt in range(10):
                with self.subTest(attempt=attempt):
                    r = subprocess.run(["sh", "-c", line], capture_output=True, timeout=30)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    opc, clk1 = r.stdout.decode().rstrip("\n").split(";")
                    self.assertEqual(opc, "1")
                    self.assertAlmostEqual(float(clk1), clk1_hz, places=4)
                    self.assertEqual("# " + r.stdout.decode().rstrip("\n"), shown)
        finally:
            server.stop()


if __name__ == "__main__":
    unittest.main()
