"""The deklutr binary as a user runs it from a shell: what it prints and how it exits."""

import os
import pathlib
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest
import zipfile

BIN = pathlib.Path(os.environ.get("DKL_BIN_DIR", "../../build/bin"))
DEKLUTR = BIN / "deklutr"

# The usage text, as the unit tests expect it too, and the empty line that ends it.
USAGE = (pathlib.Path(__file__).parent.parent / "fixtures" / "usage.txt").read_text().split("\n")


def run_with_errors(args, cwd, env_extra=None, stdin=b""):
    """The exit code, the lines of standard output and the text of standard error."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("DEKLUTR_DRIVE_")}
    env.pop("COMSPEC", None)
    env.update(env_extra or {})
    done = subprocess.run([str(DEKLUTR), *args], cwd=cwd, env=env, input=stdin,
                          capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode("utf-8").split("\n"), done.stderr.decode("utf-8")


def run(args, cwd, env_extra=None, stdin=b""):
    return run_with_errors(args, cwd, env_extra, stdin)[:2]


class ExitsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        self.env = {"DEKLUTR_DRIVE_C": str(self.root)}

    def tearDown(self):
        self.tmp.cleanup()

    def test_no_arguments_prints_the_usage_text(self):
        code, lines = run([], self.root, self.env)
        self.assertEqual(code, 0)
        self.assertEqual(lines[: len(USAGE)], USAGE)

    def test_drive_that_cannot_be_entered(self):
        for args in (["/a"], ["/a", "q:"]):
            with self.subTest(args=args):
                code, lines = run(args, self.root, self.env)
                self.assertEqual(code, 25)
                self.assertEqual(lines[0], " Could not log to drive. Exiting")
                self.assertFalse((self.root / "DEKLUTR.FLS").exists())

    def test_missing_list_file(self):
        code, lines = run(["/s", "x.zip"], self.root, self.env)
        self.assertEqual(code, 15)
        self.assertEqual(lines[0], " File DEKLUTR.LST not found.  Exiting")


class EndingSignalTest(unittest.TestCase):
    """Without a terminal, SIGINT, SIGTERM and SIGHUP end a run as Ctrl-C does: exit code 255 and
    the last screen still printed."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("DEKLUTR_DRIVE_")}
        self.env["DEKLUTR_DRIVE_C"] = str(self.root)

    def tearDown(self):
        self.tmp.cleanup()

    def test_signal_while_a_question_waits_for_a_key(self):
        program = self.root / "deklutr"
        shutil.copy2(DEKLUTR, program)
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number):
                # Standard input stays open and silent: the screen polls for its answer.
                child = subprocess.Popen([str(program), "/i"], cwd=self.root, env=self.env,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                time.sleep(0.5)
                child.send_signal(number)
                out, _ = child.communicate(timeout=30)
                child.stdin.close()
                self.assertEqual(child.returncode, 255)
                self.assertIn("Do you wish to change anything : :", out.decode())

    def test_signal_during_a_child_lets_the_archive_finish_its_commands(self):
        (self.root / "DEKLUTR.LST").write_bytes(b"X\r\n")
        (self.root / "DEKLUTR.CMT").write_bytes(b"X\r\n")
        (self.root / "A.ZIP").write_bytes(b"z" * 10)
        started = self.root / "started"
        comspec = self.root / "slow-command"
        comspec.write_text(f"#!/bin/sh\necho \"$1\" >> '{started}'\nsleep 1\n")
        comspec.chmod(0o755)
        child = subprocess.Popen([str(DEKLUTR), "/s", "A"], cwd=self.root,
                                 env=dict(self.env, COMSPEC=str(comspec)),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not started.exists() and time.monotonic() < deadline:
            time.sleep(0.02)
        child.send_signal(signal.SIGTERM)
        out, _ = child.communicate(timeout=30)
        self.assertEqual(child.returncode, 255)
        self.assertEqual(len(started.read_text().splitlines()), 3)
        self.assertTrue(out.decode().startswith("Before DKL - > 10 "))


class SingleArchiveTest(unittest.TestCase):
    """One archive through a command interpreter that only records what it was given."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        self.work = self.root / "Work"
        self.work.mkdir()
        (self.work / "DEKLUTR.LST").write_bytes(b"FILE_ID.DIZ\r\n")
        (self.work / "DEKLUTR.CMT").write_bytes(b"Cleaned.\r\n")
        self.record = self.root / "record.txt"
        self.comspec = self.root / "record-command"
#Shrinks the archive on the delete command, as an archiver would.
        self.comspec.write_text(
            "#!/bin/sh\n"
            f"printf '%s|%s|%s\\n' \"$#\" \"$1\" \"$(pwd)\" >> '{self.record}'\n"
            "case \"$1\" in *' -d @'*) truncate -s 1000 ARCHIVE.ZIP ;; esac\n")
        self.comspec.chmod(self.comspec.stat().st_mode | stat.S_IXUSR)
        self.env = {"DEKLUTR_DRIVE_C": str(self.root), "COMSPEC": str(self.comspec)}

    def tearDown(self):
        self.tmp.cleanup()

    def test_commands_tails_directory_and_report(self):
        (self.work / "ARCHIVE.ZIP").write_bytes(b"z" * 123456)
        code, lines = run(["/s", "archive"], self.work, self.env)
        self.assertEqual(code, 0, lines)
        self.assertEqual(lines[:3], [
            "Before DKL - > 123,456         Bytes.",
            "After DKL  - > 1,000            Bytes.",
            " Saving    - > 122,456         Bytes.",
        ])
        runs = self.record.read_text().splitlines()
        self.assertEqual(runs, [
            f"1|/C PkZip archive.ZIP -d @DEKLUTR.LST >nul|{self.work}",
            f"1|/C PkZip archive.ZIP -z<DEKLUTR.CMT >nul|{self.work}",
            f"1|/C Nobadge archive.ZIP >nul|{self.work}",
        ])

    def test_interpreter_deep_in_the_host_tree_still_runs(self):
        # DOS holds a program path to 79 characters; a host path is never cut.
        deep = self.root / ("d" * 60) / ("e" * 30)
        deep.mkdir(parents=True)
        comspec = deep / "record-command"
        shutil.copy2(self.comspec, comspec)
        (self.work / "ARCHIVE.ZIP").write_bytes(b"z" * 5000)
        code, lines = run(["/s", "archive"], self.work, dict(self.env, COMSPEC=str(comspec)))
        self.assertEqual(code, 0, lines)
        self.assertEqual(lines[1], "After DKL  - > 1,000" + " " * 12 + "Bytes.")
        self.assertEqual(len(self.record.read_text().splitlines()), 3)

    def test_a_foreign_interpreter_with_a_build_id_is_not_taken_for_the_bundled_one(self):
        # Another program's build ID never matches the bundled interpreter's: true runs as
        # itself and cleans nothing, though the tools lie beside it, where the bundled
        # interpreter would find them.
        system_true = pathlib.Path(shutil.which("true") or "/bin/true").resolve()
        notes = subprocess.run(["readelf", "-n", str(system_true)], capture_output=True,
                               check=False)
        if b"Build ID" not in notes.stdout:
            self.skipTest("no ELF with a build ID to stand in for a foreign interpreter")
        foreign = self.root / "foreign"
        foreign.mkdir()
        true = foreign / "true"
        shutil.copy2(system_true, true)
        for name in ("pkzip", "nobadge"):
            shutil.copy2(BIN / name, foreign / name)
        with zipfile.ZipFile(self.work / "GAME.ZIP", "w") as archive:
            archive.writestr("GAME.EXE", "game" * 100)
            archive.writestr("FILE_ID.DIZ", "advert")
        before = (self.work / "GAME.ZIP").read_bytes()
        run(["/s", "game"], self.work, dict(self.env, COMSPEC=str(true)))
        self.assertEqual((self.work / "GAME.ZIP").read_bytes(), before)

    def test_tools_installed_under_a_name_code_page_437_lacks(self):
        # The bundled interpreter is named in code page 437 with a stand-in for the euro sign;
        # it must still be the one that runs.
        install = self.root / "tools \u20ac"
        install.mkdir()
        for name in ("deklutr", "dos-command", "pkzip", "nobadge"):
            shutil.copy2(BIN / name, install / name)
        with zipfile.ZipFile(self.work / "GAME.ZIP", "w") as archive:
            archive.writestr("GAME.EXE", "game" * 100)
            archive.writestr("FILE_ID.DIZ", "advert")
        env = {k: v for k, v in self.env.items() if k != "COMSPEC"}
        done = subprocess.run([str(install / "deklutr"), "/s", "game"], cwd=self.work, env=env,
                              input=b"", capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)
        with zipfile.ZipFile(self.work / "GAME.ZIP") as archive:
            self.assertEqual(archive.namelist(), ["GAME.EXE"])
            self.assertEqual(archive.comment, b"Cleaned.\r\n")

    def test_missing_archive_runs_nothing(self):
        for name in ("nothere.zip", "Star Quest v1.8.zip"):
            with self.subTest(name=name):
                code, lines, errors = run_with_errors(["/s", name], self.work, self.env)
                self.assertEqual(code, 103)
                self.assertEqual(lines[0], "Runtime error 103 at CleanArchive.")
                self.assertFalse(self.record.exists())
                # Standard error says which host file was looked for.
                self.assertEqual(errors, f"deklutr: {name} - not processed: not found "
                                         f"(looked for {self.work / name})\n")

    def test_host_name_a_command_cannot_carry_goes_by_its_dos_name(self):
        # "a<b.zip" would make the interpreter feed b.zip to the archiver and clean a.zip; a
        # name with blanks would be several words. Each is found by its host name as typed
        # (one argument, blanks and all) and its commands carry its DOS name.
        cases = [("a<b.zip", "A_B~1.ZIP"), ("a>b.zip", "A_B~1.ZIP"), ("a|b.zip", "A_B~1.ZIP"),
                 ("a;b.zip", "A_B~1.ZIP"), ("Star Quest v1.7.zip", "STARQU~1.ZIP")]
        for name, dos_name in cases:
            with self.subTest(name=name):
                for old in self.work.glob("*.zip"):
                    old.unlink()
                (self.work / name).write_bytes(b"z" * 100)
                (self.work / "A.ZIP").write_bytes(b"z" * 100)
                (self.work / "B.ZIP").write_bytes(b"z" * 100)
                self.record.unlink(missing_ok=True)
                code, lines = run(["/s", name], self.work, self.env)
                self.assertEqual(code, 0, lines)
                self.assertEqual(lines[0], "Before DKL - > 100" + " " * 13 + "Bytes.")
                tails = [line.split("|")[1] for line in self.record.read_text().splitlines()]
                self.assertEqual(tails, [f"/C PkZip {dos_name} -d @DEKLUTR.LST >nul",
                                         f"/C PkZip {dos_name} -z<DEKLUTR.CMT >nul",
                                         f"/C Nobadge {dos_name} >nul"])

    def test_start_directory_with_a_blank_in_its_name(self):
        folder = self.work / "My Archives"
        folder.mkdir()
        for name in ("DEKLUTR.LST", "DEKLUTR.CMT"):
            shutil.copy2(self.work / name, folder / name)
        (folder / "ARCHIVE.ZIP").write_bytes(b"z" * 5000)
        code, lines = run(["/s", "archive"], folder, self.env)
        self.assertEqual(code, 0, lines)
        self.assertEqual(lines[1], "After DKL  - > 1,000" + " " * 12 + "Bytes.")

    def test_an_interpreter_that_cannot_start_ends_the_run_before_anything_is_measured(self):
        (self.work / "ARCHIVE.ZIP").write_bytes(b"z" * 5000)
        not_executable = self.root / "not-executable"
        not_executable.write_text("#!/bin/sh\n")
        cases = [self.root / "no-such-program", self.root, not_executable]
        for comspec in cases:
            with self.subTest(comspec=comspec):
                code, lines = run(["/s", "ARCHIVE.ZIP"], self.work,
                                  dict(self.env, COMSPEC=str(comspec)))
                self.assertEqual(code, 30)
                # The screen's rows are 80 wide: the message runs on into the next.
                self.assertEqual("".join(lines[:2]).rstrip(),
                                 f" Command interpreter {comspec} cannot be started.  Exiting")
                self.assertNotIn("Before DKL", "\n".join(lines))
                self.assertEqual((self.work / "ARCHIVE.ZIP").stat().st_size, 5000)

    def test_an_empty_comspec_runs_nothing_and_measures_unchanged(self):
        (self.work / "ARCHIVE.ZIP").write_bytes(b"z" * 5000)
        code, lines = run(["/s", "ARCHIVE.ZIP"], self.work, dict(self.env, COMSPEC=""))
        self.assertEqual(code, 0)
        self.assertEqual(lines[2], " Saving    - > 0" + " " * 16 + "Bytes.")
        self.assertFalse(self.record.exists())


if __name__ == "__main__":
    unittest.main()
