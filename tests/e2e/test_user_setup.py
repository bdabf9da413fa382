"""A Linux user's setup: the lists from the environment or a config folder without touching the
program, /i that says first what it cannot do, and the usual options and exit codes."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from zip_tools_support import as_nobody, can_run_as_nobody

BIN = pathlib.Path(os.environ.get("DKL_BIN_DIR", "../../build/bin")).resolve()
DEKLUTR = BIN / "deklutr"
USAGE = (pathlib.Path(__file__).parent.parent / "fixtures" / "usage.txt").read_text().split("\n")
ADVERT = "ADVERT.TXT"


def make_archive(path):
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("GAME.EXE", b"game" * 50)
        archive.writestr(ADVERT, b"buy more" * 50)


def put_lists(folder, comment="cleaned by the user's lists"):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "DEKLUTR.LST").write_bytes(f"{ADVERT}\r\n".encode())
    (folder / "DEKLUTR.CMT").write_bytes(comment.encode() + b"\r\n")


class Host:
    """A temporary folder as C: with a home, a system config folder and a drive of archives."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        self.home = self.root / "home"
        self.xdg_dirs = self.root / "etc" / "xdg"
        self.drive = self.root / "drive"
        for folder in (self.home, self.xdg_dirs, self.drive / "SUB"):
            folder.mkdir(parents=True)

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("DEKLUTR_", "XDG_")) and k != "COMSPEC"}
        env.update(HOME=str(self.home), XDG_CONFIG_DIRS=str(self.xdg_dirs),
                   DEKLUTR_DRIVE_C=str(self.root), DEKLUTR_DRIVE_D=str(self.drive))
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def run(self, args, env, cwd=None, program=DEKLUTR, stdin=b"", preexec_fn=None):
        done = subprocess.run([str(program), *args], cwd=cwd or self.drive, env=env, input=stdin,
                              capture_output=True, timeout=60, preexec_fn=preexec_fn)
        return done.returncode, done.stdout.decode(), done.stderr.decode()


def comment_of(path):
    with zipfile.ZipFile(path) as archive:
        return archive.comment.decode().strip(), sorted(archive.namelist())


