"""The server's VXI-11 side driven by PyVISA with its pure-Python backend, a
client that no one here wrote: as lab scripts open an instrument
(TCPIP0::127.0.0.1::inst0::INSTR), and call by call through that backend's
own VXI-11 client where a rule of the protocol is checked. Each server runs
on a recorded serial device, and every load is decoded from the record and
checked against chip_oracle. The portmapper that clients ask for the
server's port is an rpcbind of the test's own, in a network namespace and
private /run of its own (rpcbind_namespace); the script runs itself again in
there, or reports a skip where none can be made."""

import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import rpcbind_namespace

if __name__ == "__main__":
    rpcbind_namespace.enter_or_skip(sys.argv)

from chip_oracle import expect  # noqa: E402
from program_run import PROGRAM, bare_env  # noqa: E402
from recorded_port import RecordedPort  # noqa: E402
from server_run import Line, Server  # noqa: E402

import pyvisa  # noqa: E402
from pyvisa_py.protocols import rpc, vxi11  # noqa: E402

RESOURCE = "TCPIP0::127.0.0.1::inst0::INSTR"
END, TERMCHAR_SET = vxi11.OP_FLAG_END, vxi11.OP_FLAG_TERMCHAR_SET
WAIT_LOCK = 1  # VXI-11's waitlock flag
REQCNT, CHR, RX_END = vxi11.RX_REQCNT, vxi11.RX_CHR, vxi11.RX_END
PORTMAPPER = None
# Under a sanitizer, freed memory is held back on purpose: no bound to check.
SANITIZED = os.environ.get("ICS307_SANITIZED") == "1"


def setUpModule():
    global PORTMAPPER
    PORTMAPPER = rpcbind_namespace.Portmapper()


def tearDownModule():
    PORTMAPPER.stop()


class AbortClient(rpc.RawTCPClient):
    """The abort channel, at the port create_link names, with the backend's
    own packing."""

    def __init__(self, port):
        self.packer = vxi11.Vxi11Packer()
        self.unpacker = vxi11.Vxi11Unpacker("")
        super().__init__("127.0.0.1", vxi11.DEVICE_ASYNC_PROG, vxi11.DEVICE_ASYNC_VERS, port)

    def device_abort(self, link):
        return self.make_call(vxi11.DEVICE_ABORT, link, self.packer.pack_device_link,
                              self.unpacker.unpack_device_error)


def core_port(server):
    """The core channel's TCP port, as the server's first line names it."""
    return int(re.search(r"VXI-11 device inst0 on \S+:(\d+)", server.first_line).group(1))


def call_record(xid, procedure, arguments=b""):
    """An ONC RPC call (RFC 5531) to the core program, with no credentials,
    as one last fragment."""
    body = struct.pack(">10I", xid, 0, 2, vxi11.DEVICE_CORE_PROG, vxi11.DEVICE_CORE_VERS,
                       procedure, 0, 0, 0, 0) + arguments
    return struct.pack(">I", 0x80000000 | len(body)) + body


def read_reply(sock):
    """(xid, accept status, results) of the next reply record."""
    def exactly(count):
        data = b""
        while len(data) < count:
            more = sock.recv(count - len(data))
            if not more:
                raise EOFError("the server closed the channel")
            data += more
        return data
    (header,) = struct.unpack(">I", exactly(4))
    body = exactly(header & 0x7FFFFFFF)
    xid, kind, accepted, _, verifier_length = struct.unpack(">5I", body[:20])
    assert (kind, accepted, verifier_length) == (1, 0, 0), body
    (status,) = struct.unpack(">I", body[20:24])
    return xid, status, body[24:]


def vm_peak_kib(pid):
    """The most address space the process has held, in KiB."""
    with open("/proc/%d/status" % pid) as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmPeak:"))


