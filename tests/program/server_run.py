"""The built program serving SCPI on a free loopback TCP port (port 0: the
system picks one, and the program names it in its first line), its standard
error in a file so that a long log never blocks it."""

import os
import re
import socket
import subprocess
import tempfile
import time
import unittest

from program_run import PROGRAM, bare_env
from recorded_port import RecordedPort

LISTENING = re.compile(r"serving SCPI on (\S+):(\d+) ")


class Server:
    # The raw socket alone unless a test asks for more, so that a raw-socket
    # test never registers with the machine's own portmapper (the VXI-11
    # test brings one of its own).
    def __init__(self, port, env=None, serve="127.0.0.1:0", extra=(), protocols="raw"):
        self._err = tempfile.NamedTemporaryFile("w+", prefix="ics307-serve-", suffix=".log")
        chosen = ("--protocols", protocols) if protocols else ()
        self.proc = subprocess.Popen([PROGRAM, "--port", port, "--serve", serve, *chosen, *extra],
                                     env=bare_env(env), stdout=subprocess.PIPE,
                                     stderr=self._err, text=True)
        line = self.proc.stdout.readline()
        found = LISTENING.search(line)
        if not found:
            self.stop()
            raise AssertionError("no listening line: %r; stderr: %s" % (line, self.stderr()))
        self.host = found.group(1).strip("[]")
        self.tcp_port = int(found.group(2))
        self.first_line = line

    def connect(self, timeout=20):
        sock = socket.create_connection((self.host, self.tcp_port), timeout=timeout)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock

    def stderr(self):
        self._err.flush()
        with open(self._err.name) as log:
            return log.read()

    def rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def wait_log(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.stderr():
                return True
            time.sleep(0.02)
        return False

    def terminate(self, timeout=30):
        self.proc.terminate()
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=30)
        self.proc.stdout.close()
        self._err.close()


def read_to_end(sock, timeout=30):
    """All the server sends until it closes its side."""
    sock.settimeout(timeout)
    got = b""
    while True:
        chunk = sock.recv(4096)
        if not chunk:
            return got
        got += chunk


class Line:
    """A raw socket that sends lines and reads answer lines."""

    def __init__(self, sock):
        self.sock = sock
        self.file = sock.makefile("rb")

    def send(self, text):
        self.sock.sendall(text.encode() + b"\n")

    def ask(self, text):
        self.send(text)
        return self.file.readline().decode().rstrip("\n")

    def close(self):
        self.file.close()
        self.sock.close()


class RecordedServerCase(unittest.TestCase):
    """Each test with a server of its own on a recorded serial device of its
    own; stop() then start() gives a test a fresh pair midway."""

    def start(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.port = RecordedPort(os.path.join(self.tmp.name, "ttyUSB9"))
        self.server = Server(self.port.link_path, env=self.port.env())

    def stop(self):
        self.server.stop()
        self.port.close()
        self.tmp.cleanup()

    def setUp(self):
        self.start()

    def tearDown(self):
        self.stop()

    def client(self):
        """A raw-socket client of this test's server, closed when it ends."""
        line = Line(self.server.connect())
        self.addCleanup(line.close)
        return line

    def wait_for_setting(self, asker, hz):
        """Until the server has taken a setting, and so queued its load."""
        deadline = time.monotonic() + 10
        while asker.ask("FREQ?") != str(hz):
            self.assertLess(time.monotonic(), deadline, "the setting was never taken")
            time.sleep(0.005)
