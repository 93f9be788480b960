"""A real X session for tests of the built program: Xvfb, the openbox window
manager (keyboard focus needs one) and xdotool for real input events.

Each session gets its own home and configuration folders, so a port that the
program remembers never leaks between tests or into the user's settings.
With accessibility=True it also gets a D-Bus session bus of its own and the
AT-SPI accessibility bus on it, for tests that read the program as a screen
reader does; `accessibility_missing()` says what of that cannot be had here.

    with XSession() as x:
        proc = x.start(["build/release/app/ics307-tune", "--port", path])
        win = x.wait_window("ICS307-2")
        x.key(win, "Right")
"""

import os
import shutil
import subprocess
import tempfile
import time


class XSession:
    AT_SPI_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

    def __init__(self, width=1280, height=800, accessibility=False):
        self.size = (width, height)
        self.accessibility = accessibility
        self.dbus_address = None
        self.procs = []
        self.programs = []
        self.tmp = None
        self.display = None

    def __enter__(self):
        self.tmp = tempfile.mkdtemp(prefix="ics307-x-")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(os.path.join(self.home, ".config"))
        read_fd, write_fd = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp",
             "-screen", "0", "%dx%dx24" % self.size],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.procs.append(server)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.__exit__(None, None, None)
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        wm_log = os.path.join(self.tmp, "openbox.log")
        # With several sessions starting at once, a new server now and then
        # hangs up on its first client; the window manager is started anew.
        for attempt in range(3):
            with open(wm_log, "w") as log:
                wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                      stdout=log, stderr=subprocess.STDOUT)
            self.procs.append(wm)
            try:
                self._wait_for_window_manager(wm, wm_log)
                break
            except RuntimeError as error:
                if attempt < 2 and wm.poll() is not None and "open the display" in str(error):
                    self.procs.remove(wm)
                    time.sleep(0.2)
                    continue
                self.__exit__(None, None, None)
                raise
        if self.accessibility:
            self._start_accessibility_bus()
        return self

    def __exit__(self, *exc):
        for proc in self.programs + self.procs[::-1]:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)

    def env(self, extra=None):
        """The environment of a program in this session: its display, its own
        home and configuration, no inherited desktop session."""
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("DBUS_", "XDG_", "QT_", "WAYLAND_"))}
        env.update({
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_RUNTIME_DIR": self.tmp,
            "QT_QPA_PLATFORM": "xcb",
        })
        if self.dbus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.dbus_address
        if extra:
            env.update(extra)
        return env

    @classmethod
    def accessibility_missing(cls):
        """What is missing for an accessibility session, or None."""
        if not shutil.which("dbus-daemon"):
            return "dbus-daemon (Debian: dbus)"
        if not os.access(cls.AT_SPI_LAUNCHER, os.X_OK):
            return cls.AT_SPI_LAUNCHER + " (Debian: at-spi2-core)"
        try:
            import pyatspi  # noqa: F401
        except ImportError:
            return "pyatspi (Debian: python3-pyatspi)"
        return None

    def _start_accessibility_bus(self, timeout=10):
        read_fd, write_fd = os.pipe()
        bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=%d" % write_fd],
            pass_fds=[write_fd], env=self.env(), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.procs.append(bus)
        with os.fdopen(read_fd) as f:
            self.dbus_address = f.readline().strip()
        if not self.dbus_address:
            raise RuntimeError("dbus-daemon did not start")
        launcher = subprocess.Popen([self.AT_SPI_LAUNCHER, "--launch-immediately"],
                                    env=self.env(), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.procs.append(launcher)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                env=self.env(), capture_output=True, text=True)
            if out.returncode == 0:
                return
            time.sleep(0.1)
        raise RuntimeError("the AT-SPI bus did not start")

    def start(self, argv, extra_env=None, **kwargs):
        proc = subprocess.Popen(argv, env=self.env(extra_env), **kwargs)
        self.programs.append(proc)
        return proc

    def xdotool(self, *args, check=True):
        out = subprocess.run(["xdotool", *map(str, args)], env=self.env(),
                             capture_output=True, text=True, timeout=30)
        if check and out.returncode != 0:
            raise RuntimeError("xdotool %s: %s" % (" ".join(map(str, args)), out.stderr))
        return out.stdout

    def find_window(self, pattern, timeout=20):
        """The id of the first visible window whose title matches the
        regular expression, without activating it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ids = self.xdotool("search", "--onlyvisible", "--name", pattern, check=False).split()
            if ids:
                return ids[0]
            time.sleep(0.05)
        raise TimeoutError("no window named %r appeared" % pattern)

    def wait_window(self, name, timeout=20):
        """The id of the first visible window whose title contains `name`,
        once the window manager has mapped it and given it the focus."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ids = self.xdotool("search", "--onlyvisible", "--name", name, check=False).split()
            if ids:
                win = ids[0]
                self.xdotool("windowactivate", "--sync", win, check=False)
                if self.xdotool("getactivewindow", check=False).strip() == win:
                    return win
            time.sleep(0.05)
        raise TimeoutError("no window named %r appeared" % name)

    def title(self, win):
        return self.xdotool("getwindowname", win).strip()

    def geometry(self, win):
        """(x, y, width, height) of a window on the screen."""
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", win).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value)
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def key(self, win, *keys, delay_ms=12):
        self.xdotool("key", "--window", win, "--delay", delay_ms, *keys)

    def key_down(self, key):
        self.xdotool("keydown", key)

    def key_up(self, key):
        self.xdotool("keyup", key)

    def click(self, win, x, y, button=1):
        """A click at (x, y) in the window's own coordinates."""
        self.xdotool("mousemove", "--window", win, x, y, "click", button)

    def _wait_for_window_manager(self, wm, wm_log, timeout=60):
        # A busy machine can take many seconds to start it.
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if wm.poll() is not None:
                with open(wm_log) as log:
                    raise RuntimeError("openbox ended with status %d: %s"
                                       % (wm.returncode, log.read().strip()))
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                                 capture_output=True, text=True)
            if "window id" in out.stdout:
                return
            time.sleep(0.05)
        raise RuntimeError("openbox did not start")