class Vxi11Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.port = RecordedPort(os.path.join(self.tmp.name, "ttyUSB9"))
        self.server = Server(self.port.link_path, env=self.port.env(), protocols=None)
        self.rm = pyvisa.ResourceManager("@py")
        self.closing = []

    def tearDown(self):
        for thing in reversed(self.closing):
            thing.close()
        self.rm.close()
        # A server stopped by a signal takes its registration back.
        if self.server.proc.poll() is None:
            self.server.terminate()
        self.server.stop()
        self.port.close()
        self.tmp.cleanup()

    def open(self, termination="\n"):
        inst = self.rm.open_resource(RESOURCE)
        inst.read_termination = termination
        inst.write_termination = "\n"
        inst.timeout = 20000
        self.closing.append(inst)
        return inst

    def core(self):
        """A link made by the backend's VXI-11 client: (client, link, abort port)."""
        client = vxi11.CoreClient("127.0.0.1")
        self.closing.append(client)
        error, link, abort_port, max_recv = client.create_link(7, 0, 0, "inst0")
        self.assertEqual(error, 0)
        self.assertEqual(max_recv, 64 * 1024)
        return client, link, abort_port

    def loads(self):
        decoded = self.port.decode()
        self.assertEqual(decoded["partial"], [], decoded)
        self.assertEqual(decoded["unlatched_bits"], 0, decoded)
        self.assertEqual(decoded["faults"], [], decoded)
        return decoded["loads"]


