"""Nothing outside a walked drive changes whatever is swapped inside it while the walk runs.
Inside a drive mounted by name every file and folder is opened from the drive root's descriptor
without following a link, by the program and by the tools it runs: the log, the archives, the
list and comment files, the folders walked and the folder each tool starts in. Shown three ways: a run held at the points
where a check and an open used to be two steps (the test-build pause points), a system-call
trace of a whole walk, and many walks while names are swapped with links all the time."""

import ctypes
import hashlib
import os
import pathlib
import re
import select
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from syscall_trace import join_unfinished, split_arguments, strace_usable
from test_walk_host import make_archive, program_copy_and_drive

LIBC = ctypes.CDLL(None, use_errno=True)
RENAME_EXCHANGE = 2
AT_FDCWD = -100
DIRTY = ["README.TXT", "FILE_ID.DIZ", "ADVERT.TXT"]


def exchange(a, b):
    """Swaps two names in one step, as an attacker racing the walk would; False when one of
    them is missing."""
    done = LIBC.renameat2(AT_FDCWD, os.fsencode(a), AT_FDCWD, os.fsencode(b), RENAME_EXCHANGE)
    if done != 0 and ctypes.get_errno() != 2:
        raise OSError(ctypes.get_errno(), f"renameat2 {a} {b}")
    return done == 0


def snapshot(folder):
    """Every entry under a folder with its bytes' digest and times: what must not change."""
    found = {}
    for path in sorted(pathlib.Path(folder).rglob("*")):
        info = path.lstat()
        digest = hashlib.sha256(path.read_bytes()).hexdigest() if path.is_file() else "folder"
        found[str(path)] = (digest, info.st_mtime_ns, info.st_size)
    return found


