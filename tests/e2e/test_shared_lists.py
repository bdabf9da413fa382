"""Lists and comment files on a drive that other users may write into, walked by root as from
cron and by a user of their own drive. A folder's own DEKLUTR.LST or DEKLUTR.CMT decides only
when it is a regular file of one name and bounded size that the walker or root owns, in a folder
the walker or root owns, neither writable by group or others; one that is not counts as absent
and the start files serve its folder. The shipped archiver and interpreter read a list or comment
file by the same rule, so a name swapped between the program's look and the tool's read gives
nothing away and holds nothing up."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
import zipfile

from test_walk_beneath import exchange
from test_walk_host import COMMENT, make_archive, program_copy_and_drive

DIRTY = ["README.TXT", "FILE_ID.DIZ", "ADVERT.TXT"]
OWN_COMMENT = b"This folder's own comment\r\n"
SECRET = b"ROOT-ONLY-SECRET-4711"
# Two users besides root: one who puts files in shared folders, one whose archive lies there.
PLANTER = 4711
OWNER = 4712


def as_user(uid, *command):
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", *command]


def run_measured(command, cwd, env, timeout=20):
    """Runs a command to its end or kills it after `timeout` seconds: its exit code, its output
    (standard output and error) and the peak memory in KiB of its process and the children it
    waited for."""
    process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    timer = threading.Timer(timeout, process.kill)
    timer.start()
    try:
        with process.stdout:
            output = process.stdout.read()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
    finally:
        timer.cancel()
    if process.returncode == -9:
        raise AssertionError(f"{command} did not end within {timeout} s")
    return process.returncode, output.decode("utf-8", "replace").strip(), usage.ru_maxrss


def comment_of(path):
    with zipfile.ZipFile(path) as archive:
        return archive.comment


def members_of(path):
    with zipfile.ZipFile(path) as archive:
        return archive.namelist()


class SharedDrive(unittest.TestCase):
    """A copy of the program and drive D: (mode 0755, root's) with the start files at its root,
    the walk started there, nothing configured; a root-only file outside the drive."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        self.root.chmod(0o755)
        self.bin, self.drive = program_copy_and_drive(self.root)
        self.drive.chmod(0o755)
        self.secret = self.root / "secret"
        self.secret.write_bytes(SECRET)
        self.secret.chmod(0o600)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("DEKLUTR_", "DKL_TEST_"))}
        self.env.pop("COMSPEC", None)
        # The lists of the user running the tests stay out; the job count is the default.
        self.env.update(DEKLUTR_DRIVE_D=str(self.drive), DEKLUTR_LISTS="",
                        XDG_CONFIG_HOME=str(self.root / "no-config"),
                        XDG_CONFIG_DIRS=str(self.root / "no-config"))

    def tearDown(self):
        self.tmp.cleanup()

    def walk(self, user=None, timeout=60):
        command = [str(self.bin / "deklutr"), "/a", "d:"]
        done = subprocess.run(as_user(user, *command) if user else command, cwd=self.drive,
                              env=self.env, input=b"", capture_output=True, timeout=timeout)
        return done.returncode, done.stdout.decode("utf-8", "replace") + \
            done.stderr.decode("utf-8", "replace")

    def log_lines(self):
        return (self.drive / "DEKLUTR.FLS").read_bytes().decode("ascii").split("\r\n")

    def folder(self, name, mode=0o755, owner=0):
        """A new folder in the drive; one of the name that an earlier case left goes first, with
        the log."""
        folder = self.drive / name
        shutil.rmtree(folder, ignore_errors=True)
        (self.drive / "DEKLUTR.FLS").unlink(missing_ok=True)
        folder.mkdir()
        folder.chmod(mode)
        os.chown(folder, owner, owner)
        return folder

    def tool(self, folder, *command):
        """One of the shipped tools run in a folder of the drive."""
        return run_measured([str(self.bin / command[0]), *command[1:]], folder, self.env)


class FlipRaceTest(SharedDrive):
    """A folder's own comment and list flipped between a regular file and a link to a root-only
    file outside, all through hundreds of walks with several archives under way at once."""

    WALKS = 500

    def test_no_byte_of_the_linked_file_reaches_an_archive(self):
        share = self.folder("SHARE")
        archives = [share / f"GAME{n}.ZIP" for n in range(8)]
        for archive in archives:
            make_archive(archive, DIRTY)
        (share / "DEKLUTR.CMT").write_bytes(OWN_COMMENT)
        (share / "DEKLUTR.LST").write_bytes(b"ADVERT.TXT\r\n")
        spares = []
        for name in ("DEKLUTR.CMT", "DEKLUTR.LST"):
            spare = self.root / f"spare-{name}"
            spare.symlink_to(self.secret)
            spares.append((share / name, spare))
        stop = threading.Event()
        flips = [0]

        def flip():
            while not stop.is_set():
                for name, spare in spares:
                    flips[0] += exchange(name, spare)
                time.sleep(0.0003)

        flipper = threading.Thread(target=flip)
        flipper.start()
        codes, leaked, comments = {}, [], set()
        try:
            for walk in range(self.WALKS):
                code, screen = self.walk()
                codes[code] = codes.get(code, 0) + 1
                for archive in archives:
                    comment = comment_of(archive)
                    comments.add(comment)
                    if SECRET in comment:
                        leaked.append((walk, archive.name))
        finally:
            stop.set()
            flipper.join()
        self.assertGreater(flips[0], self.WALKS)
        self.assertEqual(leaked, [], f"exit codes {codes}")
        # The walks did reach the comments: each archive got one of the two files.
        self.assertLessEqual(comments, {OWN_COMMENT, COMMENT, b"Visit our BBS!"}, codes)
        self.assertIn(OWN_COMMENT, comments, codes)


