"""Walks with several archives under way at once (DEKLUTR_JOBS): the one-at-a-time walk's log,
lines, totals and exit code; two names of one file never edited together; Esc, a signal and a
kill while jobs are under way."""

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

from test_walk_host import make_archive, program_copy_and_drive
from zip_tools_support import leftovers

MEMBERS = ["README.TXT", "FILE_ID.DIZ"]
ABORT_LINE = " ***** User aborted process *****"
EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("DEKLUTR_") and k != "COMSPEC"}
    env.update(extra)
    return env


def write_script(path, text):
    path.write_text("#!/bin/sh\n" + text)
    path.chmod(0o755)
    return path


def wait_for(condition, what, timeout=30):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} never came")
        time.sleep(0.02)


def session_processes(session):
    """The processes of a session: the walk, its workers and the commands under way."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == session and fields[0] != "Z":
            found.append(int(entry.name))
    return found


def assert_valid_archives(test, drive):
    for path in sorted(drive.rglob("*.ZIP")):
        if path.name.startswith("BAD"):
            continue
        with test.subTest(archive=str(path.relative_to(drive))):
            with zipfile.ZipFile(path) as archive:
                test.assertIsNone(archive.testzip())


class JobsTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        self.bin, self.drive = program_copy_and_drive(self.root)
        self.program = self.bin / "deklutr"

    def tearDown(self):
        self.tmp.cleanup()

    def walk(self, drive, jobs, extra=None, stdin=subprocess.DEVNULL):
        env = clean_env(DEKLUTR_DRIVE_D=str(drive), DEKLUTR_JOBS=str(jobs), **(extra or {}))
        done = subprocess.run([str(self.program), "/a", "d:"], cwd=self.root, env=env,
                              stdin=stdin, capture_output=True, timeout=120)
        # The lines name each archive's host path too, which differs between the two copies.
        out = done.stdout.decode("utf-8").replace(str(drive), "<drive>")
        return done.returncode, out, (drive / "DEKLUTR.FLS").read_bytes()

    def log(self):
        return (self.drive / "DEKLUTR.FLS").read_bytes().decode("cp437")


class SameResultTest(JobsTestCase):
    def assert_same_walks(self, make_drive, lists=None):
        extra = {"DEKLUTR_LISTS": str(lists)} if lists else {}
        results = {}
        template = self.root / "template"
        make_drive(template)
        for jobs in (1, 7):
            drive = self.root / f"drive-{jobs}"
            shutil.copytree(template, drive, symlinks=True)
            results[jobs] = self.walk(drive, jobs, extra)
            results[jobs] += ({str(path.relative_to(drive)): path.read_bytes()
                               for path in drive.rglob("*") if path.is_file()
                               and path.name != "DEKLUTR.FLS"},)
        one, several = results[1], results[7]
        self.assertEqual(several[0], one[0])  # exit code
        self.assertEqual(several[2], one[2])  # the log, byte for byte
        self.assertEqual(several[1], one[1])  # the lines, the report and the closing line
        self.assertEqual(several[3].keys(), one[3].keys())
        self.assertTrue(all(several[3][name] == one[3][name] for name in one[3]))
        return one

    def test_the_sample_drive(self):
        code, out, log, _ = self.assert_same_walks(
            lambda drive: shutil.copytree(EXAMPLES / "drive", drive), lists=EXAMPLES)
        self.assertEqual(code, 0, out)
        self.assertIn(b"11 files processed", log)

    def test_a_collection_of_thousands_with_failures_and_left_out_items(self):
        def make_drive(drive):
            rng = random.Random(31)
            drive.mkdir()
            for name in ("DEKLUTR.LST", "DEKLUTR.CMT"):
                shutil.copy2(self.drive / name, drive / name)
            for folder in range(24):
                base = drive / f"F{folder:02}" / ("SUB" if folder % 3 == 0 else "")
                for number in range(60):
                    members = MEMBERS[:1 + rng.randrange(2)] + [f"M{number}.TXT"]
                    make_archive(base / f"A{number:03}.ZIP", members)
            # Failures between clean archives: damaged ones, a folder named like an archive; a
            # link named like one and a hidden folder left out.
            for folder in (2, 11, 23):
                (drive / f"F{folder:02}" / f"BAD{folder}.ZIP").write_bytes(b"not an archive")
            (drive / "F05" / "DIR.ZIP").mkdir()
            (drive / "F04" / "LINK.ZIP").symlink_to("A000.ZIP")
            make_archive(drive / "F07" / ".HID" / "H.ZIP", MEMBERS)

        code, out, log, _ = self.assert_same_walks(make_drive)
        self.assertEqual(code, 40, out)
        self.assertIn(b"1443 files processed", log)
        self.assertIn("4 archives not cleaned; their reasons are in D:\\DEKLUTR.FLS, 1 folder and 1 archive left out", out)


class HardLinkTest(JobsTestCase):
    def test_two_names_of_one_archive_are_never_under_way_together(self):
        make_archive(self.drive / "A.ZIP", MEMBERS)
        os.link(self.drive / "A.ZIP", self.drive / "B.ZIP")
        (self.drive / "SUB").mkdir()
        os.link(self.drive / "A.ZIP", self.drive / "SUB" / "C.ZIP")
        for name in ("D.ZIP", "E.ZIP"):
            make_archive(self.drive / name, MEMBERS)
        locks = self.root / "locks"
        locks.mkdir()
        events = self.root / "events"
        # Each command holds its archive's inode for a while and notes a second holder.
        comspec = write_script(self.root / "holding-command", f"""\
