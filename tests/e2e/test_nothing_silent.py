"""Set-ups and archives the program cannot clean, tried as a user would on the host binaries: each
either cleans or says why not, on the screen, in the log or on standard error."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from test_walk_host import COMMENT, LIST, make_archive, program_copy_and_drive
from zip_tools_support import NOBODY, as_nobody, can_run_as_nobody
from zip_tools_support import unzip_test

BIN = pathlib.Path(os.environ.get("DKL_BIN_DIR", "../../build/bin")).resolve()
MEMBERS = ["README.TXT", "FILE_ID.DIZ", "ADVERT.TXT"]


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if (not k.startswith("DEKLUTR_") or k == "DEKLUTR_JOBS") and k != "COMSPEC"}
    env.update(extra)
    return env


def run(program, args, cwd, env, keys=b"", preexec_fn=None):
    done = subprocess.run([str(program), *args], cwd=cwd, env=env, input=keys,
                          capture_output=True, timeout=120, preexec_fn=preexec_fn)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def cut_comment(path):
    """An archive whose end record's comment length runs 10 bytes past the end of the file."""
    make_archive(path, MEMBERS, comment=b"Downloaded from the best BBS in town")
    data = path.read_bytes()
    path.write_bytes(data[:-10])


class DamagedArchivesTest(unittest.TestCase):
    """A walk over archives the tools refuse: each log line names the reason; the one whose only
    fault is a comment cut short is cleaned."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = pathlib.Path(self.tmp.name)
        self.bin, self.drive = program_copy_and_drive(root)
        self.env = clean_env(DEKLUTR_DRIVE_D=str(self.drive))

    def tearDown(self):
        self.tmp.cleanup()

    def test_each_archive_not_cleaned_is_logged_with_its_reason(self):
        self.assertEqual(run(self.bin / "deklutr", ["/i"], self.tmp.name, self.env,
                             b"Yd:\\\rYx")[0], 0)
        good = self.drive / "good.zip"
        make_archive(good, MEMBERS)
        noise = self.drive / "random bytes.zip"
        noise.write_bytes(os.urandom(3000))
        truncated = self.drive / "TRUNC.ZIP"
        make_archive(truncated, MEMBERS)
        truncated.write_bytes(truncated.read_bytes()[:200])
        almost = self.drive / "almost complete.zip"
        cut_comment(almost)
        refused = {p: p.read_bytes() for p in (noise, truncated)}

        code, screen, _ = run(self.bin / "deklutr", ["/a", "d:"], self.tmp.name, self.env)
        self.assertEqual(code, 40, screen)
        self.assertEqual(screen.splitlines()[-1],
                         "2 archives not cleaned; their reasons are in D:\\DEKLUTR.FLS")
        log = (self.drive / "DEKLUTR.FLS").read_bytes().decode("cp437").split("\r\n")
        # Listed a to z, folded; the cleaned ones keep their plain line.
        self.assertEqual(log[:4], [
            "D:\\ALMOST~1.ZIP",
            "D:\\GOOD.ZIP",
            "D:\\RANDOM~1.ZIP - not cleaned: not a ZIP archive",
            "D:\\TRUNC.ZIP - not cleaned: truncated",
        ])
        self.assertIn("4 files processed totaling", log[5])
        for path, data in refused.items():
            self.assertEqual(path.read_bytes(), data, path.name)
        for path in (good, almost):
            with zipfile.ZipFile(path) as archive:
                self.assertEqual(archive.namelist(), ["README.TXT"], path.name)
                self.assertEqual(archive.comment, COMMENT, path.name)
            self.assertEqual(unzip_test(path)[0], 0, path.name)

    def test_an_unconfigured_copy_uses_the_folders_lists_else_the_checked_ones(self):
        # Never configured: a folder's own comment file is used there; where a folder has none,
        # its archives get the file the check before the walk found in the root.
        folder = self.drive / "GAMES"
        make_archive(folder / "TETRIS.ZIP", MEMBERS)
        own = self.drive / "OWN"
        make_archive(own / "PONG.ZIP", MEMBERS)
        (own / "DEKLUTR.CMT").write_bytes(b"Our own.\r\n")
        code, screen, _ = run(self.bin / "deklutr", ["/a", "d:"], self.tmp.name, self.env)
        self.assertEqual(code, 0, screen)
        log = (self.drive / "DEKLUTR.FLS").read_bytes().decode("cp437").split("\r\n")
        self.assertEqual(log[:2], ["D:\\GAMES\\TETRIS.ZIP", "D:\\OWN\\PONG.ZIP"])
        for path, comment in ((folder / "TETRIS.ZIP", COMMENT), (own / "PONG.ZIP", b"Our own.")):
            with zipfile.ZipFile(path) as archive:
                self.assertEqual(archive.namelist(), ["README.TXT"], path.name)
                self.assertEqual(archive.comment.rstrip(b"\r\n"), comment.rstrip(b"\r\n"))

    def test_one_archive_not_cleaned_says_why_on_standard_error(self):
        (self.drive / "DEKLUTR.LST").rename(self.drive / "LISTS.TXT")
        shutil.copy(self.drive / "DEKLUTR.CMT", self.drive / "DEKLUTR.LST")  # no list at all
        (self.drive / "notzip.zip").write_bytes(b"not an archive at all")
        code, screen, errors = run(self.bin / "deklutr", ["/s", "notzip.zip"], self.drive,
                                   self.env)
        self.assertEqual(code, 40, screen)
        self.assertEqual(screen.splitlines()[2], " Saving    - > 0" + " " * 16 + "Bytes.")
        self.assertEqual(errors,
                         "deklutr: notzip.zip - not cleaned: not a ZIP archive\n")

    def test_a_comment_that_would_hide_the_archive_is_not_stored(self):
        # A comment file ending in an end record: stored, it would make every cleaned archive
        # read as empty. Nothing else is to be cleaned, so the archive stays as it was.
        (self.drive / "DEKLUTR.CMT").write_bytes(
            COMMENT + b"PK\x05\x06" + bytes(16) + b"\x00\x00")
        archive = self.drive / "PLAIN.ZIP"
        make_archive(archive, ["README.TXT"])
        before = archive.read_bytes()
        code, screen, errors = run(self.bin / "deklutr", ["/s", "PLAIN.ZIP"], self.drive,
                                   self.env)
        self.assertEqual(code, 40, screen)
        # The record of what was done follows: the companion found nothing to strip.
        self.assertEqual(errors, "deklutr: PLAIN.ZIP - not cleaned: comment holds an end record\n"
                                 "\tstripped\t0\t0\n")
        self.assertEqual(archive.read_bytes(), before)


class InstalledCopyTest(unittest.TestCase):
    """A copy of an installed program, COMSPEC unset: it finds the installed interpreter beside
    its bin/, or says where it looked and ends with exit code 30."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.destdir = pathlib.Path(cls.tmp.name) / "root"
        done = subprocess.run(["cmake", "--install", str(BIN.parent), "--prefix", "/usr"],
                              env=dict(os.environ, DESTDIR=str(cls.destdir)),
                              capture_output=True, timeout=120)
        if done.returncode != 0:
            raise AssertionError(done.stdout.decode() + done.stderr.decode())
        cls.usr = cls.destdir / "usr"

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.home = pathlib.Path(tempfile.mkdtemp(dir=self.tmp.name))
        self.drive = self.home / "archives"
        self.drive.mkdir()
        (self.drive / "DEKLUTR.LST").write_bytes(LIST)
        (self.drive / "DEKLUTR.CMT").write_bytes(COMMENT)
        make_archive(self.drive / "GAME.ZIP", MEMBERS)
        self.env = clean_env(DEKLUTR_DRIVE_D=str(self.drive), PATH="/usr/bin:/bin")

    def configure_and_walk(self, program):
        self.assertEqual(run(program, ["/i"], self.home, self.env, b"Yd:\\\rYx")[0], 0)
        return run(program, ["/a", "d:"], self.home, self.env)

    def test_a_copy_in_a_tree_of_its_own_finds_its_libexec(self):
        prefix = self.home / "opt"
        shutil.copytree(self.usr / "libexec", prefix / "libexec")
        (prefix / "bin").mkdir()
        shutil.copy2(self.usr / "bin/deklutr", prefix / "bin/deklutr")
        code, screen, errors = self.configure_and_walk(prefix / "bin/deklutr")
        self.assertEqual(code, 0, screen + errors)
        with zipfile.ZipFile(self.drive / "GAME.ZIP") as archive:
            self.assertEqual(archive.namelist(), ["README.TXT"])

    @unittest.skipIf(any(pathlib.Path(folder, "dos-command").exists()
                         for folder in ("/usr/local/libexec/deklutr", "/usr/libexec/deklutr")),
                     "an installed interpreter would be found")
    def test_a_copy_alone_says_where_it_looked(self):
        (self.home / "bin").mkdir()
        program = self.home / "bin/deklutr"
        shutil.copy2(self.usr / "bin/deklutr", program)
        before = (self.drive / "GAME.ZIP").read_bytes()
        code, screen, errors = self.configure_and_walk(program)
        self.assertEqual(code, 30)
        self.assertIn(f" Command interpreter {self.home / 'bin/dos-command'} cannot be "
                      "started.  Exiting", screen.replace("\n", ""))
        self.assertEqual(errors, (
            "deklutr: no command interpreter: COMSPEC is unset and dos-command is not in "
            f"{self.home / 'bin'}, {self.home / 'libexec/deklutr'}, /usr/local/libexec/deklutr "
            "or /usr/libexec/deklutr; set COMSPEC to its path, for example "
            "COMSPEC=/usr/local/libexec/deklutr/dos-command\n"))
        self.assertEqual((self.drive / "GAME.ZIP").read_bytes(), before)
        self.assertEqual((self.drive / "DEKLUTR.FLS").read_bytes(), b"")


