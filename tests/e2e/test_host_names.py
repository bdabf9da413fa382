"""Host names of every kind on a real drive: long, blank-holding, lower-case, non-ASCII, case
twins and names that would mean something to a shell. The program, the interpreter and the tools
see each under its DOS name; every archive is cleaned under its own host name; the log holds
DOS names; the commands carry only safe words."""

import os
import pathlib
import subprocess
import tempfile
import unittest
import zipfile

from test_walk_host import COMMENT, make_archive, program_copy_and_drive
from zip_tools_support import unzip_test


# Host name -> DOS name, in the order a walk meets them (a directory's archives in the order of
# their host names, a to z folded, ties by bytes; then its folders).
ARCHIVES = [
    ("$(touch P).zip", "D:\\$(TOUC~1.ZIP"),
    ("a & b.zip", "D:\\A&B~1.ZIP"),
    ("A.ZIP", "D:\\A.ZIP"),
    ("a.zip", "D:\\A~1.ZIP"),  # a case twin
    ("caf\u00e9.zip", "D:\\CAF\u00e9.ZIP"),  # é: 82h in the log, UTF-8 in a child's argument
    ("doom shareware.zip", "D:\\DOOMSH~1.ZIP"),
    ("lower.zip", "D:\\LOWER.ZIP"),
    ("this_is_a_very_long_archive_name_v2.zip", "D:\\THIS_I~1.ZIP"),
    ("x > y.zip", "D:\\X_Y~1.ZIP"),
    ("\u65e5\u672c\u8a9e.zip", "D:\\___~1.ZIP"),  # no code page 437 form
    ("New Folder/inner archive.zip", "D:\\NEWFOL~1\\INNERA~1.ZIP"),
]
MEMBERS = ["README.TXT", "FILE_ID.DIZ", "ADVERT.TXT"]


class HostNamesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = pathlib.Path(self.tmp.name)
        self.bin, self.drive = program_copy_and_drive(root)
        for host_name, _ in ARCHIVES:
            make_archive(self.drive / host_name, MEMBERS)
        # Stands in for the interpreter's start: notes each command tail, then runs the real one.
        self.tails = root / "tails"
        self.comspec = root / "comspec.sh"
        self.comspec.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{self.tails}'\n"
                                f"exec '{self.bin / 'dos-command'}' \"$@\"\n")
        self.comspec.chmod(0o755)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("DEKLUTR_DRIVE_")}
        self.env["COMSPEC"] = str(self.comspec)
        self.env["DEKLUTR_DRIVE_D"] = str(self.drive)
        self.assertEqual(self.run_program(["/i"], b"Yd:\\\rY")[0], 0)

    def tearDown(self):
        self.tmp.cleanup()

    def run_program(self, args, keys=b"", cwd=None):
        done = subprocess.run([str(self.bin / "deklutr"), *args], cwd=cwd or self.tmp.name,
                              env=self.env, input=keys, capture_output=True, timeout=120)
        return done.returncode, done.stdout.decode("utf-8")

    def host_files(self):
        return sorted(str(p.relative_to(self.drive)) for p in self.drive.rglob("*"))

    def assert_cleaned(self, host_name):
        path = self.drive / host_name
        with zipfile.ZipFile(path) as archive:
            self.assertEqual(archive.namelist(), ["README.TXT"], host_name)
            self.assertEqual(archive.comment, COMMENT, host_name)
        self.assertEqual(unzip_test(path)[0], 0, host_name)

    def test_a_walk_cleans_every_archive_under_its_host_name_and_logs_dos_names(self):
        files_before = self.host_files()
        code, screen = self.run_program(["/a", "d:"])
        self.assertEqual(code, 0, screen)
        for host_name, _ in ARCHIVES:
            self.assert_cleaned(host_name)
        # Host names are as they were: nothing renamed, nothing left behind, and no name was
        # ever run as a command ("$(touch P)" would have made P).
        self.assertEqual(self.host_files(), sorted(files_before + ["DEKLUTR.FLS"]))
        self.assertFalse(any(p.name == "P" for p in pathlib.Path(self.tmp.name).rglob("P")))
        log = (self.drive / "DEKLUTR.FLS").read_bytes().decode("cp437").split("\r\n")
        self.assertEqual(log[:len(ARCHIVES)], [dos for _, dos in ARCHIVES])
        self.assertIn(f"{len(ARCHIVES)} files processed totaling", log[len(ARCHIVES) + 1])

    def test_commands_carry_only_dos_names(self):
        self.assertEqual(self.run_program(["/a", "d:"])[0], 0)
        tails = self.tails.read_bytes().decode("utf-8").splitlines()
        self.assertEqual(len(tails), 3 * len(ARCHIVES))
        names = [dos.rsplit("\\", 1)[1] for _, dos in ARCHIVES]
        # Three commands for each archive; archives cleaned side by side interleave theirs.
        named = []
        for tail in tails:
            words = tail.split(" ")
            self.assertEqual(words[0], "/C", tail)
            named.append(words[2])
            self.assertNotIn("&&", tail)
            self.assertEqual(tail.count(">"), 1, tail)  # only the interpreter's own ">nul"
        self.assertEqual(sorted(named), sorted(names * 3))

    def test_one_archive_by_its_alias_or_its_host_name(self):
        cases = [
            (["/s", "D:\\DOOMSH~1.ZIP"], "doom shareware.zip"),
            (["/s", "doomsh~1"], "doom shareware.zip"),  # ".ZIP" is added, case-blind
            (["/s", "THIS_IS_A_VERY_LONG_ARCHIVE_NAME_V2.ZIP"],
             "this_is_a_very_long_archive_name_v2.zip"),
            (["/s", "a~1.zip"], "a.zip"),
            (["/s", "doom shareware.zip"], "doom shareware.zip"),  # passed on as DOOMSH~1.ZIP
            (["/s", "x > y.zip"], "x > y.zip"),
        ]
        for args, host_name in cases:
            with self.subTest(args=args):
                make_archive(self.drive / host_name, MEMBERS)
                untouched = (self.drive / "A.ZIP").read_bytes()
                code, screen = self.run_program(args, cwd=self.drive)
                self.assertEqual(code, 0, screen)
                self.assertIn("Saving", screen)
                self.assert_cleaned(host_name)
                if host_name != "A.ZIP":
                    self.assertEqual((self.drive / "A.ZIP").read_bytes(), untouched)

    def test_names_of_255_bytes_are_cleaned(self):
        # The longest host names, in ASCII and in two-byte characters, each alone in its folder
        # so its alias is known. Deleting the first member makes the edit a copy, whose
        # temporary name must fit beside it.
        names = [("LONG", "n" * 251 + ".zip", "D:\\LONG\\NNNNNN~1.ZIP"),
                 ("WIDE", "\u00e9" * 125 + "e.zip", "D:\\WIDE\\\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9~1.ZIP")]
        members = ["FILE_ID.DIZ", "README.TXT", "ADVERT.TXT"]
        for folder, host_name, dos_name in names:
            self.assertEqual(len(host_name.encode()), 255)
            make_archive(self.drive / folder / host_name, members)
        code, screen = self.run_program(["/a", "d:"])
        self.assertEqual(code, 0, screen)
        log = (self.drive / "DEKLUTR.FLS").read_bytes().decode("cp437").split("\r\n")
        for folder, host_name, dos_name in names:
            with self.subTest(walk=host_name[:8]):
                self.assert_cleaned(f"{folder}/{host_name}")
                self.assertIn(dos_name, log)
                self.assertEqual(sorted(os.listdir(self.drive / folder)), [host_name])
        for folder, host_name, dos_name in names:
            with self.subTest(single=host_name[:8]):
                make_archive(self.drive / folder / host_name, members)
                code, screen = self.run_program(["/s", dos_name.rsplit("\\", 1)[1]],
                                                cwd=self.drive / folder)
                self.assertEqual(code, 0, screen)
                self.assert_cleaned(f"{folder}/{host_name}")
                self.assertEqual(sorted(os.listdir(self.drive / folder)), [host_name])

    def test_the_tools_take_an_alias_by_themselves(self):
        env = dict(self.env, DEKLUTR_DRIVE_D=str(self.drive))
        done = subprocess.run([str(self.bin / "nobadge"), "X_Y~1.ZIP"], cwd=self.drive, env=env,
                              capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)
        done = subprocess.run([str(self.bin / "pkzip"), "X_Y~1.ZIP", "-d", "@\\DEKLUTR.LST"],
                              cwd=self.drive, env=env, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)
        with zipfile.ZipFile(self.drive / "x > y.zip") as archive:
            self.assertEqual(archive.namelist(), ["README.TXT"])
        done = subprocess.run([str(self.bin / "dos-command"), "/C", "PKZIP DOOMSH~1.ZIP -z<\\DEKLUTR.CMT"],
                              cwd=self.drive, env=env, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)
        with zipfile.ZipFile(self.drive / "doom shareware.zip") as archive:
            self.assertEqual(archive.comment, COMMENT)


if __name__ == "__main__":
    unittest.main()
