"""The start-up message about a port that cannot be opened stands over the
window, centred on it, in a real X session with a window manager."""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import XSession  # noqa: E402

SKIP = 77


def main(program):
    for tool in ("Xvfb", "openbox", "xdotool", "xprop"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    with XSession() as x:
        # A missing device: the open fails, and no real port is touched.
        x.start([program, "--port", "/nonexistent/ics307-test-port"])
        window = x.find_window("300 MHz CLK1")
        box = x.find_window("^ICS307-2 ics307-test-port$")
        # Let the window manager finish placing both.
        time.sleep(0.5)
        wx, wy, ww, wh = x.geometry(window)
        bx, by, bw, bh = x.geometry(box)
        window_centre = (wx + ww / 2, wy + wh / 2)
        box_centre = (bx + bw / 2, by + bh / 2)
        print("window", (wx, wy, ww, wh), "message", (bx, by, bw, bh))
        dx = abs(box_centre[0] - window_centre[0])
        dy = abs(box_centre[1] - window_centre[1])
        if dx > 3 or dy > 3:
            print("FAIL: the message's centre %s is %.1f, %.1f px from the window's %s"
                  % (box_centre, dx, dy, window_centre))
            return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