class UnusableFileTest(SharedDrive):
    """A FIFO, a sparse 1 GiB list and a second name of a root-only file, as a folder's own file
    in a walk and as the file a tool is given."""

    def make(self, kind, path):
        if kind == "fifo":
            os.mkfifo(path)
        elif kind == "sparse":
            with open(path, "wb") as file:
                file.truncate(1 << 30)
        elif kind == "hard link":
            os.link(self.secret, path)

    CASES = [  # (what, the folder's own file, the reason the log and the tools give)
        ("fifo", "DEKLUTR.LST", "not a regular file"),
        ("fifo", "DEKLUTR.CMT", "not a regular file"),
        ("sparse", "DEKLUTR.LST", "larger than 256 KiB"),
        ("sparse", "DEKLUTR.CMT", "larger than 256 KiB"),
        ("hard link", "DEKLUTR.CMT", "has 2 names (hard links)"),
        ("hard link", "DEKLUTR.LST", "has 2 names (hard links)"),
    ]

    def test_a_walk_passes_the_file_over_and_the_start_files_serve(self):
        for kind, name, reason in self.CASES:
            with self.subTest(kind=kind, name=name):
                make_archive(self.drive / "ROOT.ZIP", DIRTY)
                share = self.folder("SHARE")
                for n in range(3):
                    make_archive(share / f"GAME{n}.ZIP", DIRTY)
                self.make(kind, share / name)
                code, screen, peak = run_measured([str(self.bin / "deklutr"), "/a", "d:"],
                                                  self.drive, self.env)
                self.assertEqual(code, 0, screen)
                # The walk's whole tree stays far below the file's size.
                self.assertLess(peak, 128 * 1024, screen)
                for n in range(3):
                    archive = share / f"GAME{n}.ZIP"
                    self.assertEqual(members_of(archive), ["README.TXT"])
                    self.assertEqual(comment_of(archive), COMMENT)
                # Told once, in its place in the walk, with archives under way before it.
                self.assertEqual(self.log_lines()[:6], [
                    "D:\\ROOT.ZIP",
                    f"D:\\SHARE\\{name} - not used: {reason}",
                    "D:\\SHARE\\GAME0.ZIP",
                    "D:\\SHARE\\GAME1.ZIP",
                    "D:\\SHARE\\GAME2.ZIP",
                    ""])

    def test_the_tools_refuse_it_at_once_and_read_none_of_it(self):
        for kind, name, reason in self.CASES:
            with self.subTest(kind=kind, name=name):
                share = self.folder("SHARE")
                make_archive(share / "GAME.ZIP", DIRTY)
                before = (share / "GAME.ZIP").read_bytes()
                self.make(kind, share / name)
                if name == "DEKLUTR.LST":
                    code, said, peak = self.tool(share, "pkzip", "GAME.ZIP", "-d", "@" + name)
                    self.assertEqual(said, f"list file unusable: {reason}")
                else:
                    code, said, peak = self.tool(share, "dos-command", "/C",
                                                 f"pkzip GAME.ZIP -z <{name}")
                    self.assertEqual(said, f"comment file unusable: {reason}")
                self.assertEqual(code, 4)
                self.assertLess(peak, 64 * 1024)
                self.assertEqual((share / "GAME.ZIP").read_bytes(), before)


