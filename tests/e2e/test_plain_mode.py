"""A walk off a terminal, as scripts, cron and CI run it: standard output a pipe or a file,
standard input an open pipe or nothing, TERM unset. The run ends by itself and its lines name
every archive by DOS path and host path, with its sizes, then the report; the log is the same
as on the screen."""

import os
import pathlib
import subprocess
import tempfile
import unicodedata
import unittest

from test_walk_host import configured_copy, make_archive

ARCHIVES = ["ROOT.ZIP", "GAMES/doom shareware.zip", "My Stuff/Edit.zip", "GAMES/two\nlines.zip"]


class PlainModeTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = pathlib.Path(self.tmp.name)
        self.bin, self.drive, self.env = configured_copy(root, cleared_prefix="DEKLUTR_DRIVE_")
        for name in ARCHIVES:
            make_archive(self.drive / name, ["README.TXT", "FILE_ID.DIZ"])

    def tearDown(self):
        self.tmp.cleanup()

    def walk(self, stdin, keys=b""):
        """Runs /a d:; an open pipe holds `keys` before the program starts, as keys typed ahead
        would, and is left open until the run has ended."""
        writer = None
        if stdin == subprocess.PIPE:
            stdin, writer = os.pipe()
            os.write(writer, keys)
        try:
            child = subprocess.Popen([str(self.bin / "deklutr"), "/a", "d:"], cwd=self.tmp.name,
                                     env=self.env, stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
            if writer is not None:
                os.close(stdin)
            out, err = child.communicate(timeout=60)
        finally:
            if writer is not None:
                os.close(writer)
        return child.returncode, out.decode("utf-8"), err.decode("utf-8")

    def test_lines_as_archives_finish_then_the_report(self):
        sizes = {n: (self.drive / n).stat().st_size for n in ARCHIVES}
        for name, stdin in (("stdin an open pipe", subprocess.PIPE),
                            ("stdin nothing", subprocess.DEVNULL)):
            with self.subTest(name):
                (self.drive / "DEKLUTR.FLS").unlink(missing_ok=True)
                code, out, err = self.walk(stdin)
                self.assertEqual(code, 0, out)
                self.assertEqual(err, "")
                every_line = out.split("\n")
                self.assertEqual(every_line[-1], "")  # ends with a line end, nothing after
                # Each archive's line is followed by its record's, which begin with a tab: the
                # member it lost (its list names FILE_ID.DIZ), the comment, the stripped fields.
                lines = [line for line in every_line if not line.startswith("\t")]
                records = [line.split("\t")[1] for line in every_line if line.startswith("\t")]
                first_walk = stdin == subprocess.PIPE
                self.assertEqual(records, (["removed", "comment", "stripped"] if first_walk
                                           else ["comment", "stripped"]) * 4)
                fields = [line.split("\t") for line in lines[:4]]
                # DOS path, host path (control characters written as escapes), before, after.
                self.assertEqual([f[0] for f in fields], [
                    "D:\\ROOT.ZIP", "D:\\GAMES\\DOOMSH~1.ZIP", "D:\\GAMES\\TWO_LI~1.ZIP",
                    "D:\\MYSTUF~1\\EDIT.ZIP"])
                hosts = [f[1].replace("\\n", "\n") for f in fields]
                self.assertEqual(sorted(hosts), sorted(str(self.drive / n) for n in ARCHIVES))
                for host, before, after in ((f[1], f[2], f[3]) for f in fields):
                    name = str(pathlib.Path(host.replace("\\n", "\n")).relative_to(self.drive))
                    if first_walk:  # the first walk cleans; the second finds it so
                        self.assertEqual(int(before), sizes[name])
                    self.assertEqual(int(after), (self.drive / name).stat().st_size)
                total_before = sum(int(f[2]) for f in fields)
                self.assertTrue(lines[4].startswith(f"4 files processed totaling {total_before:,}"))
                self.assertTrue(lines[5].startswith("    After DKL processing     "))
                self.assertTrue(lines[6].startswith("    For a savings of         "))
                self.assertEqual(len(lines), 8)
                log = (self.drive / "DEKLUTR.FLS").read_bytes().decode("ascii")
                self.assertEqual(log.split("\r\n")[:4], [f[0] for f in fields])

    def test_a_reason_where_an_archive_was_not_processed_or_not_cleaned(self):
        (self.drive / "ROOT.ZIP").unlink()
        (self.drive / "ROOT.ZIP").mkdir()  # a folder named like an archive
        damaged = next(p for p in (self.drive / "GAMES").iterdir() if p.name.startswith("two"))
        damaged.write_bytes(b"not an archive at all")
        code, out, _ = self.walk(subprocess.DEVNULL)
        self.assertEqual(code, 40)  # the walk ended with two archives not cleaned
        # Record lines (each begins with a tab) follow the archives that were cleaned.
        lines = [line for line in out.split("\n") if not line.startswith("\t")]
        self.assertEqual(lines[0],
                         f"D:\\ROOT.ZIP\t{self.drive}/ROOT.ZIP\t-\t-\tnot processed: is a folder")
        self.assertEqual(out.splitlines()[-1],
                         "2 archives not cleaned; their reasons are in D:\\DEKLUTR.FLS")
        fields = lines[2].split("\t")
        self.assertEqual(fields[0], "D:\\GAMES\\TWO_LI~1.ZIP")
        self.assertEqual(fields[2:4], ["21", "21"])
        self.assertTrue(fields[4].startswith("not cleaned: "), fields)

    def test_links_in_the_drive_are_named_and_never_followed(self):
        # A link to a folder outside and one named like an archive that leads to an archive
        # outside: neither is entered or cleaned, each is named once, and they count as left
        # out, which alone makes no partial run. Each is named by the DOS name a search would give
        # it, beside its host path.
        outside = pathlib.Path(self.tmp.name) / "outside"
        outside.mkdir()
        make_archive(outside / "AWAY.ZIP", ["README.TXT", "FILE_ID.DIZ"])
        make_archive(outside / "LINKED.ZIP", ["README.TXT", "FILE_ID.DIZ"])
        kept = {n: (outside / n).read_bytes() for n in ("AWAY.ZIP", "LINKED.ZIP")}
        (self.drive / "ELSEWHERE").symlink_to(outside)
        (self.drive / "GAMES" / "OLD.ZIP").symlink_to(outside / "LINKED.ZIP")
        (self.drive / "GAMES" / "current.zip").symlink_to(outside / "LINKED.ZIP")
        code, out, _ = self.walk(subprocess.DEVNULL)
        self.assertEqual(code, 0, out)
        lines = out.split("\n")
        self.assertIn(f"D:\\ELSEWH~1\t{self.drive}/ELSEWHERE\t\t\tnot walked: symbolic link",
                      lines)
        self.assertIn(f"D:\\GAMES\\OLD.ZIP\t{self.drive}/GAMES/OLD.ZIP\t\t\t"
                      "not processed: symbolic link", lines)
        self.assertIn(f"D:\\GAMES\\CURRENT.ZIP\t{self.drive}/GAMES/current.zip\t\t\t"
                      "not processed: symbolic link", lines)
        log = (self.drive / "DEKLUTR.FLS").read_bytes().decode("ascii")
        self.assertIn("D:\\GAMES\\CURRENT.ZIP - not processed: symbolic link\r\n", log)
        self.assertEqual(out.splitlines()[-1], "1 folder and 2 archives left out; their reasons "
                                               "are in D:\\DEKLUTR.FLS")
        self.assertEqual({n: (outside / n).read_bytes() for n in kept}, kept)

    def test_esc_from_an_open_pipe_aborts_with_the_abort_line(self):
        code, out, _ = self.walk(subprocess.PIPE, keys=b"\x1b")
        self.assertEqual(code, 1)
        # The exit message is the end of the run's screen, printed as every exit message is.
        self.assertEqual(out.split("\n")[:2], [" ***** User aborted process *****",
                                               " User aborted processing."])
        self.assertEqual((self.drive / "DEKLUTR.FLS").read_bytes(),
                         b"\r\n ***** User aborted process *****\r\n\r\n")


def printable(text):
    """A host name or member name as the lines write it, by Python's own Unicode tables: a
    backslash, tab and line ends named, and every control character, format character (Cf)
    and line or paragraph separator as the hex of its UTF-8 bytes."""
    named = {"\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"}
    out = []
    for char in text:
        if char in named:
            out.append(named[char])
        elif unicodedata.category(char) in ("Cc", "Cf", "Zl", "Zp"):
            out.extend("\\x%02X" % byte for byte in char.encode())
        else:
            out.append(char)
    return "".join(out)


class NamesThatDoNotShowAsThemselvesTest(unittest.TestCase):
    """A name can hold characters a terminal does not show but that change how the name around
    them reads (a right-to-left override shows "report\u202egnp.zip" as "reportpiz.png") or where
    a line seems to end. In the lines they are written byte by byte as hex, in host paths and in
    the member names of the record alike; characters that show as themselves stay as they are."""

    # Each in a folder's name, an archive's name and the name of a member its list removes.
    CHARACTERS = [
        ("right-to-left override", "\u202e"),
        ("left-to-right embedding", "\u202a"),
        ("first strong isolate", "\u2068"),
        ("pop directional isolate", "\u2069"),
        ("Arabic letter mark", "\u061c"),
        ("zero-width space", "\u200b"),
        ("zero-width joiner", "\u200d"),
        ("word joiner", "\u2060"),
        ("byte-order mark", "\ufeff"),
        ("soft hyphen", "\u00ad"),
        ("line separator", "\u2028"),
        ("paragraph separator", "\u2029"),
        ("C1 control", "\u0085"),
        ("tag letter", "\U000e0041"),
        ("interlinear annotation", "\ufff9"),
        # Shown as themselves: kept.
        ("no-break space", "\u00a0"),
        ("hyphen", "\u2010"),
        ("e with acute", "\u00e9"),
    ]

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = pathlib.Path(self.tmp.name)
        self.bin, self.drive, self.env = configured_copy(root, cleared_prefix="DEKLUTR_DRIVE_")

    def tearDown(self):
        self.tmp.cleanup()

    def test_each_is_written_as_hex_in_host_paths_and_member_names(self):
        for number, (label, char) in enumerate(self.CHARACTERS):
            folder = self.drive / f"F{number}{char}"
            make_archive(folder / f"a{char}b.zip", ["README.TXT", f"x{char}/FILE_ID.DIZ"])
        child = subprocess.run([str(self.bin / "deklutr"), "/a", "d:"], cwd=self.tmp.name,
                               env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=60)
        self.assertEqual(child.returncode, 0, child.stdout)
        lines = child.stdout.decode("utf-8").split("\n")
        hosts = [line.split("\t")[1] for line in lines if line.startswith("D:\\")]
        removed = [line.split("\t")[2] for line in lines if line.startswith("\tremoved\t")]
        for number, (label, char) in enumerate(self.CHARACTERS):
            with self.subTest(label):
                host = f"{self.drive}/F{number}{char}/a{char}b.zip"
                self.assertIn(printable(host), hosts)
                self.assertIn(printable(f"x{char}/FILE_ID.DIZ"), removed)
                if unicodedata.category(char) in ("Cc", "Cf", "Zl", "Zp"):
                    self.assertNotIn(char, child.stdout.decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
