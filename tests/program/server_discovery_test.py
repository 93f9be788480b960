"""How a lab finds the server: DNS-SD over multicast DNS, the LXI
identification page over HTTP, and the portmapper's answer to a broadcast.

Two network namespaces of the test's own, joined by a veth pair with private
addresses that exist only there (multicast on, a broadcast address set):
the server's side, with its own rpcbind, D-Bus system bus and Avahi daemon
over a /run of its own, and the browser's side, where this script runs
itself again and looks for the server as a lab's tools would, with
python-zeroconf (no daemon of ours), HTTP, PyVISA and a GETPORT broadcast
of its own. Where the namespaces cannot be made the script says so in the
form CTest's skip pattern looks for.

ICS307_WELCOME_SCREENSHOT=FILE keeps headless Chromium's picture of the
welcome page in FILE (docs/welcome.png in the README)."""

import ctypes
import http.client
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

import rpcbind_namespace

SERVER_NS = "ICS307_DISCOVERY_SERVER_PID"
SERVER_IP, BROWSER_IP, BROADCAST = "10.231.7.1", "10.231.7.2", "10.231.7.255"
RAW_PORT, HTTP_PORT = 5025, 8080
TOOLS = ["/usr/sbin/avahi-daemon", "/usr/bin/dbus-daemon", "/usr/sbin/rpcbind",
         "/usr/bin/avahi-browse"]
# The server's side: a network and mount namespace with a /run of its own,
# held open by a sleep (bounded) whose pid names it.
HOLDER = ["unshare", "--net", "--mount", "--propagation", "private", "--", "sh", "-c",
          "mount -t tmpfs -o mode=755 ics307-run /run && ip link set lo up && echo ready && "
          "exec sleep 600"]


def why_not():
    missing = [tool for tool in TOOLS if not os.path.exists(tool)]
    if missing:
        return "missing %s (Debian: avahi-daemon avahi-utils dbus rpcbind)" % ", ".join(missing)
    try:
        import zeroconf  # noqa: F401
    except ImportError:
        return "python3-zeroconf is not installed"
    return rpcbind_namespace.why_not()


def _die_with_this_script():
    # Should this script itself be killed (a test run's time-out), what it
    # started in the server's namespaces goes with it rather than live on.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def outside(argv):
    """Makes the server's namespace, runs this script again in the browser's
    and ends the holder, by its pid, whatever happened."""
    reason = why_not()
    if reason:
        print("skipped '%s'" % reason)
        sys.exit(0)
    holder = subprocess.Popen(HOLDER, stdout=subprocess.PIPE, text=True,
                              preexec_fn=_die_with_this_script)
    try:
        if holder.stdout.readline().strip() != "ready":
            print("skipped 'the server's namespace could not be made'")
            sys.exit(0)
        env = dict(os.environ, **{rpcbind_namespace.INSIDE: "1", SERVER_NS: str(holder.pid)})
        completed = subprocess.run(rpcbind_namespace.IN_NAMESPACES + [sys.executable, *argv],
                                   env=env, timeout=240)
        sys.exit(completed.returncode)
    finally:
        holder.kill()
        holder.wait(timeout=10)


if __name__ == "__main__" and os.environ.get(rpcbind_namespace.INSIDE) != "1":
    outside(sys.argv)

import pyvisa  # noqa: E402
from zeroconf import ServiceBrowser, Zeroconf  # noqa: E402

from chip_oracle import expect  # noqa: E402
from program_run import PROGRAM, bare_env  # noqa: E402
from server_run import LISTENING  # noqa: E402

HOLDER_PID = int(os.environ.get(SERVER_NS, "0"))
SIDE = {}


def sh(*argv, there=False, timeout=20):
    """A command here, or in the server's namespaces; its failure fails."""
    prefix = ["nsenter", "-t", str(HOLDER_PID), "-n", "-m", "--"] if there else []
    subprocess.run(prefix + list(argv), check=True, timeout=timeout,
                   stdout=subprocess.DEVNULL)


