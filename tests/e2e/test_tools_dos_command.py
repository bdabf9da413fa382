"""dos-command, the interpreter the cleaner runs its tools through: finding programs, redirecting,
passing words, returning exit codes, and never letting a host shell read a command line."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

from syscall_trace import strace_usable
from zip_tools_support import (BIN_DIR, Member, ToolTestCase, archive_comment, build_zip,
                               member_texts, run, unzip_test)

# A program that records how it was run: its arguments, its standard input, and where it ran.
RECORDER = f"""#!{sys.executable}
import json, os, sys
data = sys.stdin.buffer.read() if not sys.stdin.isatty() else b""
record = {{"program": os.path.basename(sys.argv[0]), "args": sys.argv[1:],
          "stdin": data.decode("latin-1"), "cwd": os.getcwd()}}
with open(os.environ["RECORD_FILE"], "a") as out:
    out.write(json.dumps(record) + "\\n")
sys.stdout.write("out:" + " ".join(sys.argv[1:]) + "\\n")
sys.exit(int(os.environ.get("EXIT_CODE", "0")))
"""


class DosCommandTest(ToolTestCase):

    def setUp(self):
        super().setUp()
        self.record_file = self.folder / "record.jsonl"
        self.bin = self.folder / "bin"
        self.bin.mkdir()
        self.work = self.folder / "work"
        self.work.mkdir()

    def make_program(self, folder, name):
        path = pathlib.Path(folder) / name
        path.write_text(RECORDER)
        path.chmod(0o755)
        return path

    def interpret(self, *tail, env=None, path=None, cwd=None, stdin=b""):
        full_env = {"RECORD_FILE": str(self.record_file),
                    "PATH": str(self.bin) if path is None else path}
        full_env.update(env or {})
        return run("dos-command", *tail, cwd=cwd or self.work, env=full_env, stdin=stdin)

    def records(self):
        if not self.record_file.exists():
            return []
        return [json.loads(line) for line in self.record_file.read_text().splitlines()]

    def test_program_is_found_case_blind_in_order_of_search(self):
        self.make_program(self.bin, "tool")
        cases = [("/C TOOL a", "tool"), ("/C Tool.Exe a", "tool"), ("/c tool a", "tool")]
        for tail, program in cases:
            with self.subTest(tail=tail):
                done = self.interpret(tail)
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertEqual(self.records()[-1]["program"], program)
                self.assertEqual(self.records()[-1]["args"], ["a"])
        # A program in the current directory never takes the place of one found in PATH, and
        # is not found even when it is the only one, nor through a relative PATH entry: it runs
        # only when the command names it by a path.
        self.make_program(self.work, "TOOL.COM")
        self.interpret("/C tool b")
        self.assertEqual(self.records()[-1]["program"], "tool")
        self.make_program(self.work, "OTHER")
        (self.work / "sub").mkdir()
        self.make_program(self.work / "sub", "NESTED")
        for tail, path in [("/C other c", None), ("/C other c", f".:{self.bin}"),
                           ("/C other c", f":{self.bin}"), ("/C nested c", "sub")]:
            with self.subTest(tail=tail, path=path):
                done = self.interpret(tail, path=path)
                self.assertEqual(done.returncode, 127, done.stdout)
                self.assertEqual(done.stdout.strip(), b"Bad command or file name")
        self.assertEqual(len(self.records()), 4)
        for tail, program in [("/C .\\other d", "OTHER"), ("/C sub/nested d", "NESTED")]:
            with self.subTest(tail=tail):
                self.assertEqual(self.interpret(tail).returncode, 0)
                self.assertEqual(self.records()[-1]["program"], program)

    def test_own_directory_is_searched_first(self):
        archive = self.write("work/X.ZIP", build_zip([Member(b"A.TXT", b"a")], comment=b"old"))
        # A program of the tool's name in PATH or beside the archive does not run instead.
        self.make_program(self.bin, "pkzip")
        self.make_program(self.work, "PKZIP")
        done = self.interpret("/C PkZip X.ZIP -z <nul")
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(archive_comment(archive), b"")
        self.assertEqual(self.records(), [])

    def test_redirection_reaches_the_program_when_a_standard_descriptor_was_closed(self):
        archive = self.write("work/X.ZIP", build_zip([Member(b"A.TXT", b"a")], comment=b"old"))
        (self.work / "NEW.CMT").write_bytes(b"new")
        done = run("dos-command", "/C PkZip X.ZIP -z<NEW.CMT", cwd=self.work,
                   preexec_fn=lambda: os.close(0))
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(archive_comment(archive), b"new")

    def test_files_that_are_no_host_program_are_passed_over(self):
        # A DOS program among the archives, executable as every file on a FAT mount is.
        dos_program = self.work / "HELPER.EXE"
        dos_program.write_bytes(b"MZ\x90\x00" + bytes(60))
        dos_program.chmod(0o755)
        done = self.interpret("/C helper x")
        self.assertEqual(done.returncode, 127)
        self.assertEqual(done.stdout.strip(), b"Bad command or file name")
        self.make_program(self.bin, "helper")
        self.assertEqual(self.interpret("/C helper y").returncode, 0)
        self.assertEqual(self.records()[-1]["args"], ["y"])

    def test_the_three_cleaning_commands_through_the_real_tools(self):
        util = self.folder / "drive" / "UTIL"
        util.mkdir(parents=True)
        (util / "DEKLUTR.LST").write_bytes(b"FILE_ID.DIZ\r\nADVERT.TXT\r\n")
        art = b"\x1b[1;36m\xc9\xcd\xbb Cleaned \xb1\xb2\r\n"
        (util / "DEKLUTR.CMT").write_bytes(art)
        archive = self.write("drive/GAMES/X.ZIP", build_zip([
            Member(b"FILE_ID.DIZ", b"d"), Member(b"DOCS/ADVERT.TXT", b"a"),
            Member(b"GAME.EXE", b"mz" * 5000, comment=b"badge")], comment=b"old"))
        env = {"DEKLUTR_DRIVE_C": str(self.folder / "drive")}
        games = self.folder / "drive" / "GAMES"
        # As one argument, the way the cleaner passes its tail, and split into words.
        for tail in [["/C PkZip X.ZIP -d @C:\\UTIL\\DEKLUTR.LST >nul"],
                     ["/C", "PkZip", "X.ZIP", "-z<C:\\UTIL\\DEKLUTR.CMT", ">nul"],
                     ["/C Nobadge X.ZIP >NUL"]]:
            done = self.interpret(*tail, env=env, path="", cwd=games)
            self.assertEqual(done.returncode, 0, done.stdout)
            self.assertEqual(done.stdout, b"")
        self.assertEqual(member_texts(archive), {b"GAME.EXE": b"mz" * 5000})
        self.assertEqual(archive_comment(archive), art)
        code, output = unzip_test(archive)
        self.assertEqual(code, 0, output)

    def test_redirections_with_and_without_blanks(self):
        self.make_program(self.bin, "tool")
        (self.work / "IN.TXT").write_bytes(b"given\r\n")
        cases = [
            ("/C tool <IN.TXT >OUT.TXT", b"given\r\n", b"out:\n"),
            ("/C tool < in.txt > OUT.TXT x", b"given\r\n", b"out:x\n"),
            ("/C >OUT.TXT tool y<IN.TXT", b"given\r\n", b"out:y\n"),
        ]
        for tail, stdin, stdout in cases:
            with self.subTest(tail=tail):
                (self.work / "OUT.TXT").unlink(missing_ok=True)
                done = self.interpret(tail)
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertEqual(self.records()[-1]["stdin"].encode("latin-1"), stdin)
                self.assertEqual((self.work / "OUT.TXT").read_bytes(), stdout)
        self.interpret("/C tool one >>OUT.TXT")
        self.interpret("/C tool two>> out.txt")  # an existing file is found case-blind
        self.assertEqual((self.work / "OUT.TXT").read_bytes(), b"out:y\nout:one\nout:two\n")
        for null in [">nul", "> NUL", ">Nul:"]:
            with self.subTest(null=null):
                done = self.interpret("/C tool z " + null)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(self.records()[-1]["args"], ["z"])
        self.assertFalse(any(name.lower().startswith("nul") for name in os.listdir(self.work)))

    def test_exit_codes_and_failures(self):
        self.make_program(self.bin, "tool")
        done = self.interpret("/C tool", env={"EXIT_CODE": "7"})
        self.assertEqual(done.returncode, 7)

        # The interpreter's own failures have codes of their own, clear of the tools' 0 to 5.
        cases = [("/C nosuch a b", b"Bad command or file name\n", 127),
                 ("/C tool <NOSUCH.TXT", b"File not found\n", 125),
                 ("/C tool >NOSUCHDIR\\OUT.TXT", b"File creation error\n", 124),
                 ("/C tool a | more", b"Pipes are not supported\n", 1),
                 ("/C tool >", b"Syntax error\n", 1),
                 ("tool", b"Usage: dos-command /C command\n", 1)]
        for tail, message, code in cases:
            with self.subTest(tail=tail):
                before = len(self.records())
                done = self.interpret(tail)
                self.assertEqual(done.returncode, code)
                self.assertEqual(done.stdout, message)
                self.assertEqual(len(self.records()), before, "nothing may run")
        self.assertEqual(self.interpret("/C").returncode, 0)

    def test_no_host_shell_ever_reads_the_line(self):
        self.make_program(self.bin, "tool")
        marker = self.folder / "PWNED"
        tails = [
            f"/C tool a;touch {marker}",
            f"/C tool $(touch {marker}) `touch {marker}`",
            f"/C tool a && touch {marker} & echo",
            f"/C tool * ~ $HOME \"quoted words\" 'single'",
        ]
        for tail in tails:
            with self.subTest(tail=tail):
                done = self.interpret(tail)
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertEqual(self.records()[-1]["args"], tail.split()[2:])
        self.assertFalse(marker.exists())

        # '<' and '>' redirect, as on DOS; what follows them is a file name, never a command.
        done = self.interpret(f"/C tool x>out;touch {marker}")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(self.records()[-1]["args"], ["x", str(marker)])
        self.assertEqual((self.work / "out;touch").read_bytes(),
                         b"out:x " + str(marker).encode() + b"\n")
        self.assertFalse(marker.exists())
        # An archive name holding '|' is refused whole: nothing runs.
        before = len(self.records())
        done = self.interpret(f"/C tool A|touch {marker}.ZIP")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(len(self.records()), before)
        self.assertFalse(marker.exists())

    def test_arguments_keep_their_bytes(self):
        self.make_program(self.bin, "tool")
        done = self.interpret("/C tool caf\u00e9.zip \u2592\u2593 -d @C:\\UTIL\\X.LST")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(self.records()[-1]["args"],
                         ["caf\u00e9.zip", "\u2592\u2593", "-d", "@C:\\UTIL\\X.LST"])

    def test_interpreter_copied_elsewhere_finds_tools_beside_itself(self):
        # The search of the interpreter's own directory follows the binary, not the build tree.
        other = self.folder / "other"
        other.mkdir()
        shutil.copy(BIN_DIR / "dos-command", other / "dos-command")
        self.make_program(other, "Helper")
        done = subprocess.run([str(other / "dos-command"), "/C helper q"], cwd=self.work,
                              env={"RECORD_FILE": str(self.record_file), "PATH": ""},
                              capture_output=True, check=False)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(self.records()[-1]["program"], "Helper")


    def test_the_tools_are_one_executable_run_in_the_interpreters_process(self):
        # The interpreter, the archiver and the companion are one file under three names; a
        # command naming that same file runs in the interpreter's process, so a clean costs one
        # process image per command. A copy of the file under a tool's name is another file: it
        # is started, and works alike.
        self.assertTrue(os.path.samefile(BIN_DIR / "dos-command", BIN_DIR / "pkzip"))
        self.assertTrue(os.path.samefile(BIN_DIR / "dos-command", BIN_DIR / "nobadge"))
        reason = strace_usable()
        if reason:
            self.skipTest(reason)
        cases = [("the build's own tools", None, 1),
                 ("a hard link", os.link, 1),
                 ("a symbolic link", os.symlink, 1),
                 ("a copy", shutil.copy2, 2)]
        for what, place, images in cases:
            with self.subTest(what):
                interpreter = BIN_DIR / "dos-command"
                if place:
                    folder = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
                    interpreter = folder / "dos-command"
                    shutil.copy2(BIN_DIR / "dos-command", interpreter)
                    place(interpreter, folder / "pkzip")
                archive = self.write("work/X.ZIP", build_zip([Member(b"A.TXT", b"a")],
                                                             comment=b"old"))
                (self.work / "NEW.CMT").write_bytes(b"new")
                trace = self.folder / "execve.txt"
                done = subprocess.run(
                    [shutil.which("strace"), "-f", "-qq", "-e", "trace=execve", "-e", "signal=none",
                     "-o", str(trace), str(interpreter), "/C pkzip X.ZIP -z <NEW.CMT >OUT.TXT"],
                    cwd=self.work, env={"PATH": ""}, capture_output=True, check=False)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual((self.work / "OUT.TXT").read_bytes(), b"X.ZIP: comment set\n")
                self.assertEqual(archive_comment(archive), b"new")
                started = [line for line in trace.read_text().splitlines() if "= 0" in line]
                self.assertEqual(len(started), images, started)


if __name__ == "__main__":
    unittest.main()
