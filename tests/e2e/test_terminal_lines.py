"""A walk that writes lines while its keyboard is the terminal it runs in: in a terminal too small
for the screen (70x20), or with its lines sent to a file. Its keys are read one at a time, so a
lone Esc stops it as on the screen; the terminal is in the walk's modes while it runs, and given
back as it was found on every way out, for as long as the walk is stopped, and at its end."""

import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from test_terminal_screen import DEKLUTR, Terminal

STOPPED = 128 + signal.SIGTSTP  # what the shell gives for a job that stopped
ABORT_LINE = " ***** User aborted process *****"


class JobControlTerminal(Terminal):
    """A tmux window whose shell runs the program as a job of its own, in the foreground of the
    terminal, as an interactive shell does. A job that stops has the terminal's modes noted in
    `modes-stopped`, and is brought back with `fg` once the file `resume` exists."""

    def __init__(self, work, arguments, environment, cwd, size, redirect=""):
        self.work = work
        self.socket = f"dkl-lines-{os.getpid()}-{id(self)}"
        script = work / "run.sh"
        exports = "".join(f"export {name}='{value}'\n" for name, value in environment.items())
        quoted = " ".join(f"'{a}'" for a in arguments)
        script.write_text(
            "#!/bin/sh\n"
            "set -m\n"
            "ulimit -c 0\n"
            "export TERM=xterm-256color LANG=C.UTF-8\n"
            "unset DEKLUTR_JOBS\n"  # the job count users have
            f"{exports}"
            f"cd '{cwd}'\n"
            f"stty -g > '{work}/modes-before'\n"
            f"'{DEKLUTR.resolve()}' {quoted} {redirect}\n"
            "code=$?\n"
            f"if [ $code = {STOPPED} ]; then\n"
            f"  stty -g > '{work}/modes-noted' && mv '{work}/modes-noted' '{work}/modes-stopped'\n"
            f"  while [ ! -e '{work}/resume' ]; do sleep 0.02; done\n"
            "  fg > /dev/null\n"
            "  code=$?\n"
            "fi\n"
            f"echo $code > '{work}/exit-code'\n"
            f"stty -g > '{work}/modes-written' && mv '{work}/modes-written' '{work}/modes-after'\n"
            "exec sleep 600\n")
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "main", "-x", str(size[0]),
                  "-y", str(size[1]), f"sh '{script}'")
        self.rows = size[1]

    def modes(self, form="-g"):
        """The terminal's modes now, as `stty` gives them from outside."""
        return subprocess.run(["stty", "-F", self.pane("pane_tty"), form], check=True,
                              capture_output=True, text=True).stdout


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class TerminalLinesTest(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="dkl-lines-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.drive = self.work / "drive"
        (self.drive / "GAMES").mkdir(parents=True)
        (self.drive / "DEKLUTR.LST").write_bytes(b"README.TXT\r\n")
        (self.drive / "DEKLUTR.CMT").write_bytes(b"cleaned\r\n")
        (self.drive / "GAMES" / "DOOM.ZIP").write_bytes(bytes(12345))
        # Stands in for the command interpreter: notes that it runs, then waits until the test
        # lets it go, so that keys are typed while an archive is under way.
        self.go = self.work / "go"
        self.started = self.work / "started"
        self.comspec = self.work / "comspec.sh"
        # A test that fails leaves none waiting: the wait ends with the test's folder too.
        self.comspec.write_text(f"#!/bin/sh\ntouch '{self.started}'\n"
                                f"while [ ! -e '{self.go}' ] && [ -d '{self.work}' ]; do\n"
                                "  sleep 0.02\ndone\n")
        self.comspec.chmod(0o755)
        self.out = self.work / "walk.txt"
        self.log = self.drive / "DEKLUTR.FLS"

    def start(self, size=(70, 20), to_file=False, before=None):
        for leftover in ("go", "started", "resume", "modes-before", "modes-stopped",
                         "modes-after", "exit-code"):
            (self.work / leftover).unlink(missing_ok=True)
        if self.log.is_dir():
            self.log.rmdir()
        self.log.unlink(missing_ok=True)
        if before:
            before()
        environment = {"COMSPEC": str(self.comspec), "DEKLUTR_DRIVE_X": str(self.drive)}
        redirect = f"> '{self.out}'" if to_file else ""
        terminal = JobControlTerminal(self.work, ["/a", "x:"], environment, self.work, size,
                                      redirect)
        self.addCleanup(terminal.close)
        if not before:
            terminal.wait_for("the first archive's command", self.started.exists)
        return terminal

    def lines(self, terminal, to_file):
        if to_file:
            return self.out.read_text().splitlines()
        return [row.rstrip() for row in terminal.screen()]

    def assert_walk_modes(self, terminal):
        """Key by key and silent, with the terminal's own interrupt keys."""
        modes = terminal.modes("-a").split()
        for flag in ("-icanon", "-echo", "isig"):
            self.assertIn(flag, modes)

    def assert_modes_back(self):
        self.assertEqual((self.work / "modes-after").read_text(),
                         (self.work / "modes-before").read_text(), "terminal modes changed")

    def test_a_lone_esc_stops_the_walk(self):
        # (name, window size, lines to a file, the keys typed, the exit code)
        cases = [
            ("Esc, 70x20", (70, 20), False, ["Escape"], 1),
            ("Esc, lines to a file", (80, 25), True, ["Escape"], 1),
            ("Esc, 70x20, lines to a file", (70, 20), True, ["Escape"], 1),
            # The keys that begin with Esc are not Esc; the other keys are not taken as one.
            ("an arrow key", (70, 20), False, ["Up"], 0),
            ("a function key", (70, 20), True, ["F5"], 0),
            ("a letter and Enter", (70, 20), False, ["x", "Enter"], 0),
        ]
        for name, size, to_file, keys, code in cases:
            with self.subTest(name):
                terminal = self.start(size, to_file)
                self.assert_walk_modes(terminal)
                terminal.send(*keys)
                time.sleep(0.3)  # the keys reach the terminal before the archive ends
                self.go.touch()
                self.assertEqual(terminal.wait_for_end(), code)
                self.assert_modes_back()
                lines = self.lines(terminal, to_file)
                log = self.log.read_bytes()
                if code == 1:
                    self.assertIn(ABORT_LINE, lines)
                    self.assertTrue(log.endswith(b"\r\n" + ABORT_LINE.encode() + b"\r\n\r\n"))
                else:
                    self.assertNotIn(ABORT_LINE, lines)
                    self.assertIn(b"1 files processed totaling 12,345", log)
                # Nothing typed is echoed among the lines.
                self.assertFalse(any("^[" in line for line in lines), lines)
                terminal.close()

    def test_a_stop_gives_the_terminal_back_until_the_walk_goes_on(self):
        for name, stop in (("Ctrl-Z", lambda t: t.send("C-z")),
                           ("SIGTSTP", lambda t: os.kill(t.program_pid(), signal.SIGTSTP))):
            with self.subTest(name):
                terminal = self.start()
                stop(terminal)
                stopped = self.work / "modes-stopped"
                terminal.wait_for("the stop", stopped.exists)
                self.assertEqual(stopped.read_text(), (self.work / "modes-before").read_text())
                (self.work / "resume").touch()
                # Back in the foreground, the walk takes its modes again: a lone Esc stops it.
                terminal.wait_for("the walk's modes again",
                                  lambda: terminal.modes() != stopped.read_text())
                self.assert_walk_modes(terminal)
                terminal.send("Escape")
                time.sleep(0.3)
                self.go.touch()
                self.assertEqual(terminal.wait_for_end(), 1)
                self.assert_modes_back()
                self.assertIn(ABORT_LINE, self.lines(terminal, False))
                terminal.close()

    def test_every_end_gives_the_terminal_back(self):
        def let_go(terminal):
            self.go.touch()

        def keys(*typed):
            def send(terminal):
                terminal.send(*typed)
                time.sleep(0.3)
                self.go.touch()
            return send

        def key_bytes(text):  # what tmux has no key name for, as its bytes
            def send(terminal):
                terminal.send("-H", *(f"{byte:02x}" for byte in text.encode()))
                time.sleep(0.3)
                self.go.touch()
            return send

        def signal_to(number):
            def send(terminal):
                os.kill(terminal.program_pid(), number)
                self.go.touch()
            return send

        def unmakeable_log():
            self.log.mkdir()

        cases = [  # (name, what the test does before and after the start, the exit code; None:
            # any but 0)
            ("normal end", None, let_go, 0),
            ("Esc", None, keys("Escape"), 1),
            ("Ctrl-C", None, keys("C-c"), 255),
            ("SIGTERM", None, signal_to(signal.SIGTERM), 255),
            ("SIGHUP", None, signal_to(signal.SIGHUP), 255),
            ("a log that cannot be made", unmakeable_log, let_go, 20),
            ("Ctrl-\\", None, key_bytes("\x1c"), 128 + signal.SIGQUIT),
            ("abort", None, signal_to(signal.SIGABRT), 128 + signal.SIGABRT),
            # A sanitizer build reports this one itself and exits with its own code.
            ("fault", None, signal_to(signal.SIGSEGV), None),
        ]
        for name, before, action, code in cases:
            with self.subTest(name):
                terminal = self.start(before=before)
                action(terminal)
                exit_code = terminal.wait_for_end()
                if code is None:
                    self.assertNotEqual(exit_code, 0)
                else:
                    self.assertEqual(exit_code, code)
                self.assert_modes_back()
                terminal.close()


if __name__ == "__main__":
    unittest.main()