class Drive(unittest.TestCase):
    """A configured copy of the program, drive D: with dirty archives at its root, in GAMES and
    in UTILS, and an outside folder with dirty archives of the same names that a link may lead to."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        self.bin, self.drive = program_copy_and_drive(self.root)
        self.outside = self.root / "outside"
        for folder in (self.drive, self.outside):
            make_archive(folder / "ROOT.ZIP", DIRTY)
            make_archive(folder / "GAMES" / "TETRIS.ZIP", DIRTY)
            make_archive(folder / "GAMES" / "PONG.ZIP", DIRTY)
            make_archive(folder / "UTILS" / "EDIT.ZIP", DIRTY)
        (self.outside / "LOG.TXT").write_bytes(b"kept\r\n")
        self.env = {k: v for k, v in os.environ.items()
                    if (not k.startswith("DEKLUTR_") or k == "DEKLUTR_JOBS") and not k.startswith("DKL_TEST_")}
        self.env.pop("COMSPEC", None)
        self.env["DEKLUTR_DRIVE_D"] = str(self.drive)
        done = subprocess.run([str(self.bin / "deklutr"), "/i"], cwd=self.root, env=self.env,
                              input=b"Yd:\\\rY", capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.before = snapshot(self.outside)

    def tearDown(self):
        self.tmp.cleanup()

    def assertOutsideUnchanged(self, what=""):
        now = snapshot(self.outside)
        changed = sorted(path for path in set(now) | set(self.before)
                         if now.get(path) != self.before.get(path))
        self.assertEqual(changed, [], what)

    def spare_link(self, name, target):
        """A link outside the drive, on its filesystem, ready to be swapped with a name in it."""
        link = self.root / name
        link.symlink_to(target)
        return link

    def log_lines(self):
        log = self.drive / "DEKLUTR.FLS"
        if log.is_symlink() or not log.exists():
            return []
        return log.read_bytes().decode("ascii", "replace").split("\r\n")


class PausedRun:
    """The program run with one pause point armed: each time a process of the run reaches it,
    `on_pause` gets the point's detail (a host path) before the run goes on."""

    def __init__(self, test, point, on_pause, jobs="1"):
        self.fifo = test.root / "pause"
        self.release = test.root / "pause.go"
        os.mkfifo(self.fifo)
        os.mkfifo(self.release)
        # Held open all along, so a paused process never writes to a FIFO nobody reads.
        self.reader = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        env = dict(test.env)
        env["DKL_TEST_PAUSE_" + point] = str(self.fifo)
        if jobs is None:
            env.pop("DEKLUTR_JOBS", None)
        else:
            env["DEKLUTR_JOBS"] = jobs
        self.process = subprocess.Popen([str(test.bin / "deklutr"), "/a", "d:"], cwd=test.root,
                                        env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.on_pause = on_pause

    def run(self, timeout=60):
        deadline = time.monotonic() + timeout
        try:
            while self.process.poll() is None and time.monotonic() < deadline:
                detail = self._read_detail()
                if detail is None:
                    continue
                self.on_pause(detail)
                # Let the paused process on: it waits for a writer to come and go.
                os.close(os.open(self.release, os.O_WRONLY))
        finally:
            os.close(self.reader)
            os.unlink(self.fifo)
            os.unlink(self.release)
        output = self.process.communicate(timeout=max(1, deadline - time.monotonic()))[0]
        return self.process.returncode, output.decode("utf-8", "replace")

    def _read_detail(self):
        """What a paused process wrote, once it has closed its end; None while nobody writes."""
        data = b""
        while True:
            select.select([self.reader], [], [], 0.05)
            try:
                chunk = os.read(self.reader, 4096)
            except BlockingIOError:
                continue  # a writer is there and has more to say
            if chunk:
                data += chunk
                continue
            if data:
                return data.decode("utf-8", "surrogateescape")
            # No writer: a run between pause points.
            time.sleep(0.002)
            return None


class PausedRaceTest(Drive):
    """Each name swapped for a link at the moment the program or a tool is about to open it."""

    def test_a_log_swapped_for_a_link_out_is_not_written(self):
        log = self.drive / "DEKLUTR.FLS"
        log.write_bytes(b"")
        spare = self.spare_link("spare", self.outside / "LOG.TXT")
        swaps = []

        def swap(detail):
            # The log swapped with a link to the outside file just before an open of it.
            if detail == str(log) and not log.is_symlink():
                swaps.append(exchange(spare, log))

        code, screen = PausedRun(self, "DRIVE_FILE_OPEN", swap).run()
        self.assertEqual(swaps, [True], screen)
        self.assertIn(code, (5, 20), screen)
        self.assertOutsideUnchanged()

    def test_a_walked_folder_swapped_for_a_link_out_is_not_entered(self):
        games = self.drive / "GAMES"
        spare = self.spare_link("spare", self.outside / "GAMES")
        # An interpreter of the user's own that writes where it is started.
        marker = self.root / "marker"
        marker.write_text("#!/bin/sh\necho started > MARK\n")
        marker.chmod(0o755)
        for comspec in (None, str(marker)):
            with self.subTest(comspec=comspec):
                swaps = []

                def swap(detail):
                    # The folder swapped with a link to the outside one just before a command
                    # starts in it.
                    if detail == str(games) and not games.is_symlink():
                        swaps.append(exchange(spare, games))

                if comspec:
                    self.env["COMSPEC"] = comspec
                (self.drive / "DEKLUTR.FLS").unlink(missing_ok=True)
                _, screen = PausedRun(self, "CHILD_DIRECTORY", swap).run()
                self.assertEqual(swaps, [True], screen)
                self.assertOutsideUnchanged()
                if not comspec:
                    lines = self.log_lines()
                    self.assertIn("D:\\ROOT.ZIP", lines)
                    self.assertTrue(any(line.startswith("D:\\GAMES\\PONG.ZIP - not cleaned: ")
                                        for line in lines), lines)
                exchange(spare, games)

    def test_an_archive_swapped_for_a_link_out_is_not_edited(self):
        archive = self.drive / "ROOT.ZIP"
        spare = self.spare_link("spare", self.outside / "ROOT.ZIP")
        swaps = []

        def swap(detail):
            # The archive swapped with a link to the outside one just before a tool opens it.
            if detail == str(archive) and not archive.is_symlink():
                swaps.append(exchange(spare, archive))

        _, screen = PausedRun(self, "TOOL_OPEN", swap).run()
        self.assertEqual(swaps, [True], screen)
        self.assertOutsideUnchanged()
        lines = self.log_lines()
        self.assertTrue(any(line.startswith("D:\\ROOT.ZIP - not cleaned: ") for line in lines),
                        lines)
        self.assertIn("D:\\GAMES\\TETRIS.ZIP", lines)


CALL = re.compile(r"^(?P<pid>\d+) +(?P<call>\w+)\((?P<args>.*)\) += (?P<result>-?\d+)")
FD_PATH = re.compile(r"^(?:-?\d+|AT_FDCWD)<(?P<path>[^>]*)>")
QUOTED = re.compile(r'^"(?P<text>(?:[^"\\]|\\.)*)"')


def unquoted(argument):
    text = QUOTED.match(argument)
    if not text:
        return argument
    return text.group("text").encode("latin-1").decode("unicode_escape").encode(
        "latin-1").decode("utf-8", "surrogateescape")


class OneLogTest(Drive):
    """The log is opened once, before the walk, and every line goes through that open: what its
    name comes to be afterwards changes nothing."""

    def test_a_hard_linked_log_ends_the_run_before_anything_is_done(self):
        log = self.drive / "DEKLUTR.FLS"
        os.link(self.outside / "LOG.TXT", log)
        archive_before = (self.drive / "ROOT.ZIP").read_bytes()
        done = subprocess.run([str(self.bin / "deklutr"), "/a", "d:"], cwd=self.root,
                              env=self.env, input=b"", capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 20, done.stdout)
        self.assertIn(f"deklutr: {log} has 2 names (hard links)", done.stderr.decode())
        self.assertEqual((self.drive / "ROOT.ZIP").read_bytes(), archive_before)
        self.assertOutsideUnchanged()

    def test_a_log_swapped_for_a_link_mid_walk_keeps_its_lines(self):
        log = self.drive / "DEKLUTR.FLS"
        log.write_bytes(b"earlier run\r\n")
        spare = self.spare_link("spare", self.outside / "LOG.TXT")
        swaps = []

        def swap(detail):
            # Once the walk is under way (an archive about to be opened), the log's name leads
            # out of the drive.
            if detail != str(log) and not swaps:
                swaps.append(exchange(spare, log))

        code, screen = PausedRun(self, "DRIVE_FILE_OPEN", swap, jobs=None).run()
        self.assertEqual(swaps, [True], screen)
        self.assertEqual(code, 0, screen)
        self.assertOutsideUnchanged()
        # The file that was the log, now under the spare's name, holds the whole walk.
        lines = spare.read_bytes().decode("ascii").split("\r\n")
        self.assertEqual(lines[0], "earlier run")
        self.assertEqual(sorted(line for line in lines if line.endswith(".ZIP")),
                         ["D:\\GAMES\\PONG.ZIP", "D:\\GAMES\\TETRIS.ZIP", "D:\\ROOT.ZIP",
                          "D:\\UTILS\\EDIT.ZIP"])
        self.assertIn("    For a savings of         ", spare.read_bytes().decode("ascii"))


class TraceTest(Drive):
    """Every open, change of folder and rename a walk makes under the drive goes through the
    resolution beneath its root."""

    TRACED = ("open", "openat", "openat2", "creat", "chdir", "fchdir", "rename", "renameat",
              "renameat2", "unlink", "unlinkat", "mkdir", "mkdirat", "linkat")

    def setUp(self):
        reason = strace_usable()
        if reason:
            self.skipTest(reason)
        super().setUp()

    def inside(self, path):
        return path == str(self.drive) or path.startswith(str(self.drive) + "/")

    def test_every_path_under_the_drive_is_resolved_beneath_its_root(self):
        log = self.root / "trace"
        env = dict(self.env, DEKLUTR_JOBS="1")
        done = subprocess.run(["strace", "-f", "-y", "-o", str(log), "-e",
                               "trace=" + ",".join(self.TRACED), str(self.bin / "deklutr"),
                               "/a", "d:"], cwd=self.root, env=env, input=b"",
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout)
        beneath, by_path = [], []
        lines = join_unfinished(log.read_text(errors="surrogateescape").splitlines())
        for line in lines:
            call = CALL.match(line)
            if not call:
                continue
            name, args = call.group("call"), split_arguments(call.group("args"))
            if name == "openat2":
                folder = FD_PATH.match(args[0])
                self.assertTrue(folder and self.inside(folder.group("path")), line)
                self.assertIn("RESOLVE_BENEATH", args[2], line)
                self.assertIn("RESOLVE_NO_SYMLINKS", args[2], line)
                beneath.append(line)
                continue
            if name == "chdir":
                self.assertFalse(self.inside(os.path.abspath(unquoted(args[0]))), line)
                continue
            # The calls that name a path: (folder descriptor or none, path, flags).
            at = {"open": (None, 0, 1), "creat": (None, 0, None), "openat": (0, 1, 2),
                  "rename": (None, 0, None), "renameat": (0, 1, None),
                  "renameat2": (0, 1, None), "unlink": (None, 0, None),
                  "unlinkat": (0, 1, None), "mkdir": (None, 0, None),
                  "mkdirat": (0, 1, None), "linkat": (2, 3, None)}.get(name)
            if at is None:
                continue
            folder_at, path_at, flags_at = at
            path = unquoted(args[path_at])
            folder = FD_PATH.match(args[folder_at]) if folder_at is not None else None
            relative = folder and not args[folder_at].startswith("AT_FDCWD") and \
                not os.path.isabs(path)
            if relative:
                self.assertTrue(self.inside(folder.group("path")) or
                                not self.inside(os.path.join(folder.group("path"), path)), line)
                # One name in a folder opened beneath the root, never a path through others.
                if self.inside(folder.group("path")):
                    self.assertNotIn("/", path, line)
                    if name == "openat" and path != ".":
                        self.assertIn("O_NOFOLLOW", args[flags_at], line)
                continue
            full = os.path.normpath(path if os.path.isabs(path) else os.path.join(
                folder.group("path") if folder else str(self.root), path))
            # The drive's root itself is opened by its path, once for each resolution.
            if full == str(self.drive):
                continue
            if self.inside(full):
                by_path.append(line)
        self.assertEqual(by_path, [])
        # The log, each archive and each folder walked were among what went beneath.
        for name in ("DEKLUTR.FLS", "ROOT.ZIP", "GAMES/TETRIS.ZIP", "GAMES/PONG.ZIP"):
            self.assertTrue(any(f'"./{name}"' in line for line in beneath), name)


class SwapSoakTest(Drive):
    """Walk after walk while another process keeps swapping the log, a walked folder and an
    archive with links out of the drive."""

    WALKS = 500

    def test_nothing_outside_changes_while_names_flip_with_links(self):
        # (name, its spare link out, swapped every so many rounds): the log seldom, so that
        # most walks get as far as the archives.
        flips = [
            (self.drive / "DEKLUTR.FLS", self.spare_link("spare-log", self.outside / "LOG.TXT"),
             16),
            (self.drive / "GAMES", self.spare_link("spare-games", self.outside / "GAMES"), 1),
            (self.drive / "ROOT.ZIP", self.spare_link("spare-root", self.outside / "ROOT.ZIP"),
             1),
            # In a folder of its own: a name in GAMES is reached through GAMES's link at times.
            (self.drive / "UTILS" / "EDIT.ZIP",
             self.spare_link("spare-edit", self.outside / "UTILS" / "EDIT.ZIP"), 1),
        ]
        stop = threading.Event()
        swapped = [0]

        def flip():
            rounds = 0
            while not stop.is_set():
                rounds += 1
                for name, spare, every in flips:
                    if rounds % every == 0:
                        swapped[0] += exchange(name, spare)
                time.sleep(0.0005)

        flipper = threading.Thread(target=flip)
        flipper.start()
        codes = {}
        env = dict(self.env)
        try:
            for _ in range(self.WALKS):
                done = subprocess.run([str(self.bin / "deklutr"), "/a", "d:"], cwd=self.root,
                                      env=env, input=b"", capture_output=True, timeout=60)
                codes[done.returncode] = codes.get(done.returncode, 0) + 1
        finally:
            stop.set()
            flipper.join()
        self.assertGreater(swapped[0], self.WALKS)
        self.assertOutsideUnchanged(f"exit codes {codes}")


if __name__ == "__main__":
    unittest.main()