class ListSourcesTest(unittest.TestCase):
    def setUp(self):
        self.host = Host()

    def tearDown(self):
        self.host.tmp.cleanup()

    def test_the_first_source_that_holds_the_lists_cleans_every_archive_of_a_walk(self):
        h = self.host
        user = h.home / ".config" / "deklutr"
        system = h.xdg_dirs / "deklutr"
        elsewhere = h.root / "my lists"
        # Which folders get lists, the variables set, and whose comment the archives get.
        cases = [
            ("the user's config folder", [user], {}, user),
            ("XDG_CONFIG_HOME", [h.root / "cfg" / "deklutr"],
             {"XDG_CONFIG_HOME": str(h.root / "cfg")}, h.root / "cfg" / "deklutr"),
            ("the system's folder", [system], {}, system),
            ("the user's before the system's", [user, system], {}, user),
            ("a user folder without the list gives way", [system], {}, system),
            ("DEKLUTR_LISTS before all", [user, system, elsewhere],
             {"DEKLUTR_LISTS": str(elsewhere)}, elsewhere),
        ]
        for name, folders, extra, used in cases:
            with self.subTest(name):
                for folder in (user, system, elsewhere, h.root / "cfg"):
                    shutil.rmtree(folder, ignore_errors=True)
                user.mkdir(parents=True)  # always there, with lists or not
                for folder in folders:
                    put_lists(folder, comment=f"from {folder.relative_to(h.root)}")
                for archive in ("A.ZIP", "SUB/B.ZIP"):
                    make_archive(h.drive / archive)
                code, out, errors = h.run(["/a", "d:"], h.env(**extra), stdin=b"")
                self.assertEqual(code, 0, out + errors)
                for archive in ("A.ZIP", "SUB/B.ZIP"):
                    self.assertEqual(comment_of(h.drive / archive),
                                     (f"from {used.relative_to(h.root)}", ["GAME.EXE"]))
                (h.drive / "DEKLUTR.FLS").unlink()

    def test_the_stored_setting_comes_after_deklutr_lists_and_before_the_config_folders(self):
        h = self.host
        program = h.root / "bin" / "deklutr"
        program.parent.mkdir()
        shutil.copy2(DEKLUTR, program)
        stored, user, env_lists = h.root / "stored", h.home / ".config" / "deklutr", h.root / "env"
        for folder in (stored, user, env_lists):
            put_lists(folder, comment=f"from {folder.name}")
        code, out, errors = h.run(["/i"], h.env(), program=program, stdin=b"Yc:\\stored\rYx")
        self.assertEqual(code, 0, out + errors)
        for extra, used in (({}, "stored"), ({"DEKLUTR_LISTS": str(env_lists)}, "env")):
            extra["COMSPEC"] = str(BIN / "dos-command")  # the copy has no interpreter beside it
            with self.subTest(used):
                make_archive(h.drive / "A.ZIP")
                code, out, errors = h.run(["/s", "A.ZIP"], h.env(**extra), program=program)
                self.assertEqual(code, 0, out + errors)
                self.assertEqual(comment_of(h.drive / "A.ZIP"), (f"from {used}", ["GAME.EXE"]))

    def test_a_source_that_cannot_serve_is_refused_with_15(self):
        h = self.host
        outside = h.root.parent / (h.root.name + "-outside")  # on no drive once C: is h.root
        put_lists(outside)
        self.addCleanup(shutil.rmtree, outside, ignore_errors=True)
        user = h.home / ".config" / "deklutr"
        put_lists(user)
        deep = h.root / "/".join(f"folder{i:02d}" for i in range(11))
        put_lists(deep)
        cases = [  # the variables, the source named, the cause on standard error
            ({"DEKLUTR_LISTS": str(outside)}, f"DEKLUTR_LISTS={outside}",
             "no mounted drive reaches it"),
            ({"DEKLUTR_LISTS": str(h.root / "missing")}, f"DEKLUTR_LISTS={h.root / 'missing'}",
             "it is no folder"),
            ({"DEKLUTR_LISTS": str(deep)}, f"DEKLUTR_LISTS={deep}",
             "is too long for a command line"),
            # The user's folder holds the lists, but C: is another folder now: no fall-through.
            ({"DEKLUTR_DRIVE_C": str(h.drive)}, f"{user}/", "no mounted drive reaches it"),
        ]
        for extra, named, cause in cases:
            with self.subTest(named):
                make_archive(h.drive / "A.ZIP")
                before = (h.drive / "A.ZIP").read_bytes()
                code, out, errors = h.run(["/s", "A.ZIP"], h.env(**extra))
                self.assertEqual(code, 15, out + errors)
                self.assertIn(f" Lists folder {named} not usable.  Exiting", out.replace("\n", ""))
                self.assertIn(named, errors)
                self.assertIn(cause, errors)
                self.assertEqual((h.drive / "A.ZIP").read_bytes(), before)

    def test_missing_lists_name_the_places_looked_in(self):
        h = self.host
        make_archive(h.drive / "A.ZIP")
        code, out, errors = h.run(["/s", "A.ZIP"], h.env())
        self.assertEqual(code, 15)
        self.assertEqual(out.splitlines()[0], " File DEKLUTR.LST not found.  Exiting")
        looked, how = errors.splitlines()
        self.assertEqual(looked, "deklutr: the lists were looked for in: DEKLUTR_LISTS (unset); "
                                 "the folder stored by /i (none stored); "
                                 f"{h.home}/.config/deklutr/ (no DEKLUTR.LST); "
                                 f"{h.xdg_dirs}/deklutr/ (no DEKLUTR.LST); "
                                 f"the current directory, D:\\ ({h.drive})")
        self.assertIn("~/.config/deklutr/", how)
        self.assertIn("DEKLUTR_LISTS=", how)

    def test_missing_lists_from_cron_say_home_is_unset(self):
        h = self.host
        make_archive(h.drive / "A.ZIP")
        code, _, errors = h.run(["/a", "d:"], h.env(HOME=None), stdin=b"")
        self.assertEqual(code, 15)
        self.assertIn("the folder stored by /i (none stored); ~/.config/deklutr/ (HOME is unset); "
                      f"{h.xdg_dirs}/deklutr/ (no DEKLUTR.LST)", errors.splitlines()[0])


