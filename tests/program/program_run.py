"""Starting the built ics307-tune as a script would: no display, no Qt
platform chosen, and always a named port that is no real device unless a test
gives its own. Its settings are kept in a folder of the tests' own, so that
what a user keeps (a calibrated reference) changes no expectation, and no
test changes what a user keeps."""

import os
import subprocess
import tempfile

PROGRAM = os.environ["ICS307_TUNE"]
MISSING_PORT = os.path.join(tempfile.gettempdir(), "ics307-no-such-dir", "ttyNONE")
_CONFIG = tempfile.TemporaryDirectory(prefix="ics307-config-")


def bare_env(extra=None):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["XDG_CONFIG_HOME"] = _CONFIG.name
    env.update(extra or {})
    return env


def run(*args, port=MISSING_PORT, env=None, timeout=60):
    argv = [PROGRAM] + (["--port", port] if port is not None else []) + list(args)
    return subprocess.run(argv, env=bare_env(env), capture_output=True, text=True,
                          timeout=timeout)


def start(*args, port, env=None):
    """The program running, its output readable a line at a time."""
    return subprocess.Popen([PROGRAM, "--port", port, *args], env=bare_env(env),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
