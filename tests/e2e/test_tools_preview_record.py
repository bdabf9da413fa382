"""The archive tools' record of what an edit did, and their preview: the three commands of a
clean run with a preview folder leave the archive as it was and say exactly what the real run
then does; a real run with a record descriptor says it too; without the variables, or with a
descriptor value that names nothing to write to, the tools behave as they always did."""

import os
import pathlib
import random
import shutil
import subprocess
import tempfile
import unicodedata
import unittest
import zipfile

from zip_tools_support import (STAMP_ID, Member, ToolTestCase, build_zip, digest, extra_field,
                               raw_name, tool)

LIST = b"*.NFO\r\n._*\r\n"
COMMENT = b"Cleaned\r\n"
STAMP = extra_field(STAMP_ID, b"AUTHENTIC")
KILL_AFTER = "DKL_TEST_KILL_AFTER_TAIL_STEP"


def mixed():
    return build_zip([
        Member(b"README.TXT", b"read me\r\n" * 50, comment=b"from THE BBS"),
        Member(b"ADVERT.NFO", b"call THE BBS" * 20, deflate=True),
        Member(b"DATA.BIN", random.Random(7).randbytes(4096), extra=STAMP),
        Member(b"sub/._README.TXT", b"mac junk"),
        Member(b"\x82T\x82 TAB\t.NFO", b"odd name"),
        Member(b"caf\xc3\xa9.nfo", b"utf-8 name", flags=0x800),
        Member(b"LAST.TXT", b"kept", comment=b"me too"),
    ], comment=b"\xb0 uploaded by sysop")


def tail_only():
    """Deleting the last members, the comment and badges: all in place."""
    return build_zip([Member(b"README.TXT", b"read me", extra=STAMP, local_extra=b""),
                      Member(b"ADVERT.NFO", b"advert")], comment=b"old")


def clean_already():
    return build_zip([Member(b"README.TXT", b"read me")], comment=COMMENT)


ARCHIVES = {"mixed": mixed, "tail only": tail_only, "clean already": clean_already}


def record_name(raw, utf8):
    """A member name as the record writes it."""
    text = raw.decode("utf-8", "surrogateescape") if utf8 else "".join(
        chr(b) if b < 0x80 else bytes([b]).decode("cp437") for b in raw)
    out = []
    for char in text:
        code = ord(char)
        named = {"\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"}
        if char in named:
            out.append(named[char])
        elif 0xDC80 <= code <= 0xDCFF:
            out.append("\\x%02X" % (code - 0xDC00))
        elif unicodedata.category(char) in ("Cc", "Cf", "Zl", "Zp"):
            out.extend("\\x%02X" % b for b in char.encode())
        else:
            out.append(char)
    return "".join(out)


def members(path):
    with zipfile.ZipFile(path) as archive:
        return {(record_name(raw_name(info), info.flag_bits & 0x800),
                 info.compress_size, info.file_size) for info in archive.infolist()}


def fingerprint(path):
    status = os.stat(path)
    return digest(path), status.st_ino, status.st_mtime_ns


