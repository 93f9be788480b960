"""The built program read through the real accessibility bus (AT-SPI), as a
screen reader reads it: the labels' visible text, the bytes and "not sent"
after a key press, and the slider's value as a frequency in kHz."""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chip_oracle import expect  # noqa: E402
from xsession import XSession  # noqa: E402

SKIP = 77


def walk(node, depth=0):
    if node is None or depth > 20:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def application(pyatspi, name, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    raise TimeoutError("%s did not appear on the accessibility bus" % name)


def wait_for(read, expected, timeout=10):
    deadline = time.monotonic() + timeout
    value = read()
    while value != expected and time.monotonic() < deadline:
        time.sleep(0.1)
        value = read()
    return value


def status_line(want):
    """What the status line below the form reads, from the chip oracle: the
    real CLK1 to the Hz, its offset to a tenth of a ppm with a true minus."""
    out = ("%.3f" % want["clk1_out_khz"]).rstrip("0").rstrip(".")
    if want["clk1_out_khz"] == want["clk1_khz"]:
        offset = "exact"
    else:
        offset = ("%+.1f ppm" % want["clk1_error_ppm"]).replace("-", "\u2212")
    return "CLK1 out %s kHz  %s  \u00b7  reference 20000 kHz" % (out, offset)


def main(program):
    for tool in ("Xvfb", "openbox", "xdotool", "xprop", "dbus-send"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    missing = XSession.accessibility_missing()
    if missing:
        print("skipped: %s is not available" % missing)
        return SKIP
    failures = []

    def check(what, got, expected):
        if got != expected:
            failures.append("%s: %r, expected %r" % (what, got, expected))

    with XSession(accessibility=True) as x:
        os.environ.update(x.env())
        import pyatspi

        x.start([program, "--port", "/nonexistent/ics307-test-port"],
                extra_env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        app = application(pyatspi, os.path.basename(program))
        # The message about the missing port first; Return closes it.
        x.find_window("^ICS307-2 ics307-test-port$")
        time.sleep(0.5)
        box = x.find_window("^ICS307-2 ics307-test-port$")
        x.xdotool("windowactivate", "--sync", box, check=False)
        x.xdotool("key", "Return")
        window = x.wait_window("300 MHz CLK1")

        def labels():
            return [n.name for n in walk(app) if n.getRole() == pyatspi.ROLE_LABEL]

        def sliders():
            return [n for n in walk(app) if n.getRole() == pyatspi.ROLE_SLIDER]

        shown = labels()
        for text in ("60 MHz", "300 MHz", "kHz", "kHz   Cl2"):
            if text not in shown:
                failures.append("no label reads %r; the labels read %r" % (text, shown))
        found = sliders()
        if len(found) != 1:
            failures.append("%d sliders, expected one" % len(found))
        else:
            value = found[0].queryValue()
            check("slider value", value.currentValue, 60000.0)
            check("slider minimum", value.minimumValue, 60000.0)
            check("slider maximum", value.maximumValue, 300000.0)

            x.key(window, "Right")
            expected = " %d  %d  %d not sent" % tuple(expect(60010)["bytes"])
            got = wait_for(lambda: expected in labels() and expected, expected)
            check("bytes label after Right", got, expected)
            check("slider value after Right",
                  wait_for(lambda: found[0].queryValue().currentValue, 60010.0), 60010.0)
            status = status_line(expect(60010))
            check("status line after Right", wait_for(lambda: status in labels() and status,
                                                      status), status)

            # The frequency displays are read out, and say that they take no
            # typing; typed keys leave what they show alone.
            def display(name):
                for node in walk(app):
                    if node.name == name and node.getRole() in (pyatspi.ROLE_TEXT,
                                                                 pyatspi.ROLE_ENTRY):
                        return node
                return None

            clk1 = display("Requested CLK1 frequency in kHz")
            clk2 = display("Resulting CLK2 frequency in kHz")
            if clk1 is None or clk2 is None:
                failures.append("the CLK1 and CLK2 displays are not on the accessibility bus")
            else:
                def text(node):
                    return node.queryText().getText(0, -1)

                check("CLK1 display", wait_for(lambda: text(clk1), "60010"), "60010")
                check("CLK2 display", text(clk2), " 30000")
                # Qt marks every line edit editable; a read-only one is
                # marked read-only as well, which is what a screen reader
                # announces.
                for node, what in ((clk1, "CLK1"), (clk2, "CLK2")):
                    states = [str(state) for state in node.getState().getStates()]
                    check(what + " display read-only",
                          any("READ_ONLY" in state for state in states), True)
                x.key(window, "Tab", *"123450", "Return")
                time.sleep(0.3)
                check("CLK1 display after typing", text(clk1), "60010")

    if failures:
        for failure in failures:
            print("FAIL:", failure)
        print("0 passed, 1 failed")
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
