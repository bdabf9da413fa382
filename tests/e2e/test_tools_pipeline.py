"""The whole cleaning of one archive on a fresh machine: deklutr /s with no COMSPEC set runs the
bundled interpreter, archiver and companion, and the report shows the archive's true sizes."""

import os
import re
import shutil
import subprocess
import unittest

from syscall_trace import strace_usable
from zip_tools_support import (BIN_DIR, STAMP_ID, Member, ToolTestCase, archive_comment,
                               build_zip, extra_field, extra_ids, member_texts, read_members)

LIST = b"FILE_ID.DIZ\r\nADVERT?.TXT\r\n*.NFO\r\n"
COMMENT = (b"\x1b[1;32m\xda\xc4\xc4\xc4\xc4\xc4\xc4\xbf\x1b[0m\r\n"
           b"\x1b[1;32m\xb3 CLEAN \xb3\x1b[0m \x01\x02\r\n"
           b"\x1b[1;32m\xc0\xc4\xc4\xc4\xc4\xc4\xc4\xd9\x1b[0m\r\n")
STAMP = extra_field(STAMP_ID, b"AUTHENTIC")
TIME_FIELD = extra_field(0x5455, b"\x01\x10\x32\x54\x76")
REPORT = re.compile(r"^(Before DKL - > |After DKL  - > | Saving    - > )([0-9,-]+) +Bytes\.$")


