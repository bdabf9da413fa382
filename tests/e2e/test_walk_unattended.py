"""Walks as scripts, daemons and job runners start them: an odd parent, a second walk of the same
drive, a signal, a run as root. Whatever happens, the exit code, the log and the archives say
what was done."""

import fcntl
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import zipfile

from test_walk_host import make_archive, program_copy_and_drive
from zip_tools_support import AS_NOBODY, NOBODY, can_run_as_nobody

MEMBERS = ["README.TXT", "FILE_ID.DIZ"]


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if (not k.startswith("DEKLUTR_") or k == "DEKLUTR_JOBS") and k != "COMSPEC"}
    env.update(extra)
    return env


def run(program, args, cwd, env, preexec_fn=None):
    done = subprocess.run([str(program), *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120, preexec_fn=preexec_fn)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def ignore_sigchld():
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)


def write_script(path, text):
    path.write_text("#!/bin/sh\n" + text)
    path.chmod(0o755)
    return path


class WalkTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        self.bin, self.drive = program_copy_and_drive(self.root)
        self.program = self.bin / "deklutr"
        self.env = clean_env(DEKLUTR_DRIVE_D=str(self.drive))

    def tearDown(self):
        self.tmp.cleanup()

    def log(self):
        return (self.drive / "DEKLUTR.FLS").read_bytes().decode("cp437")


class OddParentTest(WalkTestCase):
    def test_a_parent_that_ignores_sigchld_hides_no_failure(self):
        (self.drive / "BAD.ZIP").write_bytes(b"not a zip archive at all")
        make_archive(self.drive / "GOOD.ZIP", MEMBERS)
        # The bundled tools run in a copy of the program; an interpreter of its own is started.
        refusing = write_script(self.root / "refusing", "exit 3\n")
        cases = [
            # The bundled tools give their own reason; another's exit code is read as theirs.
            ("bundled tools", {}, "D:\\BAD.ZIP - not cleaned: not a ZIP archive\r\n"
                                  "D:\\GOOD.ZIP\r\n"),
            ("interpreter started", {"COMSPEC": str(refusing)},
             "D:\\BAD.ZIP - not cleaned: damaged or not a ZIP archive\r\n"
             "D:\\GOOD.ZIP - not cleaned: damaged or not a ZIP archive\r\n"),
        ]
        for name, extra, lines in cases:
            with self.subTest(name):
                (self.drive / "DEKLUTR.FLS").unlink(missing_ok=True)
                code, out, _ = run(self.program, ["/a", "d:"], self.root, dict(self.env, **extra),
                                   preexec_fn=ignore_sigchld)
                self.assertIn(code, (0, 40), out)
                self.assertTrue(self.log().startswith(lines), self.log())

    def test_comspec_naming_the_program_itself_is_refused_at_start(self):
        (self.drive / "A.ZIP").write_bytes(b"z" * 10)
        copy = self.root / "other-name"
        shutil.copy2(self.program, copy)
        for name, comspec in (("the program", self.program), ("a copy of it", copy)):
            for args in (["/s", "A.ZIP"], ["/a", "d:"]):
                with self.subTest(name, args=args):
                    code, out, err = run(self.program, args, self.drive,
                                         dict(self.env, COMSPEC=str(comspec)))
                    self.assertEqual(code, 30, out)
                    self.assertIn(f"Command interpreter {comspec} cannot be started.", out)
                    self.assertIn(f"COMSPEC names this program itself ({comspec})", err)
                    self.assertEqual((self.drive / "A.ZIP").read_bytes(), b"z" * 10)


def wait_for(path, timeout=20):
    deadline = time.monotonic() + timeout
    while not path.exists():
        if time.monotonic() > deadline:
            raise AssertionError(f"{path} never came")
        time.sleep(0.02)


def drive_lock_file(drive):
    """Where the walks of this user keep the lock of the drive rooted at `drive`."""
    if os.geteuid() == 0:
        folder = pathlib.Path("/run/deklutr")
    elif os.environ.get("XDG_RUNTIME_DIR", "").startswith("/"):
        folder = pathlib.Path(os.environ["XDG_RUNTIME_DIR"]) / "deklutr"
    else:
        folder = pathlib.Path(os.environ["HOME"]) / ".cache" / "deklutr"
    info = os.stat(drive)
    return folder / f"drive-{info.st_dev:x}-{info.st_ino:x}"


