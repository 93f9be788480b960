"""The window as the front panel of its own server (--panel-serve), on a real
X server: a PyVISA client sets the frequency and the slider, the displays
(read through AT-SPI, as a screen reader reads them) and the chip (a
recorded serial device, decoded by the chip model) agree; while the client
holds the lock the window says Remote with its address and the slider
refuses keys, clicks and values set through accessibility; Go to local
gives control back, and the client's next setting gets the lock error.

With ICS307_PANEL_SCREENSHOT set to a file name, the window under remote
control is saved there as a PNG (the README's picture)."""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chip_oracle import expect  # noqa: E402
from program_run import run  # noqa: E402
from recorded_port import RecordedPort  # noqa: E402
from xsession import XSession  # noqa: E402

try:
    import pyvisa
except ImportError:  # pragma: no cover - the test set-up installs it
    pyvisa = None

PROGRAM = os.environ.get("ICS307_TUNE", "build/release/app/ics307-tune")
CAPTION = "ICS307-2 ttyFAKE0  300 MHz CLK1"
LISTENING = re.compile(r"serving SCPI on 127\.0\.0\.1:(\d+) ")
LOST = ('-203,"Command protected;the front panel took control; '
        'ask for the lock again to go on"')


def missing():
    gaps = [tool for tool in ("Xvfb", "openbox", "xdotool", "xprop") if not shutil.which(tool)]
    gaps += [var for var in ("ICS307_MODEM_RECORDER", "ICS307_DECODE_RECORDING")
             if not os.environ.get(var)]
    if pyvisa is None:
        gaps.append("PyVISA (Debian: python3-pyvisa python3-pyvisa-py)")
    gap = XSession.accessibility_missing()
    if gap:
        gaps.append(gap)
    return gaps


def walk(node, depth=0):
    if node is None or depth > 20:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def status_line(want):
    """The status line for a load, from the chip oracle."""
    out = ("%.3f" % want["clk1_out_khz"]).rstrip("0").rstrip(".")
    offset = ("exact" if want["clk1_out_khz"] == want["clk1_khz"]
              else ("%+.1f ppm" % want["clk1_error_ppm"]).replace("-", "\u2212"))
    return "CLK1 out %s kHz  %s  \u00b7  reference 20000 kHz" % (out, offset)


