"""A terminal's Ctrl-C or hang-up reaches the whole foreground process group of a walk at any
moment, whatever is under way: a worker being made, a command being started, a command halfway.
The signal is the walk's alone: no command is stopped by it, every archive is whole (all three
commands done) or untouched, and the walk ends as after Esc, with the abort block and 255."""

import os
import pathlib
import random
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import zipfile

from test_walk_host import COMMENT, program_copy_and_drive

ABORT_LINE = " ***** User aborted process *****"
FOLDERS = 4
ARCHIVES_A_FOLDER = 12


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("DEKLUTR_") and k != "COMSPEC"}
    env.update(extra)
    return env


def make_archive(path):
    """An archive all three commands change: two members the list names, a member comment, the
    archive's comment."""
    path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        kept = zipfile.ZipInfo("README.TXT")
        kept.comment = b"uploaded to THE BBS"
        archive.writestr(kept, b"read me\r\n" * 200)
        for name in ("FILE_ID.DIZ", "ADVERT.TXT"):
            archive.writestr(name, (name * 300).encode())
        archive.comment = b"Visit our BBS!"


def ending_signals_ignored(*ignored):
    """What a walk is started with: the ending signals at their defaults but `ignored`, whatever
    the tests were started with (a shell's background job ignores SIGINT and SIGQUIT)."""
    def set_signals():
        for number in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM, signal.SIGQUIT):
            signal.signal(number, signal.SIG_IGN if number in ignored else signal.SIG_DFL)
    return set_signals


def wait_for(condition, what, timeout=30):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} never came")
        time.sleep(0.002)


