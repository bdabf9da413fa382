"""No user of a shared drive ends, hangs or blocks root's walk of it: a folder removed while the
walk runs, one the walker may not read, more folders than full paths would let the list hold,
a lock held on the drive or on an archive. Walks run with the default job count."""

import fcntl
import os
import pathlib
import shutil
import subprocess
import time
import unittest
import zipfile

from test_walk_beneath import DIRTY, Drive, PausedRun
from test_walk_host import make_archive
from zip_tools_support import AS_NOBODY, NOBODY, can_run_as_nobody

def members(archive):
    with zipfile.ZipFile(archive) as opened:
        return opened.namelist()


class HeldDrive(Drive):
    """The drive of the link tests, walked with the jobs a user gets by default."""

    def setUp(self):
        super().setUp()
        self.env.pop("DEKLUTR_JOBS", None)

    def walk(self, prefix=(), env=None):
        done = subprocess.run([*prefix, str(self.bin / "deklutr"), "/a", "d:"], cwd=self.root,
                              env=env or self.env, input=b"", capture_output=True, timeout=600)
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode()

    def log(self):
        return (self.drive / "DEKLUTR.FLS").read_bytes().decode("ascii", "replace")


class LeftOutFolderTest(HeldDrive):
    def test_a_folder_removed_during_the_walk_is_named_and_the_walk_goes_on(self):
        removed = []

        def remove_utils(detail):
            # While the root's archive is under way, the owner of UTILS removes it.
            if detail.endswith("ROOT.ZIP") and not removed:
                shutil.rmtree(self.drive / "UTILS")
                removed.append(True)

        code, screen = PausedRun(self, "DRIVE_FILE_OPEN", remove_utils, jobs=None).run()
        self.assertEqual(removed, [True], screen)
        self.assertEqual(code, 0, screen)
        self.assertIn("D:\\UTILS - not walked: gone\r\n", self.log())
        self.assertIn("    For a savings of", self.log())  # the walk ended as a whole one
        for archive in ("ROOT.ZIP", "GAMES/TETRIS.ZIP", "GAMES/PONG.ZIP"):
            self.assertEqual(members(self.drive / archive), ["README.TXT"], archive)
        lines = screen.splitlines()
        self.assertTrue(any("D:\\UTILS" in line and "not walked: gone" in line for line in lines),
                        screen)
        self.assertTrue(lines[-1].startswith("1 folder left out"), screen)

    @unittest.skipUnless(can_run_as_nobody(), "needs root and setpriv to run as another user")
    def test_a_folder_the_walker_cannot_read_is_named(self):
        os.chmod(self.root, 0o755)  # the user may reach the program and the drive
        for path in [self.drive, *self.drive.rglob("*")]:
            os.chown(path, NOBODY, NOBODY)
        secret = self.drive / "SECRET"
        make_archive(secret / "HIDDEN.ZIP", DIRTY)
        kept = (secret / "HIDDEN.ZIP").read_bytes()
        secret.chmod(0o700)  # root's alone
        code, screen, errors = self.walk(AS_NOBODY)
        self.assertEqual(code, 0, screen + errors)
        self.assertIn("D:\\SECRET - not walked: cannot be read\r\n", self.log())
        lines = screen.splitlines()
        self.assertTrue(any("D:\\SECRET" in line and "cannot be read" in line for line in lines),
                        screen)
        self.assertTrue(lines[-1].startswith("1 folder left out"), screen)
        self.assertEqual((secret / "HIDDEN.ZIP").read_bytes(), kept)
        self.assertEqual(members(self.drive / "UTILS" / "EDIT.ZIP"), ["README.TXT"])


class HeldArchiveTest(HeldDrive):
    def test_an_archive_another_program_holds_locked_is_left_and_the_others_cleaned(self):
        held_path = self.drive / "GAMES" / "TETRIS.ZIP"
        held = os.open(held_path, os.O_RDONLY)
        self.addCleanup(os.close, held)
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)  # as another archiver holds it
        kept = held_path.read_bytes()
        started = time.monotonic()
        code, screen, errors = self.walk()
        # Each tool waits a few seconds at most, not for as long as the lock is held.
        self.assertLess(time.monotonic() - started, 60)
        self.assertEqual(code, 40, screen + errors)
        self.assertIn("D:\\GAMES\\TETRIS.ZIP - not cleaned: in use by another program\r\n",
                      self.log())
        self.assertEqual(held_path.read_bytes(), kept)
        for archive in ("ROOT.ZIP", "GAMES/PONG.ZIP", "UTILS/EDIT.ZIP"):
            self.assertEqual(members(self.drive / archive), ["README.TXT"], archive)


class ManyFoldersTest(HeldDrive):
    def test_66000_empty_folders_with_long_names_are_walked(self):
        # 18 levels whose aliases take 12 characters each, then the empty folders: paths of
        # about 243 characters, which as full paths would take more than the 16 MiB the host
        # lets the list have.
        chain = self.drive
        for level in range(18):
            chain = chain / f"level {level:02d} of a long chain.folder"
        for number in range(66000):
            (chain / f"empty folder {number:05d} with a long name").mkdir(parents=True)
        make_archive(chain / f"empty folder 65999 with a long name" / "LAST.ZIP", DIRTY)
        code, screen, errors = self.walk()
        self.assertEqual(code, 0, screen[-2000:] + errors)
        self.assertEqual(members(chain / "empty folder 65999 with a long name" / "LAST.ZIP"),
                         ["README.TXT"])
        self.assertEqual(members(self.drive / "UTILS" / "EDIT.ZIP"), ["README.TXT"])


if __name__ == "__main__":
    unittest.main()
