"""Starting the built ics307-tune as a script would: no display, no Qt
platform chosen, and always a named port that is no real device unless a test
gives its own."""

import os
import subprocess
import tempfile

PROGRAM = os.environ["ICS307_TUNE"]
MISSING_PORT = os.path.join(tempfile.gettempdir(), "ics307-no-such-dir", "ttyNONE")


def bare_env(extra=None):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(extra or {})
    return env


def run(*args, port=MISSING_PORT, env=None, timeout=60):
    argv = [PROGRAM] + (["--port", port] if port is not None else []) + list(args)
    return subprocess.run(argv, env=bare_env(env), capture_output=True, text=True,
                          timeout=timeout)


class Running:
    """The program running, its output readable a line at a time and then to
    the end with communicate(), as text.

    The pipes are unbuffered, so that readline() takes from the pipe exactly
    one line: a buffered reader may take the next lines with it, where
    communicate(), which reads the pipe itself, never sees them."""

    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, env=bare_env(env), stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, bufsize=0)

    def readline(self):
        return self.proc.stdout.readline().decode()

    def communicate(self, timeout=None):
        out, err = self.proc.communicate(timeout=timeout)
        return out.decode(), err.decode()

    def __getattr__(self, name):
        return getattr(self.proc, name)


def start(*args, port, env=None):
    """The program running, its output readable a line at a time."""
    return Running([PROGRAM, "--port", port, *args], env)