class Vxi11Test(Vxi11Case):
    def test_identity_loads_and_the_state_the_raw_socket_shares(self):
        self.assertIn("for the chip on ttyUSB9, and as VXI-11 device inst0 on 127.0.0.1:",
                      self.server.first_line)
        inst = self.open()
        maker, model, serial, version = inst.query("*IDN?").split(",")
        self.assertEqual((maker, model, serial), ("ics307-tune", "ICS307-2", self.port.link_path))
        self.assertEqual(version, os.environ["ICS307_VERSION"])
        for command, khz in [("FREQ 123.45 MHZ", 123450), ("SOUR:FREQ 100015KHZ", 100020),
                             ("FREQ MAX", 300000)]:
            with self.subTest(command=command):
                self.assertEqual(inst.query(command + ";*OPC?"), "1")
                want = expect(khz)
                self.assertEqual(inst.query("CHIP:BYT?"), "%d,%d,%d" % tuple(want["bytes"]))
                self.assertEqual(float(inst.query("CHIP:CLK2?")), want["clk2_khz"] * 1000)
        # A link is a client of the same instrument a raw socket reaches.
        raw = Line(self.server.connect())
        self.closing.append(raw)
        self.assertEqual(float(raw.ask("FREQ?")), 300e6)
        self.assertEqual(raw.ask("FREQ 60MHZ;*OPC?"), "1")
        self.assertEqual(float(inst.query("FREQ?")), 60e6)
        self.assertEqual(inst.query("SYST:ERR?"), '0,"No error"')
        self.assertEqual(self.loads(), [expect(k)["bytes"] for k in (123450, 100020, 300000, 60000)])
        self.assertTrue(self.server.wait_log("(VXI-11 link "), self.server.stderr())

    def test_writes_gather_until_end_and_reads_end_by_count_character_or_end(self):
        client, link, _ = self.core()
        # Without END a write is only part of a message.
        self.assertEqual(client.device_write(link, 2000, 0, 0, b"FREQ 1"), (0, 6))
        self.assertEqual(client.device_write(link, 2000, 0, END, b"00MHZ;*OPC?\n"), (0, 12))
        self.assertEqual(client.device_read(link, 100, 5000, 0, 0, 0), (0, RX_END, b"1\n"))
        self.assertEqual(self.loads(), [expect(100000)["bytes"]])

        identity = "ics307-tune,ICS307-2,%s,%s\n" % (self.port.link_path,
                                                      os.environ["ICS307_VERSION"])
        client.device_write(link, 2000, 0, END, b"*IDN?\n")
        self.assertEqual(client.device_read(link, 5, 2000, 0, 0, 0),
                         (0, REQCNT, identity[:5].encode()))
        comma = identity.index(",", 5) + 1
        self.assertEqual(client.device_read(link, 1000, 2000, 0, TERMCHAR_SET, ord(",")),
                         (0, CHR, identity[5:comma].encode()))
        self.assertEqual(client.device_read(link, 1000, 2000, 0, TERMCHAR_SET, ord("\n")),
                         (0, CHR | RX_END, identity[comma:].encode()))
        # Nothing more to read: the read waits its io_timeout, then error 15.
        error, reason, data = client.device_read(link, 1000, 300, 0, 0, 0)
        self.assertEqual((error, data), (15, b""))

    def test_wrong_names_and_links(self):
        client = vxi11.CoreClient("127.0.0.1")
        self.closing.append(client)
        self.assertEqual(client.create_link(1, 0, 0, "inst1")[0], 21)  # invalid address
        self.assertEqual(client.device_write(999, 1000, 0, END, b"*IDN?\n")[0], 4)
        self.assertEqual(client.destroy_link(999), 4)
        client, link, _ = self.core()
        self.assertEqual(client.destroy_link(link), 0)
        self.assertEqual(client.device_read(link, 10, 100, 0, 0, 0)[0], 4)
        self.assertTrue(self.server.wait_log("destroyed its VXI-11 link"), self.server.stderr())

    def test_status_byte_clear_and_trigger(self):
        inst = self.open()
        inst.write("FREQ 400MHZ")
        stb = inst.read_stb()
        self.assertEqual(stb & 0x04, 0x04, stb)  # the error queue is not empty
        self.assertEqual(stb & 0x10, 0, stb)
        inst.write("*IDN?")
        # A response waits (MAV), and reading the status byte leaves it.
        self.assertEqual(inst.read_stb() & 0x10, 0x10)
        self.assertTrue(inst.read().startswith("ics307-tune,"))
        inst.write("*ESE 255;*IDN?")
        inst.clear()
        self.assertEqual(inst.read_stb(), 0)
        # The response was dropped too: a read waits out its timeout.
        inst.timeout = 300
        with self.assertRaises(pyvisa.errors.VisaIOError) as timed_out:
            inst.read()
        self.assertEqual(timed_out.exception.error_code, pyvisa.constants.StatusCode.error_timeout)
        inst.timeout = 20000
        self.assertEqual(inst.query("SYST:ERR?"), '0,"No error"')
        inst.assert_trigger()
        self.assertEqual(inst.query("*OPC?"), "1")
        self.assertEqual(self.loads(), [])

    def test_a_load_holds_its_own_link_only(self):
        waiting = self.open()
        other = self.open()
        self.port.hold_loads()
        waiting.write("FREQ 150MHZ;*OPC?")
        raw = Line(self.server.connect())
        self.closing.append(raw)
        # While that load is held back, the other link and the raw socket
        # are served.
        self.assertTrue(other.query("*IDN?").startswith("ics307-tune,"))
        self.assertTrue(raw.ask("*IDN?").startswith("ics307-tune,"))
        self.port.let_loads_begin()
        self.assertEqual(waiting.read(), "1")
        self.assertEqual(self.loads(), [expect(150000)["bytes"]])

    def test_a_client_that_never_reads_its_replies_does_not_make_the_server_grow(self):
        before = self.server.rss_kib()
        greedy = socket.create_connection(("127.0.0.1", core_port(self.server)), timeout=20)
        self.closing.append(greedy)
        greedy.settimeout(3)
        # Calls of the null procedure, back to back, and not a reply read.
        calls = b"".join(call_record(xid, 0) for xid in range(4096))
        sent = 0
        try:
            while sent < (96 << 20):
                greedy.sendall(calls)
                sent += len(calls)
        except socket.timeout:
            pass
        # The server stopped taking them long before: flow control holds
        # the client.
        self.assertLess(sent, 32 << 20)
        if not SANITIZED:
            self.assertLess(self.server.rss_kib() - before, 8 * 1024)
        self.assertTrue(self.open().query("*IDN?").startswith("ics307-tune,"))

    def test_a_call_that_claims_more_bytes_than_it_carries_is_refused_unread(self):
        peak = vm_peak_kib(self.server.proc.pid)
        sock = socket.create_connection(("127.0.0.1", core_port(self.server)), timeout=20)
        self.closing.append(sock)
        # A few bytes after a length of almost 4 GiB.
        claim = struct.pack(">I", 0xFFFFFF00) + b"inst0\n\0\0"
        cases = [("create_link", 10, struct.pack(">3I", 1, 0, 0) + claim),
                 ("device_write", 11, struct.pack(">4I", 1, 1000, 0, END) + claim)]
        for xid, (name, procedure, arguments) in enumerate(cases, 1):
            with self.subTest(call=name):
                sock.sendall(call_record(xid, procedure, arguments))
                self.assertEqual(read_reply(sock)[:2], (xid, 4))  # GARBAGE_ARGS
        # Nothing near the claim was ever set aside.
        if not SANITIZED:
            self.assertLess(vm_peak_kib(self.server.proc.pid) - peak, 256 * 1024)
        self.assertTrue(self.open().query("*IDN?").startswith("ics307-tune,"))

    def test_abort_ends_a_waiting_read(self):
        client, link, abort_port = self.core()
        result = []
        reader = threading.Thread(
            target=lambda: result.append(client.device_read(link, 100, 15000, 0, 0, 0)))
        reader.start()
        time.sleep(0.3)
        abort = AbortClient(abort_port)
        self.closing.append(abort)
        self.assertEqual(abort.device_abort(link), 0)
        reader.join(timeout=10)
        self.assertFalse(reader.is_alive())
        self.assertEqual(result[0][0], 23)
        self.assertEqual(abort.device_abort(999), 4)
        # The link goes on.
        client.device_write(link, 2000, 0, END, b"*OPC?\n")
        self.assertEqual(client.device_read(link, 100, 2000, 0, 0, 0), (0, RX_END, b"1\n"))

    def test_links_and_sockets_count_together_in_the_limit(self):
        raw = Line(self.server.connect())
        self.closing.append(raw)
        self.assertEqual(raw.ask("*OPC?"), "1")
        clients = [self.core() for _ in range(15)]
        client = vxi11.CoreClient("127.0.0.1")
        self.closing.append(client)
        self.assertEqual(client.create_link(1, 0, 0, "inst0")[0], 9)  # out of resources
        self.assertTrue(self.server.wait_log("16 clients are connected already"),
                        self.server.stderr())
        # One gone, one more is taken.
        first, link, _ = clients[0]
        self.assertEqual(first.destroy_link(link), 0)
        self.assertTrue(self.server.wait_log("disconnected"), self.server.stderr())
        self.assertEqual(client.create_link(1, 0, 0, "inst0")[0], 0)