class OptionsTest(unittest.TestCase):
    def setUp(self):
        self.host = Host()

    def tearDown(self):
        self.host.tmp.cleanup()

    def test_options_and_exit_codes(self):
        h = self.host
        usage = [line for line in USAGE if line]
        cases = [  # arguments, exit code, what standard output starts with
            ([], 0, usage),
            (["--help"], 0, usage),
            (["-h"], 0, usage),
            (["/?"], 0, usage),
            (["--version"], 0, ["deklutr 3.1.0"]),
            (["/x"], 64, usage),
            (["-a", "d:"], 64, usage),
            (["/s"], 64, usage),
            (["/a", "d:", "/s", "x.zip"], 64, usage),
            (["--version", "/s"], 64, usage),
            (["/a"], 25, [" Could not log to drive. Exiting"]),
        ]
        for args, expected_code, first in cases:
            with self.subTest(args=args):
                code, out, errors = h.run(args, h.env())
                self.assertEqual(code, expected_code, out + errors)
                lines = [line for line in out.splitlines() if line]
                self.assertEqual(lines[: len(first)], first)

    def test_a_guessed_option_changes_no_archive_and_writes_no_log(self):
        h = self.host
        put_lists(h.home / ".config" / "deklutr")
        make_archive(h.drive / "A.ZIP")
        make_archive(h.drive / "SUB" / "B.ZIP")
        archives = [h.drive / "A.ZIP", h.drive / "SUB" / "B.ZIP"]
        before = [(path.read_bytes(), path.stat().st_mtime_ns) for path in archives]
        usage = [line for line in USAGE if line]
        for args in (["-p", "/a", "d:"], ["/a", "d:", "--dry-run"], ["/a", "d:", "/x"],
                     ["/a", "d:", "-n"], ["/p", "/a", "d:", "--preview"], ["/s", "A.ZIP", "-p"],
                     ["/a", "d:", "--help"]):
            with self.subTest(args=args):
                code, out, errors = h.run(args, h.env(), stdin=b"")
                self.assertEqual(code, 64, out + errors)
                self.assertEqual([line for line in out.splitlines() if line], usage)
                self.assertEqual([(path.read_bytes(), path.stat().st_mtime_ns)
                                  for path in archives], before)
                self.assertFalse((h.drive / "DEKLUTR.FLS").exists())
        # The same drive, asked properly, is cleaned.
        code, out, errors = h.run(["/a", "d:"], h.env(), stdin=b"")
        self.assertEqual(code, 0, out + errors)
        self.assertEqual(comment_of(h.drive / "A.ZIP")[1], ["GAME.EXE"])

    def test_help_and_version_answer_whatever_the_environment_holds(self):
        h = self.host
        usage = [line for line in USAGE if line]
        for extra in ({"DEKLUTR_JOBS": "abc"}, {"DEKLUTR_JOBS": "0"},
                      {"DEKLUTR_DRIVE_C": str(h.root / "nowhere")},
                      {"DEKLUTR_DRIVE_C": str(h.root / "nowhere"), "DEKLUTR_DRIVE_D": None},
                      {"DEKLUTR_LISTS": str(h.root / "nowhere")}, {"HOME": None}):
            for args, first in ((["--help"], usage), (["-h"], usage), (["/?"], usage),
                                (["--version"], ["deklutr 3.1.0"])):
                with self.subTest(env=extra, args=args):
                    code, out, errors = h.run(args, h.env(**extra))
                    self.assertEqual(code, 0, out + errors)
                    lines = [line for line in out.splitlines() if line]
                    self.assertEqual(lines[: len(first)], first)
                    self.assertEqual(errors, "")

    def test_help_tells_the_linux_ways_and_the_lists_in_effect(self):
        h = self.host
        put_lists(h.home / ".config" / "deklutr")
        code, out, _ = h.run(["--help"], h.env())
        self.assertEqual(code, 0)
        self.assertIn("DEKLUTR_DRIVE_L=/folder", out)
        self.assertIn("man deklutr", out)
        self.assertIn(f"   Now: {h.home}/.config/deklutr/ (C:\\HOME\\CONFIG~1\\DEKLUTR\\)", out)


class ConfigRefusalTest(unittest.TestCase):
    def setUp(self):
        self.host = Host()

    def tearDown(self):
        self.host.tmp.cleanup()

    @unittest.skipUnless(can_run_as_nobody(), "needs to run as another user")
    def test_i_on_a_program_the_user_cannot_replace_ends_before_asking(self):
        h = self.host
        h.root.chmod(0o755)
        folder = h.root / "installed"
        folder.mkdir()
        program = folder / "deklutr"
        shutil.copy2(DEKLUTR, program)
        cases = [  # mode of the program, mode of its folder, the cause told
            (0o755, 0o755, "the file is not writable by you (Permission denied)"),
            (0o777, 0o755, f"its folder {folder} takes no new file from you (Permission denied)"),
        ]
        for program_mode, folder_mode, cause in cases:
            with self.subTest(cause):
                program.chmod(program_mode)
                folder.chmod(folder_mode)
                before = program.read_bytes()
                # Keys that would store a folder if the dialogue ran.
                code, out, errors = h.run(["/i"], h.env(), cwd="/", program=program,
                                          stdin=b"Yd:\\\rYx", preexec_fn=as_nobody())
                self.assertEqual(code, 200, out + errors)
                self.assertEqual([line for line in out.splitlines() if line],
                                 [" You must run this option with DEKLUTR.EXE in the current "
                                  "directory."])
                told = errors.splitlines()
                self.assertEqual(told[0],
                                 f"deklutr: the setting cannot be stored in {program}: {cause}")
                self.assertIn("~/.config/deklutr/", told[1])
                self.assertEqual(program.read_bytes(), before)
                self.assertEqual(sorted(p.name for p in folder.iterdir()), ["deklutr"])


if __name__ == "__main__":
    unittest.main()