set -- "$1" $1
inode=$(stat -c %i "$4")
if mkdir '{locks}'/$inode 2>/dev/null; then
  echo "hold $inode" >> '{events}'
  sleep 0.1
  rmdir '{locks}'/$inode
else
  echo "overlap $inode" >> '{events}'
fi
exec '{self.bin / "dos-command"}' "$1"
""")
        code, out, log = self.walk(self.drive, 4, {"COMSPEC": str(comspec)})
        self.assertEqual(code, 0, out)
        self.assertEqual(log.decode("cp437").split("\r\n")[:5],
                         ["D:\\A.ZIP", "D:\\B.ZIP", "D:\\D.ZIP", "D:\\E.ZIP", "D:\\SUB\\C.ZIP"])
        lines = events.read_text().split()
        self.assertNotIn("overlap", lines)
        self.assertEqual(len(lines), 2 * 15)
        self.assertNotIn("FILE_ID.DIZ", zipfile.ZipFile(self.drive / "A.ZIP").namelist())


class StopTest(JobsTestCase):
    """Esc or an ending signal while three archives are under way: no archive starts after it,
    the three finish their commands, their lines go to the log in order, then the abort block."""

    def test_esc_and_signals_let_the_archives_under_way_finish(self):
        cases = [("Esc", None, 1), ("SIGTERM", signal.SIGTERM, 255),
                 ("SIGINT", signal.SIGINT, 255)]
        for name, number, expected in cases:
            with self.subTest(name):
                self.run_stopped(number, expected)

    def run_stopped(self, number, expected):
        drive = self.root / f"drive-{name_of(number)}"
        shutil.copytree(self.drive, drive)
        names = [f"{letter}.ZIP" for letter in "ABCDEFGH"]
        for name in names:
            make_archive(drive / name, MEMBERS)
        untouched = {name: (drive / name).read_bytes() for name in names}
        marks = self.root / f"marks-{name_of(number)}"
        marks.mkdir()
        go = marks / "go"
        commands = marks / "commands"
        comspec = write_script(self.root / f"waiting-{name_of(number)}", f"""\
set -- "$1" $1
touch '{marks}'/"started-$4"
while [ ! -e '{go}' ]; do sleep 0.02; done
'{self.bin / "dos-command"}' "$1"; code=$?
echo "$4" >> '{commands}'
exit $code
""")
        env = clean_env(DEKLUTR_DRIVE_D=str(drive), DEKLUTR_JOBS="3", COMSPEC=str(comspec))
        walk = subprocess.Popen([str(self.program), "/a", "d:"], cwd=self.root, env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                start_new_session=True)
        try:
            wait_for(lambda: len(list(marks.glob("started-*"))) == 3, "three archives under way")
            if number is None:
                walk.stdin.write(b"\x1b")
                walk.stdin.flush()
            else:
                os.killpg(walk.pid, number)
            time.sleep(0.3)
            go.touch()
            out, _ = walk.communicate(timeout=60)
        finally:
            if walk.poll() is None:
                walk.kill()
        lines = out.decode("utf-8").split("\n")
        self.assertEqual(walk.returncode, expected, lines)
        self.assertEqual(sorted(commands.read_text().split()), sorted(3 * names[:3]))
        log = (drive / "DEKLUTR.FLS").read_bytes().decode("cp437")
        self.assertEqual(log, "D:\\A.ZIP\r\nD:\\B.ZIP\r\nD:\\C.ZIP\r\n\r\n"
                              f"{ABORT_LINE}\r\n\r\n")
        self.assertIn(ABORT_LINE, lines)
        # The archives' own lines, in walk order; each one's record lines (a tab first) follow it.
        archive_lines = [line for line in lines if line and not line.startswith("\t")]
        self.assertEqual([line.split("\t")[0] for line in archive_lines[:3]],
                         ["D:\\A.ZIP", "D:\\B.ZIP", "D:\\C.ZIP"])
        for name in names[:3]:
            self.assertNotIn("FILE_ID.DIZ", zipfile.ZipFile(drive / name).namelist())
        for name in names[3:]:
            self.assertEqual((drive / name).read_bytes(), untouched[name])


def name_of(number):
    return "esc" if number is None else signal.Signals(number).name


class KilledWalkTest(JobsTestCase):
    def test_a_walk_killed_at_any_moment_leaves_valid_archives_and_no_temporary_after_the_next(self):
        folders = [self.drive / f"F{number}" for number in range(4)]
        for folder in folders:
            for number in range(12):
                make_archive(folder / f"A{number:02}.ZIP", MEMBERS)
        env = clean_env(DEKLUTR_DRIVE_D=str(self.drive), DEKLUTR_JOBS="4")
        rng = random.Random(31)
        for round_number in range(6):
            with self.subTest(round=round_number):
                walk = subprocess.Popen([str(self.program), "/a", "d:"], cwd=self.root, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        start_new_session=True)
                time.sleep(rng.uniform(0.02, 0.3))
                # Every process of the walk at once: the walk, its workers, the tools under way.
                while processes := session_processes(walk.pid):
                    for pid in processes:
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                    time.sleep(0.01)
                walk.wait()
                assert_valid_archives(self, self.drive)
        code, out, log = self.walk(self.drive, 4)
        self.assertEqual(code, 0, out)
        for folder in folders:
            self.assertEqual(leftovers(folder), [], folder)
        assert_valid_archives(self, self.drive)


def process_runs(pid):
    """Whether the process is there and no zombie."""
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat.rsplit(")", 1)[1].split()[0] != "Z"


def parent_of(pid):
    return int(pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[1])


class KilledWorkerTest(JobsTestCase):
    def test_a_worker_killed_takes_its_command_with_it_and_its_archive_is_told_as_it_is(self):
        names = ["A.ZIP", "B.ZIP", "C.ZIP"]
        for name in names:
            make_archive(self.drive / name, MEMBERS)
        untouched = (self.drive / "A.ZIP").read_bytes()
        marks = self.root / "marks"
        marks.mkdir()
        go = marks / "go"
        # Each archive's first command notes its process and waits; then it cleans as the
        # shipped interpreter does.
        comspec = write_script(self.root / "waiting", f"""\