class PreviewAndRecordTest(ToolTestCase):

    def setUp(self):
        super().setUp()
        self.drive = self.folder / "drive"
        self.drive.mkdir()
        self.lists = self.folder / "lists"
        self.lists.mkdir()
        (self.lists / "LIST.LST").write_bytes(LIST)
        (self.lists / "COMMENT.CMT").write_bytes(COMMENT)

    def preview_folder(self):
        folder = pathlib.Path(tempfile.mkdtemp(prefix="dkl-preview-"))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return folder

    def run_tool(self, words, stdin=b"", env=None, pass_fds=()):
        full_env = {k: v for k, v in os.environ.items()
                    if k not in ("DEKLUTR_RECORD_FD", "DEKLUTR_PREVIEW_DIR")}
        full_env.update(env or {})
        return subprocess.run([tool(words[0]), *words[1:]], cwd=self.drive, input=stdin,
                              capture_output=True, env=full_env, pass_fds=pass_fds,
                              timeout=60, check=False)

    def clean(self, name, preview=None, record=True, record_value=None):
        """The three commands of a clean: (exit code, output) of each, and the record's lines."""
        env, fds, record_path = {}, (), self.folder / "record.txt"
        record_path.write_bytes(b"")
        fd = os.open(record_path, os.O_WRONLY | os.O_APPEND)
        self.addCleanup(os.close, fd)
        if record:
            env["DEKLUTR_RECORD_FD"] = str(fd) if record_value is None else record_value
            fds = (fd,)
        if preview is not None:
            env["DEKLUTR_PREVIEW_DIR"] = str(preview)
        runs = [
            self.run_tool(["pkzip", name, "-d", "@" + str(self.lists / "LIST.LST")], env=env,
                          pass_fds=fds),
            self.run_tool(["pkzip", name, "-z"], stdin=(self.lists / "COMMENT.CMT").read_bytes(),
                          env=env, pass_fds=fds),
            self.run_tool(["nobadge", name], env=env, pass_fds=fds),
        ]
        lines = record_path.read_bytes().decode("utf-8").splitlines()
        return [(done.returncode, done.stdout) for done in runs], lines

    def test_a_preview_changes_nothing_and_says_what_the_real_run_does(self):
        for label, make in ARCHIVES.items():
            with self.subTest(archive=label):
                archive = self.write("drive/X.ZIP", make())
                os.utime(archive, ns=(700_000_000_000_000_000, 800_000_000_000_000_000))
                before, listed = fingerprint(archive), members(archive)
                preview = self.preview_folder()

                previewed, preview_lines = self.clean("X.ZIP", preview=preview)
                self.assertEqual(fingerprint(archive), before)
                self.assertEqual(sorted(os.listdir(self.drive)), ["X.ZIP"])
                self.assertEqual(len(os.listdir(preview)), 1)

                done, lines = self.clean("X.ZIP")
                self.assertEqual(done, previewed)
                self.assertEqual(lines, preview_lines)
                self.assertEqual(lines[-1], "size\t%d" % archive.stat().st_size)
                self.assertEqual([line for line in lines if line.startswith("size\t")][-1],
                                 preview_lines[-1])
                gone = listed - members(archive)
                self.assertEqual({tuple(line.split("\t")[1:]) for line in lines
                                  if line.startswith("removed\t")},
                                 {(n, str(c), str(u)) for n, c, u in gone})
                # Each command ends its part with the size it left.
                self.assertEqual(sum(line.startswith("size\t") for line in lines), 3)

    def test_the_record_names_each_kind_of_fact(self):
        self.write("drive/X.ZIP", mixed())
        _, lines = self.clean("X.ZIP")
        self.assertIn("removed\t\u00e9T\u00e9 TAB\\t.NFO\t8\t8", lines)
        self.assertIn("removed\tcaf\u00e9.nfo\t10\t10", lines)
        self.assertIn("comment\treplaced", lines)
        self.assertIn("stripped\t1\t2", lines)
        self.write("drive/X.ZIP", clean_already())
        _, lines = self.clean("X.ZIP")
        size = "size\t%d" % len(clean_already())
        self.assertEqual(lines, ["unchanged", size, "comment\tunchanged", "unchanged", size,
                                 "stripped\t0\t0", "unchanged", size])

    def test_leftovers_of_an_interrupted_edit_are_counted_as_the_real_run_drops_them(self):
        self.write("drive/X.ZIP", tail_only())
        killed = self.run_tool(["pkzip", "X.ZIP", "-z"], stdin=b"a much longer comment " * 9,
                               env={KILL_AFTER: "2"})
        self.assertLess(killed.returncode, 0)
        interrupted = (self.drive / "X.ZIP").read_bytes()
        before = fingerprint(self.drive / "X.ZIP")

        previewed, preview_lines = self.clean("X.ZIP", preview=self.preview_folder())
        self.assertEqual(fingerprint(self.drive / "X.ZIP"), before)
        self.assertTrue(any(line.startswith("leftovers\t") for line in preview_lines),
                        preview_lines)
        done, lines = self.clean("X.ZIP")
        self.assertEqual((done, lines), (previewed, preview_lines))
        self.assertLess((self.drive / "X.ZIP").stat().st_size, len(interrupted))

    def test_a_preview_leaves_a_killed_runs_temporary_where_a_real_run_removes_it(self):
        self.write("drive/X.ZIP", mixed())
        # The temporary's name: "." + the name + "." + FNV-1a of it in hexadecimal + ".~dkltmp".
        mark = 0xcbf29ce484222325
        for byte in b"X.ZIP":
            mark = ((mark ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
        temporary = self.drive / f".X.ZIP.{mark:016x}.~dkltmp"
        temporary.write_bytes(b"half a copy")
        self.clean("X.ZIP", preview=self.preview_folder())
        self.assertEqual(temporary.read_bytes(), b"half a copy")
        self.clean("X.ZIP")
        self.assertFalse(temporary.exists())

    def test_without_a_usable_record_the_tools_behave_as_ever(self):
        self.write("drive/X.ZIP", mixed())
        as_ever, _ = self.clean("X.ZIP", record=False)
        expected = digest(self.drive / "X.ZIP")
        read_only = os.open(os.devnull, os.O_RDONLY)
        self.addCleanup(os.close, read_only)
        for value in ["", "abc", "-1", "9999", " 3", str(read_only)]:
            with self.subTest(value=value):
                self.write("drive/X.ZIP", mixed())
                done, lines = self.clean("X.ZIP", record_value=value)
                self.assertEqual(done, as_ever)
                self.assertEqual(lines, [])
                self.assertEqual(digest(self.drive / "X.ZIP"), expected)

    def test_a_preview_refuses_what_the_real_run_refuses(self):
        truncated = mixed()[:-30]
        cases = [("damaged", truncated, 0o644, COMMENT),
                 ("end signature in the comment", mixed(), 0o644, b"fake PK\x05\x06 end")]
        for label, data, mode, comment in cases:
            with self.subTest(case=label):
                archive = self.write("drive/X.ZIP", data)
                os.chmod(archive, mode)
                (self.lists / "COMMENT.CMT").write_bytes(comment)
                before = fingerprint(archive)
                previewed, preview_lines = self.clean("X.ZIP", preview=self.preview_folder())
                self.assertEqual(fingerprint(archive), before)
                done, lines = self.clean("X.ZIP")
                self.assertEqual(previewed, done)
                self.assertTrue(any(code != 0 for code, _ in done))
                self.assertEqual(preview_lines, lines)
                os.chmod(archive, 0o644)

    def test_a_preview_goes_past_what_the_real_run_may_not_write(self):
        archive = self.write("drive/X.ZIP", mixed())
        os.chmod(archive, 0o444)
        (self.lists / "COMMENT.CMT").write_bytes(COMMENT)
        before = fingerprint(archive)
        previewed, preview_lines = self.clean("X.ZIP", preview=self.preview_folder())
        self.assertEqual(fingerprint(archive), before)
        done, lines = self.clean("X.ZIP")
        self.assertTrue(all(code != 0 for code, _ in done), done)
        self.assertEqual(lines, ["refused\tread-only"] * 3)
        # The preview says why the real run refuses, and what a writer's clean does.
        self.assertEqual([code for code, _ in previewed], [0, 0, 0])
        self.assertEqual(preview_lines.count("unwritable\tread-only"), 3)
        os.chmod(archive, 0o644)
        _, written = self.clean("X.ZIP")
        self.assertEqual([line for line in preview_lines if not line.startswith("unwritable")],
                         written)

    def test_a_preview_folder_others_may_write_to_is_refused_before_the_archive_is_read(self):
        archive = self.write("drive/X.ZIP", mixed())
        before = fingerprint(archive)
        shared = self.preview_folder()
        os.chmod(shared, 0o777)
        for folder in [shared, self.folder / "missing"]:
            with self.subTest(folder=folder):
                done, lines = self.clean("X.ZIP", preview=folder)
                self.assertEqual([code for code, _ in done], [5, 5, 5])
                self.assertIn(b"preview folder", done[0][1])
                # Each tool's one line is its refusal.
                self.assertEqual(len(lines), 3)
                self.assertTrue(all(line.startswith("refused\tpreview folder ") for line in lines),
                                lines)
                self.assertEqual(fingerprint(archive), before)


if __name__ == "__main__":
    unittest.main()