class LockTest(Vxi11Case):
    def test_one_link_holds_the_lock(self):
        holder = self.open()
        other = self.open()
        holder.lock_excl()
        with self.assertRaises(pyvisa.errors.VisaIOError) as refused:
            other.lock_excl()
        self.assertEqual(refused.exception.error_code,
                         pyvisa.constants.StatusCode.error_resource_locked)
        with self.assertRaises(pyvisa.errors.VisaIOError) as unlocked:
            other.unlock()
        self.assertEqual(unlocked.exception.error_code,
                         pyvisa.constants.StatusCode.error_session_not_locked)
        # Only the holder's settings load; the other's queries still answer.
        self.assertEqual(holder.query("FREQ 110MHZ;*OPC?"), "1")
        with self.assertRaises(pyvisa.errors.VisaIOError):
            other.write("FREQ 120MHZ")
        self.assertEqual(float(other.query("FREQ?")), 110e6)
        holder.unlock()
        self.assertEqual(other.query("SYST:ERR?").split(",")[0], "-203")
        self.assertEqual(other.query("FREQ 120MHZ;*OPC?"), "1")
        # A link that ends lets the lock go.
        holder.lock_excl()
        holder.close()
        self.closing.remove(holder)
        deadline = time.monotonic() + 10
        while True:
            try:
                other.lock_excl()
                break
            except pyvisa.errors.VisaIOError:
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.05)
        self.assertEqual(self.loads(), [expect(k)["bytes"] for k in (110000, 120000)])

    def test_links_and_raw_sockets_share_the_lock_and_a_link_may_wait_for_it(self):
        client, link, _ = self.core()
        raw = Line(self.server.connect())
        self.closing.append(raw)
        self.assertEqual(raw.ask("SYST:LOCK:REQ?"), "1")
        # A state change refused for the lock is VXI-11's error 11; a
        # query is answered.
        self.assertEqual(client.device_write(link, 2000, 0, END, b"FREQ 100MHZ\n")[0], 11)
        client.device_write(link, 2000, 0, END, b"FREQ?\n")
        self.assertEqual(client.device_read(link, 100, 2000, 0, 0, 0)[0], 0)
        self.assertEqual(client.device_lock(link, 0, 0), 11)
        # With the wait flag, device_lock waits until the socket lets go.
        result = []
        waiter = threading.Thread(
            target=lambda: result.append(client.device_lock(link, 1, 4000)))
        waiter.start()
        time.sleep(0.3)
        self.assertEqual(result, [])
        raw.send("SYST:LOCK:REL")
        waiter.join(timeout=10)
        self.assertEqual(result, [0])
        self.assertEqual(raw.ask("SYST:LOCK:REQ?"), "0")
        self.assertEqual(client.device_write(link, 2000, 0, END, b"FREQ 100MHZ;*OPC?\n")[0], 0)
        self.assertEqual(client.device_read(link, 100, 5000, 0, 0, 0), (0, RX_END, b"1\n"))
        self.assertEqual(client.device_unlock(link), 0)
        self.assertEqual(client.device_unlock(link), 12)
        # A wait that runs out is error 11 too.
        self.assertEqual(raw.ask("SYST:LOCK:REQ?"), "1")
        self.assertEqual(client.device_lock(link, 1, 200), 11)
        # A link asked for with the lock is made only with it.
        locking = vxi11.CoreClient("127.0.0.1")
        self.closing.append(locking)
        self.assertEqual(locking.create_link(3, 1, 200, "inst0")[0], 11)
        raw.send("SYST:LOCK:REL")
        error, locked_link, _, _ = locking.create_link(3, 1, 2000, "inst0")
        self.assertEqual(error, 0)
        self.assertEqual(raw.ask("SYST:LOCK:REQ?"), "0")
        self.assertEqual(locking.device_unlock(locked_link), 0)
        self.assertEqual(self.loads(), [expect(100000)["bytes"]])


    def test_a_client_gone_while_its_read_waits_lets_the_lock_go_at_once(self):
        gone, link, _ = self.core()
        other, other_link, _ = self.core()
        self.assertEqual(gone.device_lock(link, 0, 0), 0)
        reader = threading.Thread(target=self.read_until_gone, args=(gone, link))
        reader.start()
        time.sleep(0.3)
        gone.sock.shutdown(socket.SHUT_RDWR)
        reader.join(timeout=10)
        # Long before the read's 30 s: the link ended with its channel.
        self.assertEqual(other.device_lock(other_link, 1, 10000), 0)
        self.assertTrue(self.server.wait_log("while a call waited"), self.server.stderr())

    def test_a_write_with_the_wait_flag_waits_for_another_clients_lock(self):
        client, link, _ = self.core()
        raw = Line(self.server.connect())
        self.closing.append(raw)
        self.assertEqual(raw.ask("SYST:LOCK:REQ?"), "1")
        # Not freed within its lock timeout: refused (11) and dropped whole,
        # its query too.
        self.assertEqual(client.device_write(link, 2000, 300, END | WAIT_LOCK,
                                             b"FREQ 90MHZ;*OPC?\n"), (11, 0))
        self.assertEqual(client.device_read(link, 100, 300, 0, 0, 0)[0], 15)
        # Freed while it waits: carried out.
        message = b"FREQ 100MHZ;*OPC?\n"
        result = []
        writer = threading.Thread(target=lambda: result.append(
            client.device_write(link, 5000, 8000, END | WAIT_LOCK, message)))
        writer.start()
        time.sleep(0.3)
        self.assertEqual(result, [])
        raw.send("SYST:LOCK:REL")
        writer.join(timeout=15)
        self.assertEqual(result, [(0, len(message))])
        self.assertEqual(client.device_read(link, 100, 5000, 0, 0, 0), (0, RX_END, b"1\n"))
        self.assertEqual(self.loads(), [expect(100000)["bytes"]])

    def test_a_link_is_reached_only_through_the_connection_that_made_it(self):
        holder, link, _ = self.core()
        stranger, _, _ = self.core()
        self.assertEqual(holder.device_lock(link, 0, 0), 0)
        # Another connection naming the holder's link gets VXI-11's invalid
        # link (4), whatever it calls.
        for name, call in [
                ("write", lambda: stranger.device_write(link, 2000, 0, END, b"FREQ 90MHZ\n")[0]),
                ("read", lambda: stranger.device_read(link, 100, 300, 0, 0, 0)[0]),
                ("readstb", lambda: stranger.device_read_stb(link, 0, 0, 1000)[0]),
                ("trigger", lambda: stranger.device_trigger(link, 0, 0, 1000)),
                ("clear", lambda: stranger.device_clear(link, 0, 0, 1000)),
                ("lock", lambda: stranger.device_lock(link, 0, 0)),
                ("unlock", lambda: stranger.device_unlock(link)),
                ("destroy", lambda: stranger.destroy_link(link))]:
            with self.subTest(call=name):
                self.assertEqual(call(), 4)
        # The holder's link and lock are as they were.
        self.assertEqual(holder.device_write(link, 2000, 0, END, b"FREQ 100MHZ;*OPC?\n")[0], 0)
        self.assertEqual(holder.device_read(link, 100, 5000, 0, 0, 0), (0, RX_END, b"1\n"))
        self.assertEqual(holder.device_unlock(link), 0)
        self.assertEqual(self.loads(), [expect(100000)["bytes"]])

    def test_a_link_destroyed_with_its_answers_unread_lets_the_lock_go(self):
        gone, link, _ = self.core()
        other, other_link, _ = self.core()
        self.assertEqual(gone.device_lock(link, 0, 0), 0)
        # Answers far beyond what a link keeps unread (about 400 KB), and
        # none of them read: the link takes no more messages meanwhile.
        message = b"*IDN?;" * 10001 + b"\n"
        self.assertEqual(gone.device_write(link, 1000, 0, END, message), (0, len(message)))
        self.assertEqual(gone.destroy_link(link), 0)
        self.assertEqual(other.device_lock(other_link, 1, 5000), 0)

    @staticmethod
    def read_until_gone(client, link):
        try:
            client.device_read(link, 100, 30000, 0, 0, 0)
        except (OSError, rpc.RPCError):
            pass


