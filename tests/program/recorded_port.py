"""A recorded serial device for tests of the real program.

A pseudo-terminal stands in for a USB serial adapter. The program under test
runs with the modem_recorder library preloaded (see env()), which answers the
modem-control and break calls on the pseudo-terminal and records each line
change with a time stamp; decode() feeds the record to the chip model and
returns what the chip took.

The program is pointed at a symlink to the pseudo-terminal's slave, so that
unplug() and replug() can make the device vanish and come back under the same
name, as an adapter under /dev/serial/by-id/ does.

hold_loads() stops the next load at its start (DTR falling) until the test
lets it begin, so that a test can ask about a load that waits or runs, or
about one that has finished while the next has not, without racing the
load's duration.

Environment (ctest sets both):
    ICS307_MODEM_RECORDER    the built libmodem_recorder.so
    ICS307_DECODE_RECORDING  the built decode_recording program
"""

import errno
import json
import os
import select
import subprocess
import threading
import time


def _drain(master, stop):
    # Whatever the program writes to the slave is read and dropped, so that
    # its writes never block on a full buffer. While no one has the slave
    # open the master reads EIO; that is waited out.
    while not stop.is_set():
        try:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                os.read(master, 4096)
        except OSError as error:
            if error.errno != errno.EIO:
                return
            time.sleep(0.05)


class RecordedPort:
    """One pseudo-terminal behind a symlink, with its record and unplug file."""

    def __init__(self, link_path, latency_us=None, work_dir=None):
        self.link_path = str(link_path)
        work = str(work_dir) if work_dir else os.path.dirname(self.link_path)
        base = os.path.basename(self.link_path)
        self.log_path = os.path.join(work, base + ".modem.log")
        self.unplug_path = os.path.join(work, base + ".unplugged")
        self.hold_path = os.path.join(work, base + ".hold")
        self._loads_let = 0
        self.latency_us = latency_us
        self.library = os.environ["ICS307_MODEM_RECORDER"]
        self.decoder = os.environ["ICS307_DECODE_RECORDING"]
        self._master = None
        self._stop = None
        self.slave_path = None
        self._plug()

    def _plug(self):
        master, slave = os.openpty()
        self.slave_path = os.ttyname(slave)
        # The master keeps the pseudo-terminal alive; the slave is opened by
        # the program under test.
        os.close(slave)
        self._master = master
        self._stop = threading.Event()
        self._thread = threading.Thread(target=_drain, args=(master, self._stop), daemon=True)
        self._thread.start()
        if os.path.lexists(self.link_path):
            os.unlink(self.link_path)
        os.symlink(self.slave_path, self.link_path)

    def env(self):
        """Variables to merge into the program's environment."""
        env = {
            "LD_PRELOAD": self.library,
            "MODEM_RECORDER_LOG": self.log_path,
            "MODEM_RECORDER_UNPLUG_FILE": self.unplug_path,
            "MODEM_RECORDER_HOLD_FILE": self.hold_path,
        }
        if self.latency_us is not None:
            env["MODEM_RECORDER_LATENCY_US"] = str(self.latency_us)
        return env

    def unplug(self):
        """Every modem call fails with EIO from now on, and the name is gone."""
        with open(self.unplug_path, "w"):
            pass
        if os.path.lexists(self.link_path):
            os.unlink(self.link_path)

    def replug(self):
        """A new device behind the same name; calls succeed again."""
        self._release()
        self._plug()
        if os.path.exists(self.unplug_path):
            os.unlink(self.unplug_path)

    def hold_loads(self):
        """No load begins from now on until let_loads_begin() or
        release_loads(). Call it while no load is starting: the loads begun
        so far are counted from the record."""
        self._loads_let = sum(1 for record in self.lines() if record[2] == "DTR=0")
        self._write_hold()

    def let_loads_begin(self, count=1):
        """Lets this many more loads begin; the one after them waits."""
        self._loads_let += count
        self._write_hold()

    def release_loads(self):
        """Every load goes ahead again."""
        if os.path.exists(self.hold_path):
            os.unlink(self.hold_path)

    def _write_hold(self):
        # Written whole and then renamed, so the library never reads half.
        partial = self.hold_path + ".new"
        with open(partial, "w") as hold:
            hold.write(str(self._loads_let))
        os.replace(partial, self.hold_path)

    def lines(self):
        """The raw records: (ns, pid, what, result) tuples."""
        if not os.path.exists(self.log_path):
            return []
        records = []
        with open(self.log_path) as log:
            for line in log:
                ns, pid, what, result = line.split()
                records.append((int(ns), int(pid), what, result))
        return records

    def decode(self):
        """What the chip took, as decode_recording reports it."""
        if not os.path.exists(self.log_path):
            open(self.log_path, "a").close()
        out = subprocess.run([self.decoder, self.log_path], check=True,
                             capture_output=True, text=True).stdout
        return json.loads(out)

    def _release(self):
        if self._master is not None:
            self._stop.set()
            self._thread.join()
            os.close(self._master)
            self._master = None

    def close(self):
        self.release_loads()
        self._release()
        if os.path.lexists(self.link_path):
            os.unlink(self.link_path)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