set -- "$1" $1
[ -e '{marks}'/"pid-$4" ] || echo $$ > '{marks}'/"pid-$4"
while [ ! -e '{go}' ]; do sleep 0.02; done
exec '{self.bin / "dos-command"}' "$1"
""")
        env = clean_env(DEKLUTR_DRIVE_D=str(self.drive), DEKLUTR_JOBS="3", COMSPEC=str(comspec))
        walk = subprocess.Popen([str(self.program), "/a", "d:"], cwd=self.root, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                start_new_session=True)
        try:
            pid_files = [marks / f"pid-{name}" for name in names]
            wait_for(lambda: all(path.exists() and path.read_text().strip()
                                 for path in pid_files), "three archives under way")
            command = int(pid_files[0].read_text())
            worker = parent_of(command)
            self.assertNotEqual(worker, walk.pid)
            os.kill(worker, signal.SIGKILL)
            # A.ZIP is the oldest archive: its line comes as soon as its worker has ended.
            first = walk.stdout.readline().decode("utf-8")
            self.assertTrue(first.startswith("D:\\A.ZIP\t"), first)
            self.assertFalse(process_runs(command), "the killed worker's command runs on")
            go.touch()
            rest, _ = walk.communicate(timeout=60)
        finally:
            if walk.poll() is None:
                walk.kill()
            go.touch()
        fields = first.rstrip("\n").split("\t")
        self.assertEqual(int(fields[2]), len(untouched))
        self.assertEqual(int(fields[3]), (self.drive / "A.ZIP").stat().st_size)
        self.assertEqual((self.drive / "A.ZIP").read_bytes(), untouched)
        self.assertIn("result unknown", fields[4])
        self.assertIn("D:\\A.ZIP - not cleaned:", self.log())
        for name in names[1:]:
            self.assertNotIn("FILE_ID.DIZ", zipfile.ZipFile(self.drive / name).namelist())
        assert_valid_archives(self, self.drive)
        self.assertEqual(leftovers(self.drive), [])


class JobCountTest(JobsTestCase):
    def test_a_job_count_that_is_no_number_from_1_to_256_is_refused_at_start(self):
        make_archive(self.drive / "A.ZIP", MEMBERS)
        before = (self.drive / "A.ZIP").read_bytes()
        for text in ("0", "257", "-1", "", "two", "1.5", " 2", "0x10", "1000"):
            with self.subTest(jobs=text):
                env = clean_env(DEKLUTR_DRIVE_D=str(self.drive), DEKLUTR_JOBS=text)
                done = subprocess.run([str(self.program), "/a", "d:"], cwd=self.root, env=env,
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 64, done.stdout)
                self.assertIn(b"DEKLUTR_JOBS must be a whole number from 1 to 256",
                              done.stderr)
                self.assertFalse((self.drive / "DEKLUTR.FLS").exists())
                self.assertEqual((self.drive / "A.ZIP").read_bytes(), before)
        for text in ("1", "256"):
            with self.subTest(jobs=text):
                (self.drive / "DEKLUTR.FLS").unlink(missing_ok=True)
                code, out, log = self.walk(self.drive, text)
                self.assertEqual(code, 0, out)
                self.assertTrue(log.startswith(b"D:\\A.ZIP\r\n"), log)


if __name__ == "__main__":
    unittest.main()