def serve(*args, isolated=False, timeout=30):
    """A server on the demo chip that is expected to end by itself; with
    `isolated`, in a network namespace of its own with no portmapper."""
    argv = [PROGRAM, "--port", "demo", "--serve", "127.0.0.1:0", *args]
    if isolated:
        argv = rpcbind_namespace.IN_NAMESPACES + argv
    return subprocess.run(argv, env=bare_env(), capture_output=True, text=True, timeout=timeout)


class OneServerPerMachineTest(Vxi11Case):
    def test_a_second_server_serves_its_raw_socket_or_refuses_when_asked(self):
        second = Server("demo", protocols=None)
        try:
            self.assertNotIn("VXI-11", second.first_line)
            self.assertTrue(second.wait_log("VXI-11 is not offered: the VXI-11 program is "
                                            "registered with the portmapper already"),
                            second.stderr())
            self.assertTrue(Line(second.connect()).ask("*IDN?").startswith("ics307-tune,"))
        finally:
            second.terminate()
            second.stop()
        for protocols in ("raw,vxi11", "vxi11"):
            with self.subTest(protocols=protocols):
                refused = serve("--protocols", protocols)
                self.assertEqual(refused.returncode, 1, refused)
                self.assertIn("could not serve VXI-11: the VXI-11 program is registered",
                              refused.stderr)
        # The first one is still the one that clients reach, and that a
        # stopped second one did not unregister.
        self.assertEqual(self.open().query("*IDN?").split(",")[2], self.port.link_path)

    def test_a_stopped_server_unregisters_and_a_killed_ones_registration_is_taken_over(self):
        self.assertIn(str(vxi11.DEVICE_CORE_PROG), registered())
        self.server.terminate()
        self.server.stop()
        self.assertNotIn(str(vxi11.DEVICE_CORE_PROG), registered())
        self.server = Server("demo", protocols=None)
        self.assertIn(str(vxi11.DEVICE_CORE_PROG), registered())
        # Killed, it cannot take its registration back; the next server
        # finds the port it names refusing and takes the program over.
        self.server.proc.kill()
        self.server.stop()
        self.port.close()
        self.port = RecordedPort(os.path.join(self.tmp.name, "ttyUSB8"))
        self.server = Server(self.port.link_path, env=self.port.env(), protocols="vxi11")
        self.assertIn(" as VXI-11 device inst0 for the chip on ttyUSB8", self.server.first_line)
        self.assertTrue(self.server.wait_log("left by a server that is gone was taken over"),
                        self.server.stderr())
        self.assertEqual(self.open().query("FREQ 200MHZ;*OPC?"), "1")
        self.assertEqual(self.loads(), [expect(200000)["bytes"]])

    def test_an_ipv6_server_registers_where_it_listens_and_keeps_its_registration(self):
        self.server.terminate()
        self.server.stop()
        self.server = Server("demo", serve="[::1]:0", protocols=None)
        port = core_port(self.server)
        # Under tcp6, with the address it listens on: rpcbind's own table.
        self.assertIn(("tcp6", "::1.%d.%d" % (port >> 8, port & 0xFF)), core_registrations())
        # Live, it is not taken over by a server on the IPv4 loopback.
        refused = serve("--protocols", "vxi11", timeout=15)
        self.assertEqual(refused.returncode, 1, refused)
        self.assertIn("could not serve VXI-11: the VXI-11 program is registered", refused.stderr)
        self.server.terminate()
        self.assertEqual(core_registrations(), [])

    def test_a_stopping_server_takes_back_only_its_own_registration(self):
        # Its registration taken away by hand, another server registers.
        subprocess.run(["rpcinfo", "-d", str(vxi11.DEVICE_CORE_PROG), "1"], timeout=10,
                       check=True)
        second = Server("demo", protocols="vxi11")
        try:
            port = second.tcp_port  # VXI-11 alone: the core channel's
            self.server.terminate()
            self.assertEqual(core_registrations(),
                             [("tcp", "127.0.0.1.%d.%d" % (port >> 8, port & 0xFF))])
            inst = self.open()
            self.assertEqual(inst.query("*IDN?").split(",")[2], "demo")
            inst.close()
            self.closing.remove(inst)
        finally:
            second.terminate()
            second.stop()