@unittest.skipIf(missing(), "needs %s" % ", ".join(missing()))
class FrontPanel(unittest.TestCase):
    def setUp(self):
        self.x = XSession(accessibility=True).__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)
        os.environ.update(self.x.env())
        import pyatspi
        self.atspi = pyatspi
        self.port = RecordedPort(os.path.join(self.x.tmp, "ttyFAKE0"))
        self.addCleanup(self.port.close)
        self.err = tempfile.NamedTemporaryFile("w+", prefix="ics307-panel-", suffix=".log")
        self.addCleanup(self.err.close)
        env = dict(self.port.env(), QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.proc = self.x.start([PROGRAM, "--port", self.port.link_path,
                                  "--panel-serve", "127.0.0.1:0", "--protocols", "raw"],
                                 extra_env=env, stdout=subprocess.PIPE, stderr=self.err,
                                 text=True)
        self.addCleanup(self.proc.stdout.close)
        line = self.proc.stdout.readline()
        found = LISTENING.search(line)
        self.assertTrue(found, "no listening line: %r; stderr: %s" % (line, self.log()))
        self.tcp_port = int(found.group(1))
        self.win = self.x.wait_window(CAPTION)
        self.app = self.application(os.path.basename(PROGRAM))
        self.rm = pyvisa.ResourceManager("@py")
        self.addCleanup(self.rm.close)
        self.gen = self.client()

    def client(self):
        """A PyVISA client on the panel's raw socket, closed when the test ends."""
        client = self.rm.open_resource("TCPIP0::127.0.0.1::%d::SOCKET" % self.tcp_port,
                                       read_termination="\n", write_termination="\n",
                                       timeout=20000)
        self.addCleanup(client.close)
        return client

    def log(self):
        self.err.flush()
        with open(self.err.name) as log:
            return log.read()

    def application(self, name, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            desktop = self.atspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name == name:
                    return app
            time.sleep(0.2)
        raise TimeoutError("%s did not appear on the accessibility bus" % name)

    def node(self, role, name=None):
        for node in walk(self.app):
            if node.getRole() == role and (name is None or node.name == name):
                return node
        self.fail("no %s named %r on the accessibility bus" % (role, name))

    def shown(self):
        """What the window shows: the slider's value in kHz, the CLK1 and
        CLK2 displays, and its labels' texts."""
        atspi = self.atspi
        text = lambda name: self.node(atspi.ROLE_TEXT, name).queryText().getText(0, -1)  # noqa
        return {
            "slider": self.node(atspi.ROLE_SLIDER).queryValue().currentValue,
            "clk1": text("Requested CLK1 frequency in kHz"),
            "clk2": text("Resulting CLK2 frequency in kHz"),
            "labels": [n.name for n in walk(self.app) if n.getRole() == atspi.ROLE_LABEL],
        }

    def assertSlider(self, khz):
        self.assertEqual(self.shown()["slider"], float(khz))

    def eventually(self, check, timeout=10):
        """Waits until check() passes, then runs it once more to report."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                check()
                return
            except AssertionError:
                time.sleep(0.1)
        check()

    def settled(self, loads, quiet=0.7, timeout=15):
        """The chip's loads once there are `loads` and nothing has reached the
        device for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last, since = None, time.monotonic()
        while time.monotonic() < deadline:
            record = self.port.decode()
            if record["changes"] != last:
                last, since = record["changes"], time.monotonic()
            elif len(record["loads"]) >= loads and time.monotonic() - since >= quiet:
                return record["loads"]
            time.sleep(0.05)
        self.fail("the chip did not settle with %d loads: %s" % (loads, self.port.decode()))

    def assert_shows(self, khz):
        want = expect(khz)

        def check():
            shown = self.shown()
            self.assertEqual(shown["slider"], float(khz))
            self.assertEqual(shown["clk1"], str(khz))
            self.assertEqual(float(shown["clk2"]), want["clk2_khz"])
            self.assertIn(" %d  %d  %d" % tuple(want["bytes"]), shown["labels"])
            self.assertIn(status_line(want), shown["labels"])
        self.eventually(check)

    def assert_state(self, text):
        self.eventually(lambda: self.assertIn(text, self.shown()["labels"]))

    def press(self, *keys):
        # Real key events through the X server, to the window with the focus.
        self.x.xdotool("windowactivate", "--sync", self.win, check=False)
        self.x.xdotool("key", "--delay", 20, *keys)

    def click_slider(self, fraction):
        """A real click on the slider, `fraction` of its width from the left."""
        x, y, w, h = self.node(self.atspi.ROLE_SLIDER).queryComponent().getExtents(
            self.atspi.DESKTOP_COORDS)
        self.x.xdotool("mousemove", int(x + w * fraction), int(y + h / 2), "click", 1)

    def waiting_loads_are_kept(self, before):
        """Loads from clients wait in line behind the one held on the device;
        the slider moved meanwhile queues its own after them and skips none:
        each client's load is made, in order, and answered. (One test of the
        class: the accessibility bus is joined once a process.)"""
        # Two new clients: the first lost its lock to the panel.
        first, other = self.client(), self.client()
        self.port.hold_loads()
        self.addCleanup(self.port.release_loads)
        other.write("FREQ 130 MHZ;*OPC?")
        self.eventually(lambda: self.assertSlider(130000))
        first.write("FREQ 140 MHZ;*OPC?")
        self.eventually(lambda: self.assertSlider(140000))
        self.click_slider(0.95)
        self.eventually(lambda: self.assertSlider(140100))
        self.port.release_loads()
        self.assertEqual(other.read(), "1")
        self.assertEqual(first.read(), "1")
        after = before + [130000, 140000, 140100]
        self.assertEqual(self.settled(len(after)), [expect(k)["bytes"] for k in after])
        self.assertEqual(first.query("SYST:ERR?"), '0,"No error"')
        self.assertEqual(other.query("SYST:ERR?"), '0,"No error"')

    def a_dropped_load_is_answered(self):
        """A client's load waiting behind a held one when the panel chooses
        another port is never made; its client hears why, and waits for
        nothing."""
        first, other = self.client(), self.client()
        loads = len(self.port.decode()["loads"])
        self.port.hold_loads()
        self.addCleanup(self.port.release_loads)
        first.write("FREQ 160 MHZ;*OPC?")
        self.eventually(lambda: self.assertSlider(160000))
        other.write("FREQ 170 MHZ;*OPC?")
        self.eventually(lambda: self.assertSlider(170000))
        # The Port menu's last entry, the demo chip.
        self.press("alt+p")
        time.sleep(0.3)
        self.x.xdotool("key", "--delay", 50, "Up", "Return")
        self.eventually(lambda: self.assertEqual(self.x.title(self.win),
                                                 "ICS307-2 demo  300 MHz CLK1"))
        self.port.release_loads()
        self.assertEqual(first.read(), "1")
        self.assertEqual(other.read(), "1")
        self.assertEqual(first.query("SYST:ERR?"), '0,"No error"')
        self.assertIn("the front panel chose another port", other.query("SYST:ERR?"))
        self.assertEqual(self.settled(loads + 1)[loads:], [expect(160000)["bytes"]])

    def test_a_client_sets_the_panel_and_go_to_local_takes_control_back(self):
        local = "Local  \u00b7  serving SCPI on 127.0.0.1:%d" % self.tcp_port
        self.assert_state(local)

        # A setting from the client shows as a change at the panel would,
        # and the chip takes exactly the one load the client asked for.
        self.assertEqual(self.gen.query("FREQ 123.45 MHZ;*OPC?"), "1")
        self.assertEqual(self.settled(1), [expect(123450)["bytes"]])
        self.assert_shows(123450)

        # Under the client's lock: Remote with its address, and the slider
        # refuses keys (F5 too) and clicks.
        self.assertEqual(self.gen.query("SYST:LOCK:REQ?"), "1")
        owner = self.gen.query("SYST:LOCK:OWN?").strip('"')
        self.assert_state("Remote  \u00b7  %s holds the lock" % owner)
        if os.environ.get("ICS307_PANEL_SCREENSHOT"):
            subprocess.run(["import", "-window", self.win,
                            os.environ["ICS307_PANEL_SCREENSHOT"]],
                           env=self.x.env(), check=True, timeout=30)
        self.press("Right", "End", "Page_Down", "F5")
        self.click_slider(0.9)
        # Nor does a value set through the accessibility interface, as an
        # assistive tool or a script would set it, reach the chip.
        self.node(self.atspi.ROLE_SLIDER).queryValue().currentValue = 200000.0
        self.assertEqual(self.settled(1), [expect(123450)["bytes"]])
        self.assert_shows(123450)
        self.assertEqual(float(self.gen.query("FREQ?")), 123450000.0)
        # The client's own settings go on while it holds the lock.
        self.assertEqual(self.gen.query("FREQ 150 MHZ;*OPC?"), "1")
        self.assert_shows(150000)

        # Go to local by its button: logged, and the client's next setting
        # is refused and sends nothing.
        button = self.node(self.atspi.ROLE_PUSH_BUTTON, "Go to local")
        x, y, w, h = button.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        self.x.xdotool("mousemove", x + w // 2, y + h // 2, "click", 1)
        self.assert_state(local)
        self.assertIn("client %s lost the lock: Go to local at the front panel" % owner,
                      self.log())
        self.gen.write("FREQ 100 MHZ")
        self.assertEqual(self.gen.query("SYST:ERR?"), LOST)
        self.assertEqual(self.gen.query("SYST:LOCK:OWN?"), '""')

        # The slider is the person's again: a click in the trough right of
        # the thumb moves it up 100 kHz, and the client reads what it set.
        self.click_slider(0.95)
        self.assertEqual(self.settled(3), [expect(k)["bytes"] for k in (123450, 150000, 150100)])
        self.assert_shows(150100)
        self.assertEqual(float(self.gen.query("FREQ?")), 150100000.0)

        # Asking for the lock again gives the client control back; Ctrl+L
        # takes it once more.
        self.assertEqual(self.gen.query("SYST:LOCK:REQ?"), "1")
        self.assertEqual(self.gen.query("FREQ 200 MHZ;*OPC?"), "1")
        self.assert_shows(200000)
        self.press("ctrl+l")
        self.assert_state(local)
        self.gen.write("FREQ 210 MHZ")
        self.assertEqual(self.gen.query("SYST:ERR?"), LOST)
        self.assertEqual(self.settled(4), [expect(k)["bytes"]
                                           for k in (123450, 150000, 150100, 200000)])

        # Back at the panel, loads from two clients wait behind a held one
        # while the slider moves.
        self.waiting_loads_are_kept([123450, 150000, 150100, 200000])
        self.a_dropped_load_is_answered()

        # Closing the window ends the server as well, with status 0.
        self.assertIsNone(self.proc.poll(), self.log())
        self.press("alt+F4")
        self.assertEqual(self.proc.wait(timeout=30), 0)


class PanelServeValue(unittest.TestCase):
    def test_a_bad_value_exits_2_and_an_address_in_use_1_before_any_load(self):
        with tempfile.TemporaryDirectory() as tmp:
            port = RecordedPort(os.path.join(tmp, "ttyUSB9"))
            self.addCleanup(port.close)
            # Refused before any window or port: no display is needed.
            for args in (["--panel-serve", "5025x"], ["--panel-serve", "1.2.3.4.5:80"],
                         ["--serve", "0", "--panel-serve", "0"]):
                with self.subTest(args=args):
                    r = run(*args, port=port.link_path, env=port.env(), timeout=30)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertIn("--panel-serve", r.stderr)
                    self.assertEqual(r.stdout, "")
            holder = socket.socket()
            self.addCleanup(holder.close)
            holder.bind(("127.0.0.1", 0))
            holder.listen(1)
            taken = "127.0.0.1:%d" % holder.getsockname()[1]
            env = dict(port.env(), QT_QPA_PLATFORM="offscreen")
            r = run("--panel-serve", taken, "--protocols", "raw", port=port.link_path, env=env,
                    timeout=60)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("could not listen on " + taken, r.stderr)
            self.assertEqual(port.decode()["loads"], [])


if __name__ == "__main__":
    unittest.main()