class WhoseListTest(SharedDrive):
    """Whose list decides for a folder: the walker's or root's alone, in a folder nobody else
    may write into."""

    def test_only_the_walkers_or_roots_file_in_a_closed_folder_decides(self):
        # (folder's mode and owner, who makes the list and its mode, the log's reason or None
        # when the folder's own list decides)
        cases = [
            (0o1777, 0, PLANTER, 0o644, "owned by another user"),
            (0o1777, 0, 0, 0o644, "in a folder writable by group or others"),
            (0o755, 0, 0, 0o664, "writable by group or others"),
            (0o755, PLANTER, 0, 0o644, "in a folder owned by another user"),
            (0o755, 0, PLANTER, 0o644, "owned by another user"),
            (0o755, 0, 0, 0o644, None),
        ]
        for mode, folder_owner, list_owner, list_mode, reason in cases:
            with self.subTest(folder=oct(mode), folder_owner=folder_owner,
                              list_owner=list_owner, list_mode=oct(list_mode)):
                share = self.folder("PUB", mode, folder_owner)
                theirs = share / "THEIRS.ZIP"
                make_archive(theirs, DIRTY)
                os.chown(theirs, OWNER, OWNER)
                own_list = share / "DEKLUTR.LST"
                if list_owner == PLANTER and mode & 0o002:
                    # Made by the other user themselves, as a shared folder lets them.
                    subprocess.run(as_user(PLANTER, "sh", "-c", f"printf '*.*\\r\\n' > {own_list}"),
                                   check=True)
                else:
                    own_list.write_bytes(b"*.*\r\n")
                    os.chown(own_list, list_owner, list_owner)
                own_list.chmod(list_mode)
                code, screen = self.walk()
                self.assertEqual(code, 0, screen)
                lines = self.log_lines()
                told = [line for line in lines if line.startswith("D:\\PUB\\DEKLUTR.")]
                if reason:
                    self.assertEqual(members_of(theirs), ["README.TXT"])
                    self.assertEqual(told, [f"D:\\PUB\\DEKLUTR.LST - not used: {reason}"], lines)
                else:
                    self.assertEqual(members_of(theirs), [])
                    self.assertEqual(told, [], lines)

    def test_a_users_own_lists_decide_in_the_users_own_walk(self):
        # The drive and everything in it the user's, as a user's own collection is.
        for path in [self.drive, *self.drive.rglob("*")]:
            os.chown(path, PLANTER, PLANTER)
        games = self.folder("GAMES", 0o755, PLANTER)
        make_archive(games / "TETRIS.ZIP", DIRTY)
        (games / "DEKLUTR.CMT").write_bytes(OWN_COMMENT)
        for path in (games / "TETRIS.ZIP", games / "DEKLUTR.CMT"):
            os.chown(path, PLANTER, PLANTER)
        code, screen = self.walk(user=PLANTER)
        self.assertEqual(code, 0, screen)
        self.assertEqual(comment_of(games / "TETRIS.ZIP"), OWN_COMMENT)
        self.assertEqual(members_of(games / "TETRIS.ZIP"), ["README.TXT"])
        self.assertFalse(any("not used" in line for line in self.log_lines()))
        # Root's file decides in the user's walk too; another user's does not.
        (games / "DEKLUTR.CMT").unlink()
        (games / "DEKLUTR.CMT").write_bytes(b"root's\r\n")
        code, screen = self.walk(user=PLANTER)
        self.assertEqual(comment_of(games / "TETRIS.ZIP"), b"root's\r\n")
        os.chown(games / "DEKLUTR.CMT", OWNER, OWNER)
        code, screen = self.walk(user=PLANTER)
        self.assertEqual(comment_of(games / "TETRIS.ZIP"), COMMENT)
        self.assertIn("D:\\GAMES\\DEKLUTR.CMT - not used: owned by another user",
                      self.log_lines())


class StartFilesTest(SharedDrive):
    """The start files inside the walked drive must pass the same rule, or the walk ends before
    anything is measured."""

    def test_a_start_file_that_may_not_decide_ends_the_walk_with_15(self):
        make_archive(self.drive / "ROOT.ZIP", DIRTY)
        before = (self.drive / "ROOT.ZIP").read_bytes()
        cases = [  # (file, how it is spoiled, the reason standard error gives)
            ("DEKLUTR.LST", lambda path: path.chmod(0o666), "writable by group or others"),
            ("DEKLUTR.CMT", lambda path: os.chown(path, PLANTER, PLANTER),
             "owned by another user"),
            ("DEKLUTR.LST", lambda path: os.link(path, self.root / "second-name"),
             "has 2 names (hard links)"),
            ("DEKLUTR.LST", lambda path: self.drive.chmod(0o1777),
             "in a folder writable by group or others"),
        ]
        for name, spoil, reason in cases:
            with self.subTest(name=name, reason=reason):
                path = self.drive / name
                kept = path.read_bytes()
                spoil(path)
                done = subprocess.run([str(self.bin / "deklutr"), "/a", "d:"], cwd=self.drive,
                                      env=self.env, input=b"", capture_output=True, timeout=60)
                errors = done.stderr.decode("utf-8")
                self.assertEqual(done.returncode, 15, errors)
                self.assertIn(f"D:\\{name} ({path}) may not be used: {reason}; ", errors)
                self.assertIn("belong to you or to root and neither may be written by group or "
                              "others", errors)
                self.assertIn(f"File {name} may not be used.  Exiting", done.stdout.decode("utf-8"))
                self.assertEqual((self.drive / "ROOT.ZIP").read_bytes(), before)
                log = self.drive / "DEKLUTR.FLS"
                self.assertNotIn(b"ROOT.ZIP", log.read_bytes() if log.exists() else b"")
                # Put back as it was for the next case.
                self.drive.chmod(0o755)
                path.unlink()
                (self.root / "second-name").unlink(missing_ok=True)
                path.write_bytes(kept)


if __name__ == "__main__":
    unittest.main()