def deklutr(args, cwd, drive, comspec=None, trace=None):
    """deklutr's exit code and lines; under strace, writing its process starts to `trace`."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("DEKLUTR_DRIVE_") and k != "COMSPEC"}
    env["DEKLUTR_DRIVE_C"] = str(drive)
    if comspec:
        env["COMSPEC"] = str(comspec)
    command = [str(BIN_DIR / "deklutr"), *args]
    if trace:
        command = [shutil.which("strace"), "-f", "-qq", "-e", "trace=execve", "-e", "signal=none",
                   "-o", str(trace), *command]
    done = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60, check=False)
    return done.returncode, done.stdout.decode("utf-8").splitlines()


def report_numbers(lines):
    numbers = []
    for line in lines[:3]:
        match = REPORT.match(line)
        if match is None:
            raise AssertionError(f"not a report line: {line!r} in {lines!r}")
        numbers.append(int(match.group(2).replace(",", "")))
    return numbers


class PipelineTest(ToolTestCase):

    def setUp(self):
        super().setUp()
        self.drive = self.folder / "drive"
        self.games = self.drive / "GAMES"
        self.games.mkdir(parents=True)
        (self.games / "DEKLUTR.LST").write_bytes(LIST)
        (self.games / "DEKLUTR.CMT").write_bytes(COMMENT)
        self.members = [
            Member(b"FILE_ID.DIZ", b"Quest for the lost disk\r\n", extra=STAMP,
                   comment=b"from THE BBS"),
            Member(b"QUEST.EXE", os.urandom(40000), extra=TIME_FIELD + STAMP),
            Member(b"DOCS/ADVERT1.TXT", b"call us" * 100, deflate=True),
            Member(b"DOCS/QUEST.DOC", b"manual " * 2000, deflate=True, extra=TIME_FIELD,
                   comment=b"\xb0 badge \xb0"),
            Member(b"GROUP.NFO", b"release info"),
        ]

    def test_members_another_archiver_adds_during_a_clean_are_never_lost(self):
        # Info-ZIP zip adds a member by writing a new copy and renaming it over the name, and
        # takes no lock. Run against a clean many times, each addition either lands in the
        # result, or the clean fails saying so; it is never silently overwritten.
        zip_program = shutil.which("zip")
        if zip_program is None:
            self.skipTest("Info-ZIP zip is not installed")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("DEKLUTR_DRIVE_") and k != "COMSPEC"}
        env["DEKLUTR_DRIVE_C"] = str(self.drive)
        (self.games / "NEW.TXT").write_bytes(b"added while cleaning")
        for attempt in range(40):
            with self.subTest(attempt=attempt):
                archive = self.games / "QUEST.ZIP"
                archive.write_bytes(build_zip(self.members, comment=b"Visit our BBS"))
                clean = subprocess.Popen([str(BIN_DIR / "deklutr"), "/s", "QUEST.ZIP"],
                                         cwd=self.games, env=env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                add = subprocess.run([zip_program, "-q", "QUEST.ZIP", "NEW.TXT"],
                                     cwd=self.games, capture_output=True, check=False)
                screen, errors = clean.communicate(timeout=60)
                # zip removes the name for a moment before its rename: a clean that measures
                # then stops with the runtime error of an archive that cannot be opened.
                # A clean that failed says so and ends with the code of a partial run.
                if clean.returncode == 103:
                    self.assertIn(b"Runtime error 103", screen)
                elif re.search(rb"QUEST\.ZIP - not cleaned: ", errors):
                    self.assertEqual(clean.returncode, 40, screen + errors)
                else:
                    self.assertEqual(clean.returncode, 0, screen + errors)
                names = list(member_texts(archive))
                if add.returncode == 0 and b"NEW.TXT" not in names:
                    self.assertTrue(clean.returncode == 103 or
                                    re.search(rb"QUEST\.ZIP - not cleaned: ", errors), names)
                self.assertEqual([n for n in os.listdir(self.games) if n.startswith(".")], [])

    def test_clean_then_clean_again(self):
        archive = self.games / "QUEST.ZIP"
        archive.write_bytes(build_zip(self.members, comment=b"uploaded by sysop"))
        before_size = archive.stat().st_size
        before = {m.name: m for m in read_members(archive)}

        code, lines = deklutr(["/s", "quest"], self.games, self.drive)
        self.assertEqual(code, 0, lines)
        after_size = archive.stat().st_size
        self.assertEqual(report_numbers(lines),
                         [before_size, after_size, before_size - after_size])
        self.assertGreater(before_size, after_size)

        after = read_members(archive)
        self.assertEqual([m.name for m in after], [b"QUEST.EXE", b"DOCS/QUEST.DOC"])
        for member in after:
            with self.subTest(member=member.name):
                old = before[member.name]
                self.assertEqual((member.crc, member.raw_data, member.flags),
                                 (old.crc, old.raw_data, old.flags))
                self.assertEqual(member.comment, b"")
                self.assertNotIn(STAMP_ID, extra_ids(member.extra) + extra_ids(member.local_extra))
                self.assertIn(0x5455, extra_ids(member.extra))
        self.assertEqual(archive_comment(archive), COMMENT)
        self.assertEqual(member_texts(archive)[b"DOCS/QUEST.DOC"], b"manual " * 2000)
        self.assertUnzipClean(archive)
        self.assertNoLeftovers(self.games)

        # A second run finds nothing to do and rewrites nothing.
        os.utime(archive, (1_000_000, 1_000_000))
        status = archive.stat()
        code, lines = deklutr(["/s", "QUEST.ZIP"], self.games, self.drive)
        self.assertEqual(code, 0, lines)
        self.assertEqual(report_numbers(lines), [after_size, after_size, 0])
        again = archive.stat()
        self.assertEqual((again.st_ino, again.st_mtime_ns), (status.st_ino, status.st_mtime_ns))

    def test_cleaning_keeps_the_archives_date(self):
        # A small archive is cleaned by copies, a large one partly in place.
        for size, extra in (("small", []), ("large", [Member(b"DATA.BIN", os.urandom(1 << 21))])):
            with self.subTest(size=size):
                archive = self.games / "QUEST.ZIP"
                archive.write_bytes(build_zip(self.members + extra, comment=b"by sysop"))
                os.utime(archive, (700_000_000, 800_000_000))
                code, lines = deklutr(["/s", "QUEST.ZIP"], self.games, self.drive)
                self.assertEqual(code, 0, lines)
                self.assertEqual(archive_comment(archive), COMMENT)
                self.assertEqual(archive.stat().st_mtime, 800_000_000)

    def test_archive_in_another_folder_by_dos_path(self):
        (self.drive / "OLD.DIR").mkdir()
        archive = self.drive / "OLD.DIR" / "QUEST.ZIP"
        archive.write_bytes(build_zip(self.members))
        code, lines = deklutr(["/s", "C:\\OLD.DIR\\QUEST.ZIP"], self.games, self.drive)
        self.assertEqual(code, 0, lines)
        self.assertEqual(list(member_texts(archive)), [b"QUEST.EXE", b"DOCS/QUEST.DOC"])
        self.assertEqual(archive_comment(archive), COMMENT)

    def test_every_member_listed_leaves_an_empty_archive_that_is_measured(self):
        (self.games / "DEKLUTR.LST").write_bytes(b"*.*\r\n")
        archive = self.games / "QUEST.ZIP"
        archive.write_bytes(build_zip(self.members))
        code, lines = deklutr(["/s", "QUEST.ZIP"], self.games, self.drive)
        self.assertEqual(code, 0, lines)
        self.assertEqual(report_numbers(lines)[1], 22 + len(COMMENT))
        self.assertEqual(member_texts(archive), {})
        self.assertEqual(archive_comment(archive), COMMENT)

    def test_the_bundled_tools_run_in_copies_of_the_programs_process(self):
        # The interpreter and tools built with the program are not loaded from their file: each
        # command is one copy of the program's process. Reached through a script, the same
        # interpreter is started from its file, as any other program is; the result is the same.
        reason = strace_usable()
        if reason:
            self.skipTest(reason)
        wrapper = self.folder / "wrapper" / "command.sh"
        wrapper.parent.mkdir()
        wrapper.write_text(f'#!/bin/sh\nexec "{BIN_DIR / "dos-command"}" "$@"\n')
        wrapper.chmod(0o755)
        data = build_zip(self.members, comment=b"uploaded by sysop")
        results = {}
        for what, comspec, images in (("bundled", None, 1), ("through a script", wrapper, 7)):
            with self.subTest(what):
                archive = self.games / "QUEST.ZIP"
                archive.write_bytes(data)
                trace = self.folder / "execve.txt"
                code, lines = deklutr(["/s", "QUEST.ZIP"], self.games, self.drive, comspec, trace)
                self.assertEqual(code, 0, lines)
                started = [line for line in trace.read_text().splitlines() if "= 0" in line]
                # deklutr, then for each of the three commands nothing, or the script and the
                # interpreter it becomes.
                self.assertEqual(len(started), images, started)
                results[what] = (archive.read_bytes(), lines)
        self.assertEqual(results["bundled"], results["through a script"])
        self.assertEqual(list(member_texts(self.games / "QUEST.ZIP")),
                         [b"QUEST.EXE", b"DOCS/QUEST.DOC"])

    def test_names_with_command_characters_reach_no_shell(self):
        # Typed by its host name, each is cleaned under its DOS name: the line the interpreter
        # gets holds only safe characters, no shell reads it, and nothing is renamed.
        marker = self.games / "PWNED"
        names = ["Q$(touch PWNED).ZIP", "Q;touch PWNED;.ZIP", "Q`touch PWNED`.ZIP",
                 "Q&&touch PWNED.ZIP", "Q<IN>OUT.ZIP", "Q>OUT.ZIP", "Q|touch PWNED.ZIP"]
        data = build_zip(self.members)
        for name in names:
            with self.subTest(name=name):
                archive = self.games / name
                archive.write_bytes(data)
                listing = sorted(os.listdir(self.games))
                code, lines = deklutr(["/s", name], self.games, self.drive)
                self.assertEqual(code, 0, lines)
                self.assertEqual(sorted(os.listdir(self.games)), listing)
                self.assertEqual(list(member_texts(archive)), [b"QUEST.EXE", b"DOCS/QUEST.DOC"])
                self.assertFalse(marker.exists())
                archive.unlink()


if __name__ == "__main__":
    unittest.main()
