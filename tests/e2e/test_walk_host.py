"""A whole drive walked on the host: a copy of the program configured with /i, a temporary
folder mounted as drive D:, the real interpreter, archiver and companion, and the result read
back with Python's zipfile."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest
import zipfile

BIN = pathlib.Path(os.environ.get("DKL_BIN_DIR", "../../build/bin"))
COMMENT = b"\x1b[1;33mCleaned by DEKLUTR\x1b[0m \xb0\xb1\xb2\r\n"
LIST = b"FILE_ID.DIZ\r\nADVERT.TXT\r\n"


def make_archive(path, names, comment=b"Visit our BBS!"):
    path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in names:
            archive.writestr(name, (name * 40).encode())
        archive.comment = comment


def grouped(value):
    """A number as the report shows it: grouped, left in its 15- or 16-character field."""
    text = f"{value:,}"
    digits = len(str(abs(value)))
    width = 15 if (value >= 0 and digits % 3 == 0) or (value < 0 and digits % 3 != 1) else 16
    return text.ljust(width)


def program_copy_and_drive(root):
    """A copy of the program with its tools in root/bin (the setting lives in the executable, so
    each test configures its own), and an empty drive folder root/drive holding the list and
    comment files."""
    programs = root / "bin"
    programs.mkdir()
    for name in ("deklutr", "dos-command", "pkzip", "nobadge"):
        shutil.copy2(BIN / name, programs / name)
    drive = root / "drive"
    drive.mkdir()
    (drive / "DEKLUTR.LST").write_bytes(LIST)
    (drive / "DEKLUTR.CMT").write_bytes(COMMENT)
    return programs, drive


def configured_copy(root, cleared_prefix="DEKLUTR_", drop_term=True):
    """program_copy_and_drive, with this process's environment but what would change what a run
    finds (variables starting with cleared_prefix, COMSPEC and, with drop_term, TERM), drive D:
    mounted on the drive, and the copy's lists stored by /i in D:\\. Gives the copy's folder,
    the drive and that environment."""
    programs, drive = program_copy_and_drive(root)
    dropped = ("COMSPEC", "TERM") if drop_term else ("COMSPEC",)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(cleared_prefix) and k not in dropped}
    env["DEKLUTR_DRIVE_D"] = str(drive)
    subprocess.run([str(programs / "deklutr"), "/i"], input=b"YD:\\\rY", env=env, cwd=root,
                   capture_output=True, timeout=60, check=True)
    return programs, drive, env


class DriveWalkTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = pathlib.Path(self.tmp.name)
        self.bin, self.drive = program_copy_and_drive(root)
        # Folders with a dot in their names are walked like any other (their DOS names have an
        # extension: OLD.DIR, WINDOW~1.1); only hidden ones are left out.
        self.cleaned = ["ROOT.ZIP", "ftp.simtel.net mirror/msdos/PKZ.ZIP", "GAMES/TETRIS.ZIP",
                        "GAMES/OLD/PONG.ZIP", "Mr. Do Clones/DODO.ZIP", "OLD.DIR/KEEP.ZIP",
                        "UTILS/Edit.zip", "Windows 3.1/WINFILE.ZIP"]
        self.skipped = [".hidden/KEEP.ZIP"]
        for name in self.cleaned + self.skipped:
            make_archive(self.drive / name, ["README.TXT", "FILE_ID.DIZ", "ADVERT.TXT"])
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("DEKLUTR_DRIVE_")}
        self.env.pop("COMSPEC", None)
        self.env["DEKLUTR_DRIVE_D"] = str(self.drive)
        # The list and comment files are in the root of the walked drive.
        self.run_program(["/i"], b"Yd:\\\rY")

    def tearDown(self):
        self.tmp.cleanup()

    def run_program(self, args, keys=b""):
        # The keys wait in the pipe before the program starts, as keys typed ahead would.
        reader, writer = os.pipe()
        os.write(writer, keys)
        os.close(writer)
        try:
            done = subprocess.run([str(self.bin / "deklutr"), *args], cwd=self.tmp.name,
                                  env=self.env, stdin=reader, capture_output=True, timeout=120)
        finally:
            os.close(reader)
        self.errors = done.stderr.decode("utf-8")
        return done.returncode, done.stdout.decode("utf-8")

    def test_walk_cleans_every_visible_archive_and_logs_it(self):
        sizes_before = {n: (self.drive / n).stat().st_size for n in self.cleaned}
        code, screen = self.run_program(["/a", "d:"])
        self.assertEqual(code, 0, screen)
        for name in self.cleaned:
            with zipfile.ZipFile(self.drive / name) as archive:
                self.assertEqual(archive.namelist(), ["README.TXT"], name)
                self.assertEqual(archive.comment, COMMENT)
                self.assertIsNone(archive.testzip())
        for name in self.skipped:
            with zipfile.ZipFile(self.drive / name) as archive:
                self.assertEqual(len(archive.namelist()), 3, name)
        before = sum(sizes_before.values())
        after = sum((self.drive / n).stat().st_size for n in self.cleaned)
        log = (self.drive / "DEKLUTR.FLS").read_bytes().decode("ascii")
        self.assertEqual(log, (
            "D:\\HIDDEN~1 - not walked: hidden folder\r\n"  # named, not entered
            "D:\\ROOT.ZIP\r\n"
            "D:\\FTPSIM~1.NET\\MSDOS\\PKZ.ZIP\r\n"
            "D:\\GAMES\\TETRIS.ZIP\r\n"
            "D:\\GAMES\\OLD\\PONG.ZIP\r\n"
            "D:\\MR~1.DOC\\DODO.ZIP\r\n"
            "D:\\OLD.DIR\\KEEP.ZIP\r\n"
            "D:\\UTILS\\EDIT.ZIP\r\n"  # a host name is logged as its DOS name
            "D:\\WINDOW~1.1\\WINFILE.ZIP\r\n"
            "\r\n"
            f"8 files processed totaling {grouped(before)} Bytes.\r\n"
            f"    After DKL processing     {grouped(after)} Bytes.\r\n"
            f"    For a savings of         {grouped(before - after)} Bytes.\r\n"
            "\r\n"))
        # Nothing left behind by the tools.
        leftovers = [p.name for p in self.drive.rglob("*") if p.name.startswith(".") and
                     p.name != ".hidden"]
        self.assertEqual(leftovers, [])

    def test_only_names_ending_in_zip_are_walked(self):
        # Kept originals and other formats whose DOS aliases end in .ZIP only because the alias
        # cut their endings (B~1.ZIP, A~1.ZIP, ...) are no archives: not cleaned, not named. The
        # real archive beside them is cleaned, with as many jobs as a user gets by default.
        self.env.pop("DEKLUTR_JOBS", None)
        kept = ["UTILS/b.zip~", "UTILS/a.zipx", "UTILS/c.zip1", "UTILS/d.zip_old",
                "UTILS/f.zipped", "GAMES/TETRIS.ZIP-old"]
        for name in kept:
            make_archive(self.drive / name, ["README.TXT", "FILE_ID.DIZ", "ADVERT.TXT"])
        before = {name: (self.drive / name).read_bytes() for name in kept}
        code, out = self.run_program(["/a", "d:"])
        self.assertEqual(code, 0, out + self.errors)
        self.assertEqual({name: (self.drive / name).read_bytes() for name in kept}, before)
        for name in ("UTILS/Edit.zip", "GAMES/TETRIS.ZIP"):
            with zipfile.ZipFile(self.drive / name) as archive:
                self.assertEqual(archive.namelist(), ["README.TXT"], name)
        log = (self.drive / "DEKLUTR.FLS").read_bytes().decode("ascii")
        folders = ("D:\\UTILS\\", "D:\\GAMES\\")
        self.assertEqual([line for line in log.split("\r\n") if line.startswith(folders)],
                         ["D:\\GAMES\\TETRIS.ZIP", "D:\\GAMES\\OLD\\PONG.ZIP",
                          "D:\\UTILS\\EDIT.ZIP"])
        self.assertIn(f"{len(self.cleaned)} files processed", log)
        for name in kept:
            self.assertNotIn(pathlib.Path(name).name, out)

    def test_second_walk_appends_and_changes_nothing(self):
        self.assertEqual(self.run_program(["/a", "d:"])[0], 0)
        first_log = (self.drive / "DEKLUTR.FLS").read_bytes()
        stamps = {n: (self.drive / n).stat().st_mtime_ns for n in self.cleaned}
        self.assertEqual(self.run_program(["/a", "d:"])[0], 0)
        log = (self.drive / "DEKLUTR.FLS").read_bytes()
        self.assertTrue(log.startswith(first_log))
        self.assertIn(f"    For a savings of         {grouped(0)} Bytes.".encode(), log[len(first_log):])
        self.assertEqual(stamps, {n: (self.drive / n).stat().st_mtime_ns for n in self.cleaned})

    def test_the_first_and_the_last_drive_letter(self):
        # The drive folder mounted as A: or Z: too (the lists stay configured on D:); the
        # characters beside the letters name no drive.
        cases = [("a:", "A", 0), ("Z:", "Z", 0), ("@:", "A", 25), ("[:", "Z", 25),
                 ("`:", "A", 25), ("{:", "Z", 25)]
        for typed, mounted, code in cases:
            with self.subTest(typed=typed, mounted=mounted):
                (self.drive / "DEKLUTR.FLS").unlink(missing_ok=True)
                make_archive(self.drive / "ROOT.ZIP", ["README.TXT", "FILE_ID.DIZ"])
                env = dict(self.env)
                env["DEKLUTR_DRIVE_" + mounted] = str(self.drive)
                done = subprocess.run([str(self.bin / "deklutr"), "/a", typed], cwd=self.tmp.name,
                                      env=env, input=b"", capture_output=True, timeout=120)
                self.assertEqual(done.returncode, code, done.stdout)
                with zipfile.ZipFile(self.drive / "ROOT.ZIP") as archive:
                    names = archive.namelist()
                if code != 0:
                    self.assertEqual(names, ["README.TXT", "FILE_ID.DIZ"])
                    self.assertFalse((self.drive / "DEKLUTR.FLS").exists())
                    continue
                self.assertEqual(names, ["README.TXT"])
                log = (self.drive / "DEKLUTR.FLS").read_bytes().decode("ascii").split("\r\n")
                self.assertEqual(log[:2], [f"{mounted}:\\HIDDEN~1 - not walked: hidden folder",
                                           f"{mounted}:\\ROOT.ZIP"])
                self.assertIn(f"{mounted}:\\GAMES\\TETRIS.ZIP", log)

    def test_esc_as_the_first_key_aborts_before_any_archive(self):
        sizes = {n: (self.drive / n).stat().st_size for n in self.cleaned}
        code, screen = self.run_program(["/a", "d:"], b"\x1b")
        self.assertEqual(code, 1)
        self.assertIn(" User aborted processing.", screen)
        # The hidden folder is named as the walk collects the folders, before the first poll.
        self.assertEqual((self.drive / "DEKLUTR.FLS").read_bytes(),
                         b"D:\\HIDDEN~1 - not walked: hidden folder\r\n"
                         b"\r\n ***** User aborted process *****\r\n\r\n")
        self.assertEqual(sizes, {n: (self.drive / n).stat().st_size for n in self.cleaned})

    def test_links_out_of_the_drive_are_not_written_through(self):
        outside = pathlib.Path(self.tmp.name) / "outside"
        outside.mkdir()
        # A log that is a dangling link: it cannot be created through the link.
        (self.drive / "DEKLUTR.FLS").symlink_to(outside / "LOG.TXT")
        code, screen = self.run_program(["/a", "d:"])
        self.assertEqual(code, 20, screen)
        self.assertIn(" Could not create file list. Exiting", screen)
        log = self.drive / "DEKLUTR.FLS"
        self.assertEqual(self.errors.splitlines(), [
            f"deklutr: {log} is a symbolic link; the log is never written through one",
            f"deklutr: cannot create {log}: access denied"])
        self.assertFalse((outside / "LOG.TXT").exists())
        # A log that links to a file outside: neither read nor written through the link, so it
        # cannot be created either.
        (outside / "LOG.TXT").write_bytes(b"kept\r\n")
        code, screen = self.run_program(["/a", "d:"])
        self.assertEqual(code, 20, screen)
        self.assertIn(" Could not create file list. Exiting", screen)
        self.assertEqual(self.errors.splitlines(), [
            f"deklutr: {log} is a symbolic link; the log is never written through one",
            f"deklutr: cannot create {log}: access denied"])
        self.assertEqual((outside / "LOG.TXT").read_bytes(), b"kept\r\n")
        # An archive reached through a link to a folder outside is not cleaned.
        (self.drive / "DEKLUTR.FLS").unlink()
        make_archive(outside / "OUT.ZIP", ["README.TXT", "FILE_ID.DIZ"])
        before = (outside / "OUT.ZIP").read_bytes()
        (self.drive / "AWAY").symlink_to(outside)
        self.env["DEKLUTR_DRIVE_D"] = str(self.drive)
        done = subprocess.run([str(self.bin / "deklutr"), "/s", "D:\\AWAY\\OUT"],
                              cwd=self.drive, env=self.env, input=b"", capture_output=True,
                              timeout=60)
        self.assertEqual(done.returncode, 103, done.stdout)
        self.assertEqual((outside / "OUT.ZIP").read_bytes(), before)

    def test_a_snapshot_made_of_hard_links_keeps_the_originals(self):
        # A backup made with cp -al shares every file with the drive; a walk of the drive
        # cleans its archives and leaves each snapshot archive byte for byte as it was.
        snapshot = pathlib.Path(self.tmp.name) / "snapshot"
        subprocess.run(["cp", "-al", str(self.drive), str(snapshot)], check=True)
        # The walk's list and comment files may have one name only (test_shared_lists): the
        # snapshot keeps copies of them.
        for name in ("DEKLUTR.LST", "DEKLUTR.CMT"):
            (snapshot / name).unlink()
            shutil.copy2(self.drive / name, snapshot / name)
        archives = self.cleaned + self.skipped
        before = {name: (self.drive / name).read_bytes() for name in archives}
        code, screen = self.run_program(["/a", "d:"])
        self.assertEqual(code, 0, screen)
        for name in archives:
            with self.subTest(name=name):
                self.assertEqual((snapshot / name).read_bytes(), before[name])
        for name in self.cleaned:
            with self.subTest(cleaned=name):
                with zipfile.ZipFile(self.drive / name) as archive:
                    self.assertEqual(archive.namelist(), ["README.TXT"])
                    self.assertEqual(archive.comment, COMMENT)
                self.assertEqual((self.drive / name).stat().st_nlink, 1)

    def test_a_lone_interpreter_runs_no_program_from_the_walked_folder(self):
        # COMSPEC names a copy of the interpreter with no tools beside it and none on PATH: a
        # pkzip among the archives is still never run; the commands find no archiver.
        lone = pathlib.Path(self.tmp.name) / "lone"
        lone.mkdir()
        shutil.copy2(BIN / "dos-command", lone / "dos-command")
        ran = pathlib.Path(self.tmp.name) / "planted-ran"
        planted = self.drive / "GAMES" / "pkzip"
        planted.write_text(f"#!/bin/sh\necho ran >> {ran}\n")
        planted.chmod(0o755)
        self.env.update(COMSPEC=str(lone / "dos-command"), PATH=str(lone))
        before = (self.drive / "GAMES/TETRIS.ZIP").read_bytes()
        self.run_program(["/a", "d:"])
        log = (self.drive / "DEKLUTR.FLS").read_bytes()
        self.assertIn(b"D:\\GAMES\\TETRIS.ZIP - not cleaned: PkZip not found", log)
        done = subprocess.run([str(self.bin / "deklutr"), "/s", "TETRIS.ZIP"],
                              cwd=self.drive / "GAMES", env=self.env, input=b"",
                              capture_output=True, timeout=60)
        self.assertIn(b"TETRIS.ZIP - not cleaned: PkZip not found", done.stderr)
        self.assertFalse(ran.exists())
        self.assertEqual((self.drive / "GAMES/TETRIS.ZIP").read_bytes(), before)

if __name__ == "__main__":
    unittest.main()
