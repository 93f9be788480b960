"""The scheduling policies a running program's threads have, read from
/proc as `chrt -p` would: the figures of a benchmark depend on whether the
loads' thread ran with real-time priority (SCHED_FIFO, which needs a
privilege that a user in `dialout` lacks) or under the ordinary scheduler."""

import os

NAMES = {0: "SCHED_OTHER", 1: "SCHED_FIFO", 2: "SCHED_RR", 3: "SCHED_BATCH", 5: "SCHED_IDLE",
         6: "SCHED_DEADLINE"}


def thread_policies(pid):
    """The policies of the process's threads, e.g. "SCHED_OTHER", or
    "SCHED_FIFO+SCHED_OTHER" when some threads have each; "unknown" when
    the process is gone."""
    seen = set()
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                # The name in brackets may hold blanks; the fields after it
                # are counted from its end. The policy is field 41.
                fields = f.read().rsplit(")", 1)[1].split()
            seen.add(NAMES.get(int(fields[41 - 3]), "policy " + fields[41 - 3]))
    except (OSError, IndexError, ValueError):
        pass
    return "+".join(sorted(seen)) if seen else "unknown"
