"""A portmapper of the caller's own: the calling script is run again inside
a new network namespace (only its loopback, brought up here) and mount
namespace with a tmpfs over /run, where rpcbind keeps its socket, and an
rpcbind is started there. So the registrations made by a test never meet
the machine's own nor those of a test running beside it.

    enter_or_skip(sys.argv)    # at the top of the script's main
    portmapper = Portmapper()  # inside; stop() when done

Making the namespaces needs root (or the privilege to unshare them). Where
they cannot be made, enter_or_skip prints why in the form CTest's skip
pattern for these tests looks for and exits 0; a script that runs its tests
there runs nothing else."""

import os
import socket
import subprocess
import sys
import time

INSIDE = "ICS307_IN_RPC_NAMESPACE"
RPCBIND = "/usr/sbin/rpcbind"
# The command that follows runs in new network and mount namespaces, with
# the loopback up and a tmpfs of its own over /run.
IN_NAMESPACES = [
    "unshare", "--net", "--mount", "--propagation", "private", "--", "sh", "-c",
    'mount -t tmpfs -o mode=755 ics307-run /run && ip link set lo up && exec "$@"', "sh"]


def why_not():
    if not os.path.exists(RPCBIND):
        return "rpcbind is not installed (Debian: rpcbind)"
    try:
        probe = subprocess.run(IN_NAMESPACES + ["true"], capture_output=True, text=True,
                               timeout=30)
    except (OSError, subprocess.TimeoutExpired) as error:
        return "unshare could not run: %s" % error
    if probe.returncode != 0:
        return "no network namespace with its own /run can be made here: %s" % (
            probe.stderr.strip() or "status %d" % probe.returncode)
    return None


def enter_or_skip(argv):
    """Inside the namespaces, returns; outside, runs `argv` in them and
    exits with its status, or prints the skip and exits 0."""
    if os.environ.get(INSIDE) == "1":
        return
    reason = why_not()
    if reason:
        print("skipped '%s'" % reason)
        sys.exit(0)
    env = dict(os.environ, **{INSIDE: "1"})
    completed = subprocess.run(IN_NAMESPACES + [sys.executable, *argv], env=env)
    sys.exit(completed.returncode)


class Portmapper:
    """rpcbind, in the foreground so that its pid is its own, ready once it
    answers on the loopback port 111."""

    def __init__(self, timeout=20):
        self.proc = subprocess.Popen([RPCBIND, "-f", "-w"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", 111), timeout=1).close()
                if os.path.exists("/run/rpcbind.sock"):
                    return
            except OSError:
                pass
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("rpcbind did not start")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=10)