class SetupHintsTest(unittest.TestCase):
    """The two set-up errors come with the cause on standard error; /i stores a path that
    works from anywhere."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        self.bin, self.drive = program_copy_and_drive(self.root)
        self.program = self.bin / "deklutr"

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_drive_that_is_not_mounted_says_how_to_mount_it(self):
        missing = self.root / "no such folder"
        cases = [
            (["/a", "d:"], {}, "deklutr: drive D: is not mounted (DEKLUTR_DRIVE_D is unset); "
             "mount the folder to walk as that drive, for example: "
             "DEKLUTR_DRIVE_D=~/archives deklutr /a d:\n"),
            (["/a", "e:"], {"DEKLUTR_DRIVE_E": str(missing)},
             f"deklutr: drive E: is not mounted: DEKLUTR_DRIVE_E={missing} is not a folder; "
             "mount the folder to walk as that drive, for example: "
             "DEKLUTR_DRIVE_E=~/archives deklutr /a e:\n"),
            (["/a"], {}, "deklutr: /a needs a drive letter; mount the folder to walk as a "
             "drive, for example: DEKLUTR_DRIVE_D=~/archives deklutr /a d:\n"),
        ]
        for args, extra, hint in cases:
            with self.subTest(args=args, extra=extra):
                env = clean_env(DEKLUTR_DRIVE_C=str(self.root), **extra)
                code, screen, errors = run(self.program, args, self.root, env)
                self.assertEqual(code, 25)
                self.assertEqual(screen.splitlines()[0], " Could not log to drive. Exiting")
                self.assertEqual(errors, hint)

    @unittest.skipUnless(can_run_as_nobody(), "needs to run as another user")
    def test_a_setting_that_cannot_be_stored_names_the_cause(self):
        program = self.root / "installed" / "deklutr"
        program.parent.mkdir()
        shutil.copy2(self.program, program)
        program.chmod(0o755)
        preexec = as_nobody()
        if preexec is None:
            program.chmod(0o555)
        else:
            self.root.chmod(0o755)  # nobody may reach the program, but not write it
        env = clean_env(DEKLUTR_DRIVE_C=str(self.root))
        code, screen, errors = run(program, ["/i"], "/", env, b"Yd:\\\rYx", preexec_fn=preexec)
        self.assertEqual(code, 200, screen)
        # Refused before the dialogue asks anything: the screen holds the exit message alone.
        self.assertEqual([line for line in screen.splitlines() if line],
                         [" You must run this option with DEKLUTR.EXE in the current directory."])
        self.assertEqual(errors.splitlines()[0],
                         f"deklutr: the setting cannot be stored in {program}: the file is not "
                         "writable by you (Permission denied)")
        self.assertIn("~/.config/deklutr/", errors.splitlines()[1])

    def test_a_host_path_typed_at_i_is_stored_with_its_drive(self):
        lists = self.root / "lists"
        lists.mkdir()
        for name in ("DEKLUTR.LST", "DEKLUTR.CMT"):
            (self.drive / name).rename(lists / name)
        make_archive(self.drive / "GAME.ZIP", MEMBERS)
        env = clean_env(DEKLUTR_DRIVE_D=str(self.drive))  # C: is the host's root
        typed = str(lists).encode()
        self.assertLessEqual(len(typed), 39)
        code, screen, errors = run(self.program, ["/i"], self.root, env, b"Y" + typed + b"\rYx")
        self.assertEqual((code, errors), (0, ""), screen)
        # From another directory, walking another drive: the lists are still found.
        code, screen, errors = run(self.program, ["/a", "d:"], self.drive, env)
        self.assertEqual(code, 0, screen + errors)
        with zipfile.ZipFile(self.drive / "GAME.ZIP") as archive:
            self.assertEqual(archive.namelist(), ["README.TXT"])
            self.assertEqual(archive.comment, COMMENT)

    def test_a_folder_without_the_list_files_is_stored_with_a_warning(self):
        env = clean_env(DEKLUTR_DRIVE_D=str(self.drive))
        code, screen, errors = run(self.program, ["/i"], self.root, env, b"Yd:\\nowhere\rYx")
        self.assertEqual(code, 0)
        self.assertIn(" Initilization complete.", screen)
        self.assertEqual(errors, f"deklutr: warning: {self.drive / 'NOWHERE'} holds no "
                                 "DEKLUTR.LST or DEKLUTR.CMT; /s and /a end with exit code 15 "
                                 "until it does\n")


if __name__ == "__main__":
    unittest.main()
