"""Walks as scripts, daemons and job runners start them: an odd parent, a second walk of the same
drive, a signal, a run as root. Whatever happens, the exit code, the log and the archives say
what was done."""

import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from test_walk_host import make_archive, program_copy_and_drive

MEMBERS = ["README.TXT", "FILE_ID.DIZ"]


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("DEKLUTR_") and k != "COMSPEC"}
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
            ("bundled tools", {}, "D:\\BAD.ZIP - not cleaned: damaged or not a ZIP archive\r\n"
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


if __name__ == "__main__":
    unittest.main()