class GroupSignalTest(unittest.TestCase):
    TRIALS = 20  # each signal, each way of running the commands

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        self.bin, self.template = program_copy_and_drive(self.root)
        self.program = self.bin / "deklutr"
        self.archives = [pathlib.Path(f"F{folder}") / f"A{number:02}.ZIP"
                         for folder in range(FOLDERS) for number in range(ARCHIVES_A_FOLDER)]
        for name in self.archives:
            make_archive(self.template / name)
        self.untouched = (self.template / self.archives[0]).read_bytes()
        # An interpreter that is not the bundled one: each command a program loaded from its file.
        self.foreign = self.root / "foreign-command"
        self.foreign.write_text(f"#!/bin/sh\nexec '{self.bin / 'dos-command'}' \"$@\"\n")
        self.foreign.chmod(0o755)

    def tearDown(self):
        self.tmp.cleanup()

    def start(self, drive, extra):
        return subprocess.Popen([str(self.program), "/a", "d:"], cwd=self.root,
                                env=clean_env(DEKLUTR_DRIVE_D=str(drive), **extra),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True,
                                preexec_fn=ending_signals_ignored())

    def cleaned_whole(self, extra):
        """The bytes of an archive all three commands cleaned, and how long the whole walk takes."""
        drive = self.root / "reference"
        shutil.copytree(self.template, drive)
        began = time.monotonic()
        walk = self.start(drive, extra)
        out, err = walk.communicate(timeout=120)
        took = time.monotonic() - began
        self.assertEqual(walk.returncode, 0, (out, err))
        cleaned = (drive / self.archives[0]).read_bytes()
        with zipfile.ZipFile(drive / self.archives[0]) as archive:
            self.assertIsNone(archive.testzip())
            self.assertEqual(archive.namelist(), ["README.TXT"])
            self.assertEqual(archive.getinfo("README.TXT").comment, b"")
            self.assertEqual(archive.comment, COMMENT)
        for name in self.archives:
            self.assertEqual((drive / name).read_bytes(), cleaned, name)
        shutil.rmtree(drive)
        return cleaned, took

    def signalled_walk(self, number, moment, extra):
        """One walk sent `number` `moment` seconds after it began its log; what it left."""
        drive = self.root / "walked"
        shutil.rmtree(drive, ignore_errors=True)
        shutil.copytree(self.template, drive)
        walk = self.start(drive, extra)
        try:
            wait_for(lambda: (drive / "DEKLUTR.FLS").exists() or walk.poll() is not None,
                     "the walk's log")
            time.sleep(moment)
            # Sent again and again until the walk ends, as a user who keeps pressing Ctrl-C:
            # off a terminal each one is only noted, and it finds the commands the walk still
            # starts for the archives under way.
            deadline = time.monotonic() + 60
            while walk.poll() is None and time.monotonic() < deadline:
                os.killpg(walk.pid, number)
                time.sleep(0.0002)
            out, err = walk.communicate(timeout=120)
        finally:
            if walk.poll() is None:
                walk.kill()
                walk.wait()
        log = (drive / "DEKLUTR.FLS").read_bytes().decode("cp437")
        return walk.returncode, out.decode("utf-8"), err.decode("utf-8"), log, drive

    def check_ways(self, ways):
        rng = random.Random(35)
        for label, extra in ways:
            cleaned, took = self.cleaned_whole(extra)
            for number in (signal.SIGINT, signal.SIGHUP):
                stopped_walks = 0
                for trial in range(self.TRIALS):
                    with self.subTest(way=label, signal=number.name, trial=trial):
                        # Within the first half of what a whole walk takes, so that most
                        # come while it cleans.
                        moment = rng.uniform(0, took / 2)
                        ended = self.signalled_walk(number, moment, extra)
                        stopped_walks += self.check_walk(number, *ended, cleaned)
                with self.subTest(way=label, signal=number.name):
                    # The signals came while the walks were cleaning, not only after they ended.
                    self.assertGreater(stopped_walks, self.TRIALS // 4)

    def check_walk(self, number, code, out, err, log, drive, cleaned):
        """Checks what one walk left; whether the signal stopped it."""
        # No command was stopped (its archive would be named not cleaned, and the walk end
        # with its own code).
        self.assertNotIn("not cleaned", log)
        # Ended by a signal only once its own end was written: one of the burst may come after
        # the walk gave the signals their defaults back, on its way out.
        self.assertIn(code, (0, 255, -number), (out, err, log))
        logged = {line for line in log.split("\r\n") if line.startswith("D:\\")}
        for name in self.archives:
            data = (drive / name).read_bytes()
            dos_path = "D:\\" + str(name).replace("/", "\\")
            with self.subTest(archive=dos_path):
                # Read by an independent reader, then byte for byte: whole or untouched.
                with zipfile.ZipFile(drive / name) as archive:
                    self.assertIsNone(archive.testzip())
                if dos_path in logged:
                    self.assertEqual(data, cleaned)
                else:
                    self.assertEqual(data, self.untouched)
        if code == 0:
            # The signal came once the walk had no more archives to clean.
            self.assertEqual(len(logged), len(self.archives), log)
            self.assertNotIn(ABORT_LINE, log)
            return False
        self.assertTrue(log.endswith(f"\r\n{ABORT_LINE}\r\n\r\n"), log)
        self.assertIn(ABORT_LINE, out.split("\n"))
        return True

    def test_no_command_of_a_walk_is_stopped_by_a_signal_to_its_group(self):
        self.check_ways([
            # The processors this process may use; each command a copy of the program.
            ("bundled tools, jobs by default", {}),
            ("an interpreter loaded from its file, jobs by default",
             {"COMSPEC": str(self.foreign)}),
            ("bundled tools, one archive at a time", {"DEKLUTR_JOBS": "1"}),
        ])



# The ending signals' bits in /proc's SigIgn mask.
ENDING_BITS = {signal.SIGINT: 1 << 1, signal.SIGHUP: 1 << 0, signal.SIGTERM: 1 << 14,
               signal.SIGQUIT: 1 << 2}


class ChildSignalStateTest(unittest.TestCase):
    """Each command starts leading a process group of its own, with the ending signals as the
    walk was started with them: one ignored then (nohup) stays ignored, none else is, whether
    the walk started it or a worker of the walk did."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        self.bin, self.drive = program_copy_and_drive(self.root)
        for number in range(6):
            make_archive(self.drive / f"A{number}.ZIP")
        self.states = self.root / "states"
        # One line a command: its process id and group, and the signals it was started with
        # ignored, read by a program it becomes, not by the shell, which sets its own.
        self.interpreter = self.root / "state-command"
        self.interpreter.write_text(
            "#!/bin/sh\n"
            "exec sed -n \"s/^SigIgn:/$$ $(cut -d' ' -f5 /proc/$$/stat)/p\" /proc/self/status"
            f" >> '{self.states}'\n")
        self.interpreter.chmod(0o755)

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_command_gets_the_ending_signals_as_the_walk_was_started_with_them(self):
        cases = [
            ("nothing ignored, jobs by default", {}, ()),
            ("nothing ignored, one archive at a time", {"DEKLUTR_JOBS": "1"}, ()),
            ("under nohup, jobs by default", {}, (signal.SIGHUP,)),
            ("under nohup, one archive at a time", {"DEKLUTR_JOBS": "1"}, (signal.SIGHUP,)),
            ("SIGINT and SIGQUIT ignored", {}, (signal.SIGINT, signal.SIGQUIT)),
        ]
        for label, extra, ignored in cases:
            with self.subTest(label):
                self.states.unlink(missing_ok=True)
                done = subprocess.run(
                    [str(self.bin / "deklutr"), "/a", "d:"], cwd=self.root,
                    env=clean_env(DEKLUTR_DRIVE_D=str(self.drive),
                                  COMSPEC=str(self.interpreter), **extra),
                    stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                    preexec_fn=ending_signals_ignored(*ignored))
                self.assertIn(done.returncode, (0, 40), done.stdout)
                lines = self.states.read_text().splitlines()
                self.assertEqual(len(lines), 3 * 6)
                expected = sum(ENDING_BITS[number] for number in ignored)
                for line in lines:
                    pid, group, mask = line.split()
                    self.assertEqual(pid, group, "not the leader of a group of its own")
                    got = int(mask, 16) & sum(ENDING_BITS.values())
                    self.assertEqual(got, expected, hex(got))


if __name__ == "__main__":
    unittest.main()
