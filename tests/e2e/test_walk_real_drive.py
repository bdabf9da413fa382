"""Walks of drives as users have them: thousands of folders, archives the user may not write,
archives of gigabytes, a filesystem mounted inside the drive, and the host's own root as C:."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from test_walk_host import BIN, COMMENT, LIST, grouped, make_archive
from zip_tools_support import NOBODY, as_nobody, can_run_as_nobody

class RealDriveTest(unittest.TestCase):
    """A copy of the program and its tools, configured to find the list and comment files in the
    current directory, and an empty folder as drive D:."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)  # after the cleanups of the test itself
        self.root = pathlib.Path(self.tmp.name)
        os.chmod(self.root, 0o755)  # an unprivileged run must reach the program and the drive
        self.bin = self.root / "bin"
        self.bin.mkdir()
        for name in ("deklutr", "dos-command", "pkzip", "nobadge"):
            shutil.copy2(BIN / name, self.bin / name)
        self.drive = self.root / "drive"
        self.drive.mkdir()
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("DEKLUTR_DRIVE_")}
        self.env.pop("COMSPEC", None)
        self.env["DEKLUTR_DRIVE_D"] = str(self.drive)
        self.assertEqual(self.run_program(["/i"], b"Yd:\\\rY")[0], 0)
        (self.drive / "DEKLUTR.LST").write_bytes(LIST)
        (self.drive / "DEKLUTR.CMT").write_bytes(COMMENT)

    def run_program(self, args, keys=b"", env=None, preexec_fn=None, timeout=300):
        done = subprocess.run([str(self.bin / "deklutr"), *args], cwd=self.root,
                              env=env or self.env, input=keys, capture_output=True,
                              preexec_fn=preexec_fn, timeout=timeout, check=False)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def log(self, drive=None):
        return ((drive or self.drive) / "DEKLUTR.FLS").read_bytes().decode("cp437")

    def assert_cleaned(self, path):
        with zipfile.ZipFile(path) as archive:
            self.assertEqual(archive.namelist(), ["README.TXT"], path)
            self.assertEqual(archive.comment, COMMENT, path)

    def test_a_drive_of_3000_folders_is_walked_to_its_report(self):
        folders = [f"GRAPHICS/EDITORS/PCX-{group:03}/{1980 + year}"
                   for group in range(100) for year in range(30)]
        for folder in folders:
            (self.drive / folder).mkdir(parents=True)
        archives = [f"{folders[0]}/FIRST.ZIP", f"{folders[1499]}/MIDDLE.ZIP",
                    f"{folders[-1]}/LAST.ZIP"]
        for name in archives:
            make_archive(self.drive / name, ["README.TXT", "FILE_ID.DIZ"])
        before = sum((self.drive / name).stat().st_size for name in archives)
        code, screen, _ = self.run_program(["/a", "d:"])
        self.assertEqual(code, 0, screen)
        for name in archives:
            self.assert_cleaned(self.drive / name)
        after = sum((self.drive / name).stat().st_size for name in archives)
        lines = "".join("D:\\" + name.replace("/", "\\") + "\r\n" for name in archives)
        self.assertEqual(self.log(), lines + (
            "\r\n"
            f"3 files processed totaling {grouped(before)} Bytes.\r\n"
            f"    After DKL processing     {grouped(after)} Bytes.\r\n"
            f"    For a savings of         {grouped(before - after)} Bytes.\r\n"
            "\r\n"))

    def test_entries_that_cannot_be_opened_are_logged_and_the_walk_goes_on(self):
        if not can_run_as_nobody():
            self.skipTest("cannot run as an unprivileged user here")
        for name in ("A.ZIP", "LOCKED.ZIP", "Z.ZIP"):
            make_archive(self.drive / name, ["README.TXT", "FILE_ID.DIZ"])
        (self.drive / "X.ZIP").mkdir()  # a folder named like an archive
        locked = (self.drive / "LOCKED.ZIP").read_bytes()
        if os.geteuid() == 0:
            for path in [self.drive, *self.drive.rglob("*")]:
                os.chown(path, NOBODY, NOBODY)
        os.chmod(self.drive / "LOCKED.ZIP", 0o444)
        code, screen, _ = self.run_program(["/a", "d:"], preexec_fn=as_nobody())
        self.assertEqual(code, 40, screen)  # the walk's end, with archives not cleaned
        self.assertEqual(screen.splitlines()[-1],
                         "2 archives not cleaned; their reasons are in D:\\DEKLUTR.FLS")
        self.assert_cleaned(self.drive / "A.ZIP")
        self.assert_cleaned(self.drive / "Z.ZIP")
        self.assertEqual((self.drive / "LOCKED.ZIP").read_bytes(), locked)
        log = self.log()
        self.assertTrue(log.startswith(
            "D:\\A.ZIP\r\n"
            "D:\\LOCKED.ZIP - not processed: read-only\r\n"
            "D:\\X.ZIP - not processed: is a folder\r\n"
            "D:\\Z.ZIP\r\n"
            "\r\n"
            "2 files processed totaling "), log)

    def test_a_log_that_cannot_be_written_ends_the_walk_before_any_command_however_many_jobs(self):
        if not can_run_as_nobody():
            self.skipTest("cannot run as an unprivileged user here")
        for folder in ("", "GAMES/", "UTILS/"):
            for name in ("A.ZIP", "B.ZIP"):
                make_archive(self.drive / f"{folder}{name}", ["README.TXT", "FILE_ID.DIZ"])
        archives = {path: path.read_bytes() for path in self.drive.rglob("*.ZIP")}
        (self.drive / "DEKLUTR.FLS").write_bytes(b"")
        # Each command a walk would run notes itself where the unprivileged run may write.
        marks = self.root / "marks"
        marks.mkdir()
        marks.chmod(0o777)
        comspec = self.root / "noting.sh"
        comspec.write_text(f"#!/bin/sh\ntouch '{marks}'/ran-$$\n")
        comspec.chmod(0o755)
        if os.geteuid() == 0:
            for path in [self.drive, *self.drive.rglob("*")]:
                os.chown(path, NOBODY, NOBODY)
        (self.drive / "DEKLUTR.FLS").chmod(0o444)
        codes = {}
        for jobs in ("1", "4", None):  # None: the job count users have
            with self.subTest(jobs=jobs or "default"):
                env = dict(self.env, COMSPEC=str(comspec))
                env.pop("DEKLUTR_JOBS", None)
                if jobs:
                    env["DEKLUTR_JOBS"] = jobs
                code, screen, _ = self.run_program(["/a", "d:"], env=env,
                                                   preexec_fn=as_nobody())
                codes[jobs] = code
                self.assertIn("Runtime error 005", screen)
                self.assertEqual(list(marks.iterdir()), [])
                self.assertEqual({path: path.read_bytes() for path in archives}, archives)
                self.assertEqual(self.log(), "")
        self.assertEqual(codes["4"], codes["1"])
        self.assertEqual(codes[None], codes["1"])

    def test_totals_of_archives_past_4_gib_do_not_wrap(self):
        # Sparse files of 1.5 GiB, and one past 4 GiB, whose size alone passes 32 bits: the
        # tools find no archive in them and leave them as they are, and the log says so.
        sizes = {"A.ZIP": 3 << 29, "B.ZIP": 3 << 29, "C.ZIP": (1 << 32) + (1 << 29)}
        for name, size in sizes.items():
            with open(self.drive / name, "wb") as sparse:
                sparse.truncate(size)
        code, screen, _ = self.run_program(["/a", "d:"])
        self.assertEqual(code, 40, screen)
        self.assertEqual(self.log(), (
            "D:\\A.ZIP - not cleaned: not a ZIP archive\r\n"
            "D:\\B.ZIP - not cleaned: not a ZIP archive\r\n"
            "D:\\C.ZIP - not cleaned: not a ZIP archive\r\n"
            "\r\n"
            "3 files processed totaling 8,053,063,680    Bytes.\r\n"
            "    After DKL processing     8,053,063,680    Bytes.\r\n"
            f"    For a savings of         {grouped(0)} Bytes.\r\n"
            "\r\n"))

    def test_the_hosts_root_is_walked_only_when_mounted_by_name(self):
        env = dict(self.env)
        env.pop("DEKLUTR_DRIVE_D")
        # No interpreter: were the walk not refused, it still could not change any archive.
        env["COMSPEC"] = ""
        host_log = pathlib.Path("/DEKLUTR.FLS")
        if host_log.exists():
            self.skipTest("the host's root already holds a DEKLUTR.FLS")
        before = sorted(os.listdir(self.root))
        code, screen, errors = self.run_program(["/a", "c:"], env=env, timeout=60)
        self.assertEqual(code, 25, screen)
        self.assertIn(" Could not log to drive. Exiting", screen)
        self.assertEqual(len(errors.splitlines()), 1, errors)
        self.assertIn("DEKLUTR_DRIVE_D=~/archives deklutr /a d:", errors)
        self.assertFalse(host_log.exists())
        self.assertEqual(sorted(os.listdir(self.root)), before)
        self.assertEqual(sorted(os.listdir(self.drive)), ["DEKLUTR.CMT", "DEKLUTR.LST"])

        # C: on a folder named by DEKLUTR_DRIVE_C is walked.
        make_archive(self.drive / "ONE.ZIP", ["README.TXT", "FILE_ID.DIZ"])
        env["DEKLUTR_DRIVE_C"] = str(self.drive)
        env["DEKLUTR_DRIVE_D"] = str(self.drive)  # where the setting finds the lists
        env.pop("COMSPEC")
        code, screen, errors = self.run_program(["/a", "c:"], env=env)
        self.assertEqual((code, errors), (0, ""), screen)
        self.assert_cleaned(self.drive / "ONE.ZIP")
        self.assertTrue(self.log().startswith("C:\\ONE.ZIP\r\n\r\n1 files processed"))

    def test_a_filesystem_mounted_inside_the_drive_is_left_out(self):
        mount_point = self.drive / "MNT" / "USB"
        mount_point.mkdir(parents=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs",
                                  str(mount_point)], capture_output=True, check=False)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + mounted.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", "-l", str(mount_point)], check=False)
        for name in ("MNT/USB/AWAY.ZIP", "MNT/USB/DEEP/AWAY.ZIP"):
            make_archive(self.drive / name, ["README.TXT", "FILE_ID.DIZ"])
        make_archive(self.drive / "MNT/HERE.ZIP", ["README.TXT", "FILE_ID.DIZ"])
        away = {name: (self.drive / name).read_bytes()
                for name in ("MNT/USB/AWAY.ZIP", "MNT/USB/DEEP/AWAY.ZIP")}
        code, screen, _ = self.run_program(["/a", "d:"])
        self.assertEqual(code, 0, screen)  # what is left out alone is no failure
        self.assertEqual(screen.splitlines()[-1],
                         "1 folder left out; its reason is in D:\\DEKLUTR.FLS")
        self.assert_cleaned(self.drive / "MNT/HERE.ZIP")
        for name, data in away.items():
            self.assertEqual((self.drive / name).read_bytes(), data, name)
        self.assertTrue(self.log().startswith("D:\\MNT\\USB - not walked: another file system\r\n"
                                              "D:\\MNT\\HERE.ZIP\r\n\r\n1 files processed"),
                        self.log())


if __name__ == "__main__":
    unittest.main()