def there(argv, **kwargs):
    """A process in the server's namespaces: nsenter runs it in its own place,
    so its pid is the program's own."""
    return subprocess.Popen(["nsenter", "-t", str(HOLDER_PID), "-n", "-m", "--", *argv],
                            preexec_fn=_die_with_this_script, **kwargs)


def in_server_run(path):
    return "/proc/%d/root/run/%s" % (HOLDER_PID, path)


def wait_for(check, what, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


DBUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/>
    <allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
"""
AVAHI_CONF = """[server]
host-name=ics307-lab
use-ipv4=yes
use-ipv6=no
allow-interfaces=ics307s
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
"""


class Started:
    """Processes started here, each ended by its own pid."""

    def __init__(self):
        self.procs = []

    def add(self, proc):
        self.procs.append(proc)
        return proc

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(timeout=10)
            if proc.stdout:
                proc.stdout.close()


class ServerThere:
    """The program serving in the server's namespaces, stderr in a file."""

    def __init__(self, started, *args, port="demo"):
        self.err = tempfile.NamedTemporaryFile("w+", prefix="ics307-disc-", suffix=".log")
        self.proc = started.add(there([PROGRAM, "--port", port, *args], env=bare_env(),
                                      stdout=subprocess.PIPE, stderr=self.err, text=True))
        self.line = self.proc.stdout.readline()
        if not LISTENING.search(self.line):
            raise AssertionError("no listening line: %r; %s" % (self.line, self.stderr()))

    def stderr(self):
        self.err.flush()
        with open(self.err.name) as log:
            return log.read()


def setUpModule():
    SIDE["started"] = started = Started()
    SIDE["tmp"] = tmp = tempfile.TemporaryDirectory()
    try:
        sh("ip", "link", "add", "ics307b", "type", "veth", "peer", "name", "ics307s", "netns",
           str(HOLDER_PID))
        for dev, ip, inside in (("ics307b", BROWSER_IP, False), ("ics307s", SERVER_IP, True)):
            sh("ip", "addr", "add", ip + "/24", "broadcast", BROADCAST, "dev", dev, there=inside)
            sh("ip", "link", "set", dev, "multicast", "on", "up", there=inside)
        started.add(there(["/usr/sbin/rpcbind", "-f", "-w"], stderr=subprocess.DEVNULL))
        os.makedirs(in_server_run("dbus"), exist_ok=True)
        for name, text in (("dbus.conf", DBUS_CONF), ("avahi.conf", AVAHI_CONF)):
            with open(os.path.join(tmp.name, name), "w") as conf:
                conf.write(text)
        started.add(there(["dbus-daemon", "--nofork", "--nopidfile",
                           "--config-file=" + os.path.join(tmp.name, "dbus.conf")],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: os.path.exists(in_server_run("dbus/system_bus_socket")), "D-Bus")
        wait_for(lambda: os.path.exists(in_server_run("rpcbind.sock")), "rpcbind")
        start_avahi()
        SIDE["server"] = ServerThere(started, "--serve", "%s:%d" % (SERVER_IP, RAW_PORT),
                                     "--http", "%s:%d" % (SERVER_IP, HTTP_PORT))
    except BaseException:
        tearDownModule()
        raise


def start_avahi():
    """The server's side's Avahi daemon, in SIDE["avahi"]."""
    tmp = SIDE["tmp"].name
    with open(os.path.join(tmp, "avahi.log"), "w+") as avahi_log:
        SIDE["avahi"] = SIDE["started"].add(there(
            ["/usr/sbin/avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "-f",
             os.path.join(tmp, "avahi.conf")], stdout=avahi_log, stderr=avahi_log))
    wait_for(lambda: "Server startup complete" in open(avahi_log.name).read(),
             "the Avahi daemon")


def tearDownModule():
    SIDE["started"].stop()
    SIDE["tmp"].cleanup()


def ask(host, port, message):
    with socket.create_connection((host, port), timeout=20) as sock:
        sock.sendall(message.encode() + b"\n")
        return sock.makefile("rb").readline().decode().rstrip("\n")


def get(method, path):
    connection = http.client.HTTPConnection(SERVER_IP, HTTP_PORT, timeout=20)
    try:
        connection.request(method, path)
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


def closed(sock, wait=20):
    """Whether the server closed `sock` (an abort resets it) within `wait` s;
    anything it still sends is read and dropped."""
    sock.settimeout(wait)
    try:
        while sock.recv(65536):
            pass
        return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def txt_records(raw):
    """The TXT strings in the order they were sent."""
    records, at = [], 0
    while at < len(raw):
        length = raw[at]
        records.append(raw[at + 1:at + 1 + length].decode())
        at += 1 + length
    return records


class Found(unittest.TestCase):
    """What a lab's tools on the other side of the link find."""

    def idn(self):
        return ask(SERVER_IP, RAW_PORT, "*IDN?").split(",")

    def test_three_services_under_one_name_with_the_identity(self):
        manufacturer, model, serial, firmware = self.idn()
        wanted = {"_scpi-raw._tcp.local.": RAW_PORT, "_vxi-11._tcp.local.": 111,
                  "_lxi._tcp.local.": HTTP_PORT}
        name = instance_name("demo")
        seen = {}

        class Listener:
            def add_service(self, zc, kind, full):
                seen.setdefault(kind, set()).add(full)

            update_service = remove_service = lambda *args: None

        zc = Zeroconf(interfaces=[BROWSER_IP])
        try:
            ServiceBrowser(zc, list(wanted), Listener())
            wait_for(lambda: all(kind in seen for kind in wanted), "the three services", 15)
            for kind, port in wanted.items():
                with self.subTest(kind=kind):
                    self.assertEqual(seen[kind], {name + "." + kind})
                    info = zc.get_service_info(kind, name + "." + kind, timeout=5000)
                    self.assertIsNotNone(info)
                    self.assertEqual(info.port, port)
                    self.assertIn(SERVER_IP, info.parsed_addresses())
                    self.assertEqual(txt_records(info.text),
                                     ["txtvers=1", "Manufacturer=" + manufacturer,
                                      "Model=" + model, "SerialNumber=" + serial,
                                      "FirmwareVersion=" + firmware])
        finally:
            zc.close()

    def test_identification_matches_idn_and_each_connection_answers(self):
        status, headers, body = get("GET", "/lxi/identification")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/xml"))
        ns = {"lxi": "http://www.lxistandard.org/InstrumentIdentification/1.0"}
        root = ElementTree.fromstring(body)
        fields = [root.findtext("lxi:" + tag, namespaces=ns)
                  for tag in ("Manufacturer", "Model", "SerialNumber", "FirmwareRevision")]
        self.assertEqual(fields, self.idn())
        resources = [element.text for element in root.iterfind(".//lxi:InstrumentAddressString", ns)]
        self.assertEqual(resources, ["TCPIP::%s::inst0::INSTR" % SERVER_IP,
                                     "TCPIP::%s::%d::SOCKET" % (SERVER_IP, RAW_PORT)])
        # Each one, opened as a script would, is this instrument.
        rm = pyvisa.ResourceManager("@py")
        try:
            for resource in resources:
                with self.subTest(resource=resource):
                    gen = rm.open_resource(resource, read_termination="\n",
                                           write_termination="\n", timeout=20000)
                    self.assertEqual(gen.query("*IDN?").split(","), fields)
                    gen.close()
        finally:
            rm.close()

    def test_only_get_and_head_are_answered(self):
        status, _, page = get("GET", "/")
        self.assertEqual(status, 200)
        # HEAD over a bare socket: a client library would not read a body
        # that should not be there.
        with socket.create_connection((SERVER_IP, HTTP_PORT), timeout=20) as sock:
            sock.sendall(b"HEAD / HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n"
                         % SERVER_IP.encode())
            reply = b""
            sock.settimeout(1)
            try:
                while chunk := sock.recv(65536):
                    reply += chunk
            except socket.timeout:
                pass
        head, _, body = reply.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1.1 200"), head)
        self.assertIn(b"Content-Length: %d" % len(page), head)
        self.assertEqual(body, b"")
        for method in ("POST", "PUT", "DELETE", "OPTIONS", "PATCH"):
            for path in ("/", "/lxi/identification", "/elsewhere"):
                with self.subTest(method=method, path=path):
                    status, headers, _ = get(method, path)
                    self.assertEqual(status, 405)
                    self.assertEqual(headers.get("Allow"), "GET, HEAD")
        self.assertEqual(get("GET", "/elsewhere")[0], 404)

    def test_idle_and_surplus_connections_are_closed(self):
        # 32 HTTP connections at most, each closed 10 s after it opens.
        socks = [socket.create_connection((SERVER_IP, HTTP_PORT), timeout=20) for _ in range(33)]
        try:
            start = time.monotonic()
            self.assertTrue(closed(socks[-1]), "the 33rd connection was kept")
            self.assertLess(time.monotonic() - start, 5)
            for sock in socks[:-1]:
                self.assertTrue(closed(sock))
            self.assertGreater(time.monotonic() - start, 5, "closed before they were idle")
            self.assertEqual(get("GET", "/")[0], 200)
        finally:
            for sock in socks:
                sock.close()

    def test_a_request_has_bounds_that_its_bytes_do_not_stretch(self):
        # A byte every 2 s never finishes a request: the deadline, not the
        # quiet, closes it.
        with socket.create_connection((SERVER_IP, HTTP_PORT), timeout=3) as sock:
            start, gone = time.monotonic(), False
            for byte in b"GET / HTTP/1.1\r\nX-Slow: " + b"a" * 20:
                try:
                    sock.sendall(bytes([byte]))
                    gone = closed(sock, wait=2)
                except (BrokenPipeError, ConnectionResetError):
                    gone = True
                if gone or time.monotonic() - start > 25:
                    break
            self.assertTrue(gone, "a dripping client was kept for 25 s")
        # A body no GET or HEAD needs is not read without end.
        with socket.create_connection((SERVER_IP, HTTP_PORT), timeout=5) as sock:
            sock.sendall(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n")
            sent, gone = 0, False
            try:
                while sent < 8 << 20:
                    sock.sendall(b"b" * 65536)
                    sent += 65536
                gone = closed(sock, wait=2)
            except (BrokenPipeError, ConnectionResetError, socket.timeout):
                gone = True
            self.assertTrue(gone, "8 MiB of body were taken in")
        # Answers to a client that asks and never reads do not pile up.
        with socket.create_connection((SERVER_IP, HTTP_PORT), timeout=5) as sock:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            gone = False
            try:
                for _ in range(400):
                    sock.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n" * 8)
                    time.sleep(0.02)
            except (BrokenPipeError, ConnectionResetError, socket.timeout):
                gone = True
            self.assertTrue(gone, "a client that never reads was answered without end")
        self.assertEqual(get("GET", "/")[0], 200)

    def test_welcome_page_shows_the_frequency_and_real_output(self):
        self.assertEqual(ask(SERVER_IP, RAW_PORT, "FREQ 123.45 MHZ;*OPC?"), "1")
        plan = expect(123450)
        status, headers, body = get("GET", "/")
        page = body.decode()
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertIn("CLK1 123450 kHz", page)
        self.assertIn("CLK1 out %.3f kHz  %+.1f ppm" % (plan["clk1_out_khz"],
                                                        plan["clk1_error_ppm"]), page)
        for field in self.idn():
            self.assertIn(field, page)
        self.assertIn("TCPIP::%s::inst0::INSTR" % SERVER_IP, page)
        self.screenshot()

    def screenshot(self):
        chromium = shutil.which("chromium")
        if not chromium:
            self.skipTest("chromium is not installed")
        with tempfile.TemporaryDirectory() as profile:
            shot = os.path.join(profile, "welcome.png")
            subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu",
                            "--disable-quic", "--no-first-run", "--disable-background-networking",
                            "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                            "--user-data-dir=" + os.path.join(profile, "user"),
                            "--window-size=760,620", "--screenshot=" + shot,
                            "http://%s:%d/" % (SERVER_IP, HTTP_PORT)],
                           capture_output=True, timeout=90, check=True)
            with open(shot, "rb") as picture:
                self.assertEqual(picture.read(8), b"\x89PNG\r\n\x1a\n")
            keep = os.environ.get("ICS307_WELCOME_SCREENSHOT")
            if keep:
                shutil.copyfile(shot, keep)

    def test_portmapper_answers_a_getport_broadcast(self):
        port = core_port()
        xid = 0x1C5307
        # ONC RPC call: PMAPPROC_GETPORT (3) of the portmapper (100000 v2),
        # null credentials, for the VXI-11 core program 395183 v1 over TCP.
        call = struct.pack(">10I4I", xid, 0, 2, 100000, 2, 3, 0, 0, 0, 0, 395183, 1, 6, 0)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
            sock.bind((BROWSER_IP, 0))
            sock.settimeout(2)
            answer, sender = None, None
            for _ in range(5):
                sock.sendto(call, (BROADCAST, 111))
                try:
                    answer, sender = sock.recvfrom(1024)
                    break
                except socket.timeout:
                    continue
        self.assertIsNotNone(answer, "no answer to the broadcast")
        self.assertEqual(sender[0], SERVER_IP)
        # xid, REPLY, MSG_ACCEPTED, null verifier, SUCCESS, the port.
        self.assertEqual(struct.unpack(">7I", answer[:28]), (xid, 1, 0, 0, 0, 0, port))


def core_port():
    """The VXI-11 core channel's port, as the listening line names it."""
    return int(re.search(r"as VXI-11 device inst0 on [\d.]+:(\d+)", SIDE["server"].line).group(1))


def instance_name(port):
    """What a DNS label holds of "ICS307-2 on HOST (PORT)": 63 bytes, never
    half a character."""
    name = "ICS307-2 on %s (%s)" % (socket.gethostname(), port)
    return name.encode()[:63].decode("utf-8", "ignore")


ANNOUNCED = 'announced by DNS-SD as "'


class Quiet(unittest.TestCase):
    def test_loopback_announces_nothing(self):
        started = Started()
        try:
            server = ServerThere(started, "--serve", "127.0.0.1:0", "--protocols", "raw", "--http",
                                 "127.0.0.1:0", port="/nonexistent/ttyUSB7")
            self.assertIn("ttyUSB7", ask_there_idn(server))
            # A server started after it, on the lab's side, is announced: by
            # then the loopback one has had every chance to be.
            later = ServerThere(started, "--serve", SERVER_IP + ":0", "--protocols", "raw",
                                port="/nonexistent/ttyUSB6")
            wait_for(lambda: ANNOUNCED in later.stderr(), "the later server's announcement", 30)
            wanted = instance_name("ttyUSB6")

            def names():
                found = set(avahi_names())
                return found if wanted in found else None
            found = wait_for(names, "the later server's services")
            self.assertFalse([name for name in found if "ttyUSB7" in name], found)
            self.assertNotIn("DNS-SD", server.stderr())
        finally:
            started.stop()

    def test_a_daemon_gone_and_back_is_announced_to_again(self):
        # The main server loses its daemon; another starts with none; both
        # are announced once a daemon runs again.
        avahi, main = SIDE["avahi"], SIDE["server"]
        wait_for(lambda: ANNOUNCED in main.stderr(), "the main server's announcement", 30)
        avahi.terminate()
        avahi.wait(timeout=20)
        started = Started()
        try:
            late = ServerThere(started, "--serve", SERVER_IP + ":0", "--protocols", "raw",
                               port="/nonexistent/ttyUSB5")
            wait_for(lambda: "no Avahi daemon answers" in late.stderr(), "the late one's word")
            wait_for(lambda: "no longer announced" in main.stderr(), "the main one's word")
            start_avahi()
            wait_for(lambda: ANNOUNCED in late.stderr(), "the late server's announcement", 30)
            wait_for(lambda: main.stderr().count(ANNOUNCED) == 2, "the main one's again", 30)
            wanted = {instance_name("ttyUSB5"), instance_name("demo")}
            wait_for(lambda: wanted <= set(avahi_names()), "both in the daemon's list")
            for server in (main, late):
                lines = [line for line in server.stderr().splitlines() if "DNS-SD" in line]
                self.assertEqual(len(lines), 3 if server is main else 2, lines)
        finally:
            started.stop()

    def test_a_daemon_that_hangs_holds_up_no_client(self):
        # Stopped, the daemon still owns its D-Bus name, so every call to it
        # waits for D-Bus's time-out: only Avahi's own thread may wait.
        avahi = SIDE["avahi"]
        started = Started()
        os.kill(avahi.pid, signal.SIGSTOP)
        try:
            server = ServerThere(started, "--serve", SERVER_IP + ":0", "--protocols", "raw",
                                 port="/nonexistent/ttyUSB8")
            port = int(LISTENING.search(server.line).group(2))
            start = time.monotonic()
            self.assertEqual(ask(SERVER_IP, port, "*OPC?"), "1")
            self.assertLess(time.monotonic() - start, 5)
            os.kill(avahi.pid, signal.SIGCONT)
            wait_for(lambda: ANNOUNCED in server.stderr(), "the announcement", 30)
        finally:
            os.kill(avahi.pid, signal.SIGCONT)
            started.stop()

    def test_no_daemon_is_one_line_and_the_server_serves_on(self):
        # This side has no D-Bus and no Avahi daemon.
        err = tempfile.TemporaryFile("w+")
        proc = subprocess.Popen([PROGRAM, "--port", "demo", "--serve", BROWSER_IP + ":0",
                                 "--protocols", "raw"], env=bare_env(),
                                stdout=subprocess.PIPE, stderr=err, text=True)
        try:
            found = LISTENING.search(proc.stdout.readline())
            self.assertIsNotNone(found)

            def logged():
                err.seek(0)
                text = err.read()
                return text if "DNS-SD" in text else None
            log = wait_for(logged, "the log line")
            self.assertEqual(ask(BROWSER_IP, int(found.group(2)), "*OPC?"), "1")
            lines = [line for line in log.splitlines() if "DNS-SD" in line]
            self.assertEqual(len(lines), 1, log)
            self.assertIn("no Avahi daemon answers", lines[0])
        finally:
            proc.terminate()
            proc.wait(timeout=30)
            err.close()


def avahi_names():
    """The instance names the server's side's Avahi daemon lists, unescaped
    (avahi-browse -p writes a byte outside letters and digits as \\DDD)."""
    out = subprocess.run(["nsenter", "-t", str(HOLDER_PID), "-n", "-m", "--", "avahi-browse",
                          "-apt"], capture_output=True, text=True, timeout=20).stdout
    for line in out.splitlines():
        fields = line.split(";")
        if len(fields) > 3 and fields[0] == "+":
            yield re.sub(r"\\(\d{3})", lambda m: chr(int(m.group(1))), fields[3])


def ask_there_idn(server):
    found = LISTENING.search(server.line)
    cmd = ["nsenter", "-t", str(HOLDER_PID), "-n", "--", sys.executable, "-c",
           "import socket;s=socket.create_connection(('127.0.0.1',%s),timeout=20);"
           "s.sendall(b'*IDN?\\n');print(s.makefile().readline().split(',')[2])"
           % found.group(2)]
    return subprocess.run(cmd, capture_output=True, text=True, timeout=30).stdout.strip()


if __name__ == "__main__":
    unittest.main(verbosity=2)
