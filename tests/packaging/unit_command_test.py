"""The systemd unit's command, run as systemd runs it. No systemd manager runs
here, so the test makes the command line itself, by the rules of
systemd.service(5) and systemd.exec(5): %i becomes the instance name;
Environment= and then each EnvironmentFile= (a leading "-": a missing file is
no error) give the variables, a later one winning; in ExecStart each ${NAME}
becomes the exact value, nothing when unset, and the word stays one
argument. The program is started from that list, with no shell between, and
with the variables in its environment. The unit's files under /etc/default
are read from a folder of the test's own, and %S (the state directories'
root, /var/lib) is another, where StateDirectory= makes its folders.

Instance 0 lets the system pick a free loopback port. Each server drives the
demo chip; a FREQ then shows the reference in use through the dividers and
the CLK1 it answers, checked against the tests' chip oracle."""

import os
import re
import socket
import subprocess
import tempfile
import unittest

from chip_oracle import expect
from program_run import PROGRAM, bare_env
from server_run import LISTENING, Line

HERE = os.path.dirname(os.path.abspath(__file__))
UNIT = os.path.join(HERE, "..", "..", "packaging", "ics307-tune@.service")
SHIPPED_DEFAULTS = os.path.join(HERE, "..", "..", "packaging", "ics307-tune.default")
INSTANCE = "0"
NAME = r"[A-Za-z_][A-Za-z0-9_]*"


def unit_settings(path):
    """(key, value) of the unit's [Service] section, in order."""
    settings, section = [], None
    with open(path) as unit:
        for raw in unit:
            line = raw.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                section = line
                continue
            assert not line.endswith("\\"), "continued lines are not read here: " + line
            key, _, value = line.partition("=")
            if section == "[Service]":
                settings.append((key.strip(), value.strip()))
    return settings


def specifiers(text, state_root="/var/lib"):
    assert not re.search(r"%[^iS%]", text), "only %i, %S and %% are put in here: " + text
    return text.replace("%i", INSTANCE).replace("%S", state_root).replace("%%", "%")


def environment_file(path):
    """Its assignments as systemd reads them: comments, blank lines, and
    quotes around a whole value dropped."""
    variables = {}
    with open(path) as lines:
        for raw in lines:
            line = raw.strip()
            if not line or line[0] in "#;":
                continue
            key, sep, value = line.partition("=")
            assert sep and re.fullmatch(NAME, key.strip()), "not an assignment: " + line
            value = value.strip()
            if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
                value = value[1:-1]
            assert "\\" not in value, "escapes are not read here: " + line
            variables[key.strip()] = value
    return variables


def unit_command(etc_default, state_root):
    """The argv and variables that systemd would start, with /etc/default/
    read from etc_default and the state directories made under state_root."""
    env, command = {}, None
    for key, value in unit_settings(UNIT):
        if key == "Environment":
            name, sep, val = value.partition("=")
            assert sep and not re.search(r"[\s\"'\\]", value), "plain assignments only: " + value
            env[name] = specifiers(val, state_root)
        elif key == "StateDirectory":
            for name in value.split():
                os.makedirs(os.path.join(state_root, specifiers(name)), exist_ok=True)
        elif key == "EnvironmentFile":
            path = specifiers(value[1:] if value.startswith("-") else value)
            assert path.startswith("/etc/default/"), path
            local = os.path.join(etc_default, path[len("/etc/default/"):])
            if os.path.exists(local) or not value.startswith("-"):
                env.update(environment_file(local))
        elif key == "ExecStart":
            command = value
    assert command and not re.search(r"[\"'\\]", command), "no quoting is read here: " + command
    argv = []
    for word in command.split():
        word = specifiers(word)
        if re.fullmatch(r"\$" + NAME, word):
            argv.extend(env.get(word[1:], "").split())
            continue
        word = re.sub(r"\$\{(" + NAME + r")\}", lambda m: env.get(m.group(1), ""), word)
        assert "$" not in word, "an expansion not read here: " + word
        argv.append(word)
    assert argv[0] == "ics307-tune", argv
    return [PROGRAM] + argv[1:], env


def shipped_defaults():
    with open(SHIPPED_DEFAULTS) as f:
        return f.read()


class UnitCommandTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.etc_default = os.path.join(self._tmp.name, "default")
        self.state_root = os.path.join(self._tmp.name, "lib")
        # The instance's own state directory, where QSettings keeps its file.
        self.config = os.path.join(self.state_root, "ics307-tune", INSTANCE)
        os.makedirs(self.etc_default)

    def tearDown(self):
        self._tmp.cleanup()

    def settle(self, files, kept):
        for name in os.listdir(self.etc_default):
            os.remove(os.path.join(self.etc_default, name))
        for name, text in files.items():
            with open(os.path.join(self.etc_default, name), "w") as f:
                f.write(text)
        conf = os.path.join(self.config, "ics307-tune", "ics307-tune.conf")
        if os.path.exists(conf):
            os.remove(conf)
        if kept is not None:
            os.makedirs(os.path.dirname(conf), exist_ok=True)
            with open(conf, "w") as f:
                f.write("[General]\nreference_khz=%s\n" % kept)

    def start(self):
        argv, env = unit_command(self.etc_default, self.state_root)
        return subprocess.Popen(argv, env=bare_env(env), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    def connect(self, proc):
        line = proc.stdout.readline()
        found = LISTENING.search(line)
        if not found:
            proc.kill()
            self.fail("no listening line: %r; %s" % (line, proc.communicate(timeout=30)[1]))
        sock = socket.create_connection((found.group(1), int(found.group(2))), timeout=20)
        return line, Line(sock)

    def ask_once(self, message):
        """The answer of a server started as the unit, then stopped."""
        proc = self.start()
        try:
            _, client = self.connect(proc)
            try:
                return client.ask(message)
            finally:
                client.close()
        finally:
            self.stop(proc)

    def stop(self, proc):
        if proc.poll() is None:
            proc.terminate()
            proc.communicate(timeout=30)

    def served_reference(self, proc):
        """The first line, and the dividers and CLK1 that 100 MHz gets."""
        line, client = self.connect(proc)
        try:
            self.assertEqual(client.ask("FREQ 100MHZ;*OPC?"), "1")
            dividers, clk1 = client.ask("CHIP:DIV?;CLK1?").split(";")
        finally:
            client.close()
        rdw, vdw = (int(n) for n in dividers.split(","))
        return line, rdw, vdw, float(clk1)

    def test_the_reference_reaches_the_server_as_systemd_would_pass_it(self):
        shipped = shipped_defaults()
        example = re.search(r"^#(ICS307_REFERENCE_KHZ=(\S+))$", shipped, re.M)
        self.assertTrue(example, "the shipped file shows no ICS307_REFERENCE_KHZ line")
        uncommented = shipped.replace(example.group(0), example.group(1))
        common = "ICS307_REFERENCE_KHZ=14318.18\n"
        own_file = "ics307-tune-" + INSTANCE
        # (what, files under /etc/default, reference kept in the user's
        # settings, the reference the loads must be planned with)
        cases = [
            ("no settings file", {}, None, 20000),
            ("the shipped file as installed", {"ics307-tune": shipped}, None, 20000),
            ("the shipped example line uncommented", {"ics307-tune": uncommented}, None,
             float(example.group(2))),
            ("set for every instance", {"ics307-tune": common}, None, 14318.18),
            ("the instance's file wins",
             {"ics307-tune": common, own_file: "ICS307_REFERENCE_KHZ=19999.5\n"}, None, 19999.5),
            ("empty, nothing kept", {"ics307-tune": "ICS307_REFERENCE_KHZ=\n"}, None, 20000),
            ("empty: the kept one, as without the option",
             {"ics307-tune": "ICS307_REFERENCE_KHZ=\n"}, 19990, 19990),
            # Split into words, the rest would be a second --port, refused.
            ("words after the number stay in its argument",
             {"ics307-tune": "ICS307_REFERENCE_KHZ=14318.18 --port=/nonexistent/ttyNONE\n"},
             None, 14318.18),
        ]
        for what, files, kept, reference in cases:
            with self.subTest(what):
                self.settle(files, kept)
                want = expect(100000, reference)
                proc = self.start()
                try:
                    line, rdw, vdw, clk1 = self.served_reference(proc)
                finally:
                    self.stop(proc)
                self.assertIn("for the chip on demo", line)
                self.assertEqual((rdw, vdw), (want["rdw"], want["vdw"]))
                self.assertAlmostEqual(clk1, want["clk1_out_khz"] * 1000, places=3)
                self.assertEqual(proc.returncode, 0)

    def test_presets_are_kept_in_the_instance_state_directory_across_restarts(self):
        self.settle({}, None)
        # systemd makes the folder, as the dynamic user could not.
        unit_command(self.etc_default, self.state_root)
        self.assertTrue(os.path.isdir(self.config), "no StateDirectory= for the instance")
        self.assertEqual(self.ask_once("FREQ 123.45MHZ;*SAV 2;*OPC?;:SYST:ERR?"),
                         '1;0,"No error"')
        with open(os.path.join(self.config, "ics307-tune", "ics307-tune.conf")) as conf:
            self.assertIn("preset2=123450", conf.read().split())
        self.assertEqual(self.ask_once("*RCL 2;:FREQ?;:SYST:ERR?"), '123450000;0,"No error"')

    def test_a_reference_that_is_none_stops_the_service_with_the_reason(self):
        self.settle({"ics307-tune": "ICS307_REFERENCE_KHZ=fast\n"}, None)
        proc = self.start()
        try:
            out, err = proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate(timeout=30)
            self.fail("the server took ICS307_REFERENCE_KHZ=fast and ran on")
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(out, "")
        self.assertIn("--reference", err)
        self.assertIn('"fast"', err)
        with open(UNIT) as unit:
            self.assertIn("RestartPreventExitStatus=2", unit.read().split())


if __name__ == "__main__":
    unittest.main()