def core_registrations():
    """(netid, universal address) of the core program's registrations, from
    rpcinfo's dump of the portmapper's table (rpcbind's own client)."""
    table = subprocess.run(["rpcinfo", "127.0.0.1"], capture_output=True, text=True, timeout=10,
                           check=True).stdout
    return [(fields[2], fields[3]) for fields in (line.split() for line in table.splitlines())
            if fields[:2] == [str(vxi11.DEVICE_CORE_PROG), "1"]]


def registered():
    """The portmapper's table, as rpcinfo (rpcbind's own client) prints it."""
    return subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True, text=True,
                          timeout=10, check=True).stdout


class NoPortmapperTest(unittest.TestCase):
    def test_without_a_portmapper_the_raw_socket_alone_or_an_error(self):
        # unshare and sh exec the program, so the pid is the program's.
        default = subprocess.Popen(
            rpcbind_namespace.IN_NAMESPACES +
            [PROGRAM, "--port", "demo", "--serve", "127.0.0.1:0"],
            env=bare_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            first = default.stdout.readline()
        finally:
            default.terminate()
            _, err = default.communicate(timeout=30)
        self.assertIn("serving SCPI on 127.0.0.1:", first)
        self.assertNotIn("VXI-11", first)
        self.assertIn("VXI-11 is not offered: no portmapper (rpcbind) answers on this machine",
                      err)
        self.assertIn("apt install rpcbind", err)
        asked = serve("--protocols", "vxi11,raw", isolated=True)
        self.assertEqual(asked.returncode, 1, asked)
        self.assertIn("could not serve VXI-11: no portmapper (rpcbind) answers", asked.stderr)

    def test_protocols_that_are_not_offered_are_refused_before_anything_opens(self):
        for value in ("raw,gpib", "", "raw;vxi11"):
            with self.subTest(value=value):
                refused = serve("--protocols", value)
                self.assertEqual(refused.returncode, 2, refused)
                self.assertIn("--protocols", refused.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv, verbosity=2)