class OneWalkADriveTest(WalkTestCase):
    def setUp(self):
        super().setUp()
        self.env.pop("DEKLUTR_JOBS", None)  # the jobs a user gets by default

    def assert_refused(self, code, out, err, letter="D"):
        self.assertEqual(code, 41, out)
        self.assertIn("Drive is being walked by another run. Exiting", out)
        self.assertIn(f"drive {letter}: ({self.drive}) is being walked by another run", err)

    def hold_drive_lock(self):
        """The drive's lock held by this process, as a walk of this user holds it."""
        make_archive(self.drive / "SEED.ZIP", MEMBERS)
        # A first walk makes the lock's folder and file.
        self.assertEqual(run(self.program, ["/a", "d:"], self.root, self.env)[0], 0)
        held = os.open(drive_lock_file(self.drive), os.O_RDWR)
        fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.addCleanup(os.close, held)
        (self.drive / "DEKLUTR.FLS").unlink()
        return held

    def test_a_held_drive_is_left_as_it_was_under_each_of_its_letters(self):
        held = self.hold_drive_lock()
        make_archive(self.drive / "A.ZIP", MEMBERS)
        before = (self.drive / "A.ZIP").read_bytes()
        env = dict(self.env, DEKLUTR_DRIVE_E=str(self.drive))
        for letter in ("D", "E"):
            with self.subTest(letter=letter):
                code, out, err = run(self.program, ["/a", letter.lower() + ":"], self.root, env)
                self.assert_refused(code, out, err, letter)
                # The holder is named, so the user can find it.
                self.assertIn(f"by another run (process {os.getpid()});", err)
                self.assertFalse((self.drive / "DEKLUTR.FLS").exists())
                self.assertEqual((self.drive / "A.ZIP").read_bytes(), before)
        # Released: the walk goes on.
        fcntl.lockf(held, fcntl.LOCK_UN)
        code, out, _ = run(self.program, ["/a", "d:"], self.root, self.env)
        self.assertEqual(code, 0, out)
        self.assertTrue(self.log().startswith("D:\\A.ZIP\r\n"), self.log())

    def test_a_lock_on_the_drive_root_held_by_anyone_blocks_nothing(self):
        # What walks once held; any user who can read the root could take it.
        make_archive(self.drive / "A.ZIP", MEMBERS)
        held = os.open(self.drive, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, held)
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        code, out, err = run(self.program, ["/a", "d:"], self.root, self.env)
        self.assertEqual((code, err), (0, ""), out)
        self.assertTrue(self.log().startswith("D:\\A.ZIP\r\n"), self.log())

    @unittest.skipUnless(can_run_as_nobody(), "needs root and setpriv to run as another user")
    def test_another_users_walk_of_the_drive_is_not_kept_out(self):
        self.root.chmod(0o755)
        home = self.root / "home"
        home.mkdir()
        # The drive's root and its lists are root's, so that they decide for both walks; the
        # folder with the archive, and the log, are the user's.
        shared = self.drive / "SHARED"
        make_archive(shared / "A.ZIP", MEMBERS)
        (self.drive / "DEKLUTR.FLS").write_bytes(b"")
        for path in [home, shared, shared / "A.ZIP", self.drive / "DEKLUTR.FLS"]:
            os.chown(path, NOBODY, NOBODY)
        # Root's walk under way, held in its command.
        started = self.root / "started"
        go = self.root / "go"
        slow = write_script(self.root / "slow-command",
                            f"touch '{started}'\n"
                            f"while [ ! -e '{go}' ]; do sleep 0.02; done\n")
        first = subprocess.Popen([str(self.program), "/a", "d:"], cwd=self.root,
                                 env=dict(self.env, COMSPEC=str(slow)),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        try:
            wait_for(started)
            env = {k: v for k, v in self.env.items() if k != "XDG_RUNTIME_DIR"}
            env["HOME"] = str(home)
            done = subprocess.run(AS_NOBODY + [str(self.program), "/a", "d:"], cwd=self.root,
                                  env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=120)
        finally:
            go.touch()
            first.communicate(timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, b""), done.stdout)
        with zipfile.ZipFile(shared / "A.ZIP") as archive:
            self.assertEqual(archive.namelist(), ["README.TXT"])
        # Its own lock, in its own folder.
        folder = home / ".cache" / "deklutr"
        self.assertEqual(folder.stat().st_mode & 0o777, 0o700)
        self.assertEqual([entry.stat().st_uid for entry in folder.iterdir()], [NOBODY])

    @unittest.skipUnless(can_run_as_nobody(), "needs root and setpriv to run as another user")
    def test_a_lock_folder_others_may_write_is_not_used(self):
        self.root.chmod(0o755)
        runtime = self.root / "runtime"
        (runtime / "deklutr").mkdir(parents=True)
        (runtime / "deklutr").chmod(0o777)  # anyone could swap the lock file in it
        make_archive(self.drive / "A.ZIP", MEMBERS)
        for path in [runtime, runtime / "deklutr", self.drive, *self.drive.rglob("*")]:
            os.chown(path, NOBODY, NOBODY)
        env = dict(self.env, XDG_RUNTIME_DIR=str(runtime))
        done = subprocess.run(AS_NOBODY + [str(self.program), "/a", "d:"], cwd=self.root,
                              env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn(f"deklutr: warning: {runtime / 'deklutr'} is not this user's own folder",
                      done.stderr.decode())
        self.assertEqual(list((runtime / "deklutr").iterdir()), [])

    def test_a_second_walk_while_the_first_runs_writes_nothing(self):
        for name in ("A.ZIP", "B.ZIP"):
            (self.drive / name).write_bytes(b"z" * 10)
        started = self.root / "started"
        go = self.root / "go"
        slow = write_script(self.root / "slow-command",
                            f"touch '{started}'\n"
                            f"while [ ! -e '{go}' ]; do sleep 0.02; done\n")
        env = dict(self.env, COMSPEC=str(slow))
        first = subprocess.Popen([str(self.program), "/a", "d:"], cwd=self.root, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        try:
            wait_for(started)
            log = self.log()
            code, out, err = run(self.program, ["/a", "d:"], self.root, env)
            self.assert_refused(code, out, err)
            self.assertEqual(self.log(), log)
        finally:
            go.touch()
            first.communicate(timeout=60)
        self.assertEqual(first.returncode, 0)
        self.assertTrue(self.log().startswith("D:\\A.ZIP\r\nD:\\B.ZIP\r\n\r\n2 files processed"),
                        self.log())


ABORT_LINE = " ***** User aborted process *****"
OLD_TIME = 1_000_000_000  # 2001: a date the cleaned archive keeps


class EndingSignalTest(WalkTestCase):
    """A signal sent to the program's process group, as a terminal sends Ctrl-C or its hang-up:
    the command under way is not hit, each archive under way gets all three commands, and the
    walk ends after them with the abort block, as after Esc. With one job B.ZIP waits behind
    A.ZIP and is never started; with the jobs users get it runs beside A.ZIP and is cleaned."""

    JOBS = (("one job", {"DEKLUTR_JOBS": "1"}), ("default jobs", {}))

    def start_walk(self, jobs, preexec_fn=None):
        for leftover in ("DEKLUTR.FLS", "A.ZIP", "B.ZIP"):
            (self.drive / leftover).unlink(missing_ok=True)
        for name in ("A.ZIP", "B.ZIP"):
            make_archive(self.drive / name, MEMBERS)
            os.utime(self.drive / name, (OLD_TIME, OLD_TIME))
        self.untouched = (self.drive / "B.ZIP").read_bytes()
        self.commands = self.root / "commands"
        started = self.root / "started"
        self.go = self.root / "go"
        for leftover in (self.commands, started, self.go):
            leftover.unlink(missing_ok=True)
        # A.ZIP's first command waits for the test's word; each command is logged as it starts
        # and as it ends, and runs the bundled interpreter.
        comspec = write_script(self.root / "logging-command", f"""\
echo "start $1" >> '{self.commands}'
case "$1" in *"PkZip A.ZIP -d"*)
  touch '{started}'
  while [ ! -e '{self.go}' ]; do sleep 0.02; done;;
esac
'{self.bin / "dos-command"}' "$1"; code=$?
echo "end $1" >> '{self.commands}'
exit $code
""")
        env = {k: v for k, v in self.env.items() if k != "DEKLUTR_JOBS"}
        walk = subprocess.Popen([str(self.program), "/a", "d:"], cwd=self.root,
                                env=dict(env, COMSPEC=str(comspec), **jobs),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                start_new_session=True, preexec_fn=preexec_fn)
        wait_for(started)
        if not jobs:
            # B.ZIP is under way beside A.ZIP: the signal must let it end, not cut it.
            deadline = time.monotonic() + 20
            while "end /C Nobadge B.ZIP" not in self.commands.read_text():
                self.assertLess(time.monotonic(), deadline, "B.ZIP never ran beside A.ZIP")
                time.sleep(0.02)
        return walk

    def finish(self, walk, number):
        os.killpg(walk.pid, number)
        time.sleep(0.2)
        self.go.touch()
        out, _ = walk.communicate(timeout=60)
        return walk.returncode, out.decode("utf-8").split("\n")

    def command_log(self):
        lines = self.commands.read_text().splitlines()
        # No command cut short: each one that started ended, after it started.
        open_commands = []
        for line in lines:
            what, command = line.split(" ", 1)
            if what == "start":
                open_commands.append(command)
            else:
                self.assertIn(command, open_commands, lines)
                open_commands.remove(command)
        self.assertEqual(open_commands, [], lines)
        return lines

    def test_each_ending_signal_ends_the_walk_after_the_archives_under_way(self):
        for jobs_name, jobs in self.JOBS:
            for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                with self.subTest(jobs=jobs_name, signal=number.name):
                    walk = self.start_walk(jobs)
                    code, lines = self.finish(walk, number)
                    self.assertEqual(code, 255, lines)
                    ran = ["A.ZIP"] if jobs else ["A.ZIP", "B.ZIP"]
                    self.assertEqual(len(self.command_log()), 6 * len(ran))  # three each, whole
                    told = "".join(f"D:\\{name}\r\n" for name in ran)
                    self.assertEqual(self.log(), f"{told}\r\n{ABORT_LINE}\r\n\r\n")
                    self.assertEqual(lines[-2:], [ABORT_LINE, ""])
                    for name in ran:
                        cleaned = self.drive / name
                        self.assertNotIn("FILE_ID.DIZ", cleaned.read_bytes().decode("latin-1"))
                        self.assertEqual(cleaned.stat().st_mtime, OLD_TIME)
                    if jobs:
                        self.assertEqual((self.drive / "B.ZIP").read_bytes(), self.untouched)

    def test_a_walk_under_nohup_runs_to_its_end_through_a_hang_up(self):
        for jobs_name, jobs in self.JOBS:
            with self.subTest(jobs=jobs_name):
                walk = self.start_walk(jobs, preexec_fn=lambda: signal.signal(signal.SIGHUP,
                                                                              signal.SIG_IGN))
                code, lines = self.finish(walk, signal.SIGHUP)
                self.assertEqual(code, 0, lines)
                self.assertEqual(len(self.command_log()), 12)
                self.assertTrue(self.log().startswith(
                    "D:\\A.ZIP\r\nD:\\B.ZIP\r\n\r\n2 files processed"), self.log())
                self.assertNotIn(ABORT_LINE, lines)


class ReadOnlyTest(WalkTestCase):
    """A file with no write bit is read-only to every user, root included."""

    def test_an_archive_without_a_write_bit_is_left_as_it_was(self):
        make_archive(self.drive / "RO.ZIP", MEMBERS)
        make_archive(self.drive / "RW.ZIP", MEMBERS)
        (self.drive / "RO.ZIP").chmod(0o444)
        before = (self.drive / "RO.ZIP").read_bytes()
        code, out, _ = run(self.program, ["/a", "d:"], self.root, self.env)
        self.assertIn(code, (0, 40), out)
        self.assertTrue(self.log().startswith(
            "D:\\RO.ZIP - not processed: read-only\r\nD:\\RW.ZIP\r\n"), self.log())
        cases = [
            ("/s", [self.program, "/s", "RO.ZIP"], 103, "deklutr: RO.ZIP - not processed: read-only"),
            ("pkzip -d", [self.bin / "pkzip", "RO.ZIP", "-d", "FILE_ID.DIZ"], 5,
             "RO.ZIP may not be changed: Permission denied"),
            ("pkzip -z", [self.bin / "pkzip", "RO.ZIP", "-z"], 5,
             "RO.ZIP may not be changed: Permission denied"),
        ]
        for name, command, expected, message in cases:
            with self.subTest(name):
                done = subprocess.run([str(word) for word in command], cwd=self.drive,
                                      env=self.env, input=b"A new comment\r\n",
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, expected, done.stdout)
                self.assertIn(message, (done.stdout + done.stderr).decode())
                self.assertEqual((self.drive / "RO.ZIP").read_bytes(), before)


if __name__ == "__main__":
    unittest.main()
