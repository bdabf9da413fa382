"""nobadge on real archives: member comments and authenticity stamps (extra field 0x0007) go from
both headers; everything else stays, as Python's zipfile and Info-ZIP read it."""

import os
import unittest
import zipfile

from zip_tools_support import (STAMP_ID, Member, ToolTestCase, archive_comment, build_zip,
                               extra_field, extra_ids, member_texts, read_members, run,
                               zipinfo_verbose)

STAMP = extra_field(STAMP_ID, b"AUTHENTIC FILES FROM THE BBS \x01")
TIME_FIELD = extra_field(0x5455, b"\x01\x10\x32\x54\x76")
OWNER_FIELD = extra_field(0x7875, b"\x01\x04\xe8\x03\x00\x00\x04\xe8\x03\x00\x00")


class NobadgeTest(ToolTestCase):

    def stamped_members(self):
        return [
            Member(b"FILE_ID.DIZ", b"about", extra=STAMP, comment=b"stamped \x1b[5m!\x1b[0m"),
            Member(b"GAME.EXE", os.urandom(30000), extra=TIME_FIELD,
                   local_extra=TIME_FIELD + STAMP + OWNER_FIELD),
            Member(b"DOCS/\x82T\x90.TXT", b"text " * 400, deflate=True,
                   extra=STAMP + TIME_FIELD, local_extra=TIME_FIELD, comment=b"\xb0\xb1"),
            Member(b"DOCS/DATA.BIN", os.urandom(3000), extra=STAMP + STAMP, descriptor=True),
            Member(b"CLEAN.TXT", b"nothing to remove", extra=OWNER_FIELD),
        ]

    def test_stamps_and_member_comments_go_from_both_headers(self):
        members = self.stamped_members()
        archive = self.write("GAME.ZIP", build_zip(members, comment=b"\xc9\xcd\xbb kept"))
        before = read_members(archive)
        done = run("nobadge", "GAME.ZIP", cwd=self.folder)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(done.stdout, b"GAME.ZIP: badges removed from 4 members\n")

        after = read_members(archive)
        self.assertEqual([m.name for m in after], [m.name for m in before])
        for old, new in zip(before, after):
            with self.subTest(member=old.name):
                self.assertEqual(new.comment, b"")
                self.assertNotIn(STAMP_ID, extra_ids(new.extra))
                self.assertNotIn(STAMP_ID, extra_ids(new.local_extra))
                self.assertEqual(extra_ids(new.extra),
                                 [i for i in extra_ids(old.extra) if i != STAMP_ID])
                self.assertEqual(extra_ids(new.local_extra),
                                 [i for i in extra_ids(old.local_extra) if i != STAMP_ID])
                self.assertEqual((new.flags, new.crc, new.raw_data),
                                 (old.flags, old.crc, old.raw_data))
        # The other fields keep their bytes, not only their ids.
        self.assertEqual(after[1].local_extra, TIME_FIELD + OWNER_FIELD)
        self.assertEqual(after[4].extra, OWNER_FIELD)
        self.assertEqual(archive_comment(archive), b"\xc9\xcd\xbb kept")
        self.assertEqual(member_texts(archive)[b"DOCS/DATA.BIN"], members[3].data)
        self.assertUnzipClean(archive)
        code, listing = zipinfo_verbose(archive)
        self.assertEqual(code, 0, listing)
        self.assertNotIn("-- file comment begins", listing)
        self.assertNotIn("ID 0x0007", listing)
        self.assertIn("ID 0x5455", listing)
        self.assertNoLeftovers()

    def test_stamps_written_by_pythons_zipfile(self):
        archive = self.folder / "PY.ZIP"
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as writer:
            for name in ("A.TXT", "B.TXT"):
                info = zipfile.ZipInfo(name, (1994, 5, 1, 12, 0, 0))
                info.extra = STAMP + TIME_FIELD
                info.comment = b"by " + name.encode()
                writer.writestr(info, name * 1000)
            writer.comment = b"archive comment stays"
        run_result = run("nobadge", "PY", cwd=self.folder)
        self.assertEqual(run_result.returncode, 0, run_result.stdout)
        with zipfile.ZipFile(archive) as reader:
            for info in reader.infolist():
                self.assertEqual(info.extra, TIME_FIELD)
                self.assertEqual(info.comment, b"")
                self.assertEqual(reader.read(info), info.filename.encode() * 1000)
            self.assertEqual(reader.comment, b"archive comment stays")
        self.assertUnzipClean(archive)

    def test_clean_archive_is_not_rewritten(self):
        archive = self.write("CLEAN.ZIP", build_zip(
            [Member(b"A.TXT", b"a", extra=TIME_FIELD), Member(b"B/", b"")], comment=b"c"))
        os.utime(archive, (1_000_000, 1_000_000))
        before = archive.stat()
        done = run("nobadge", "CLEAN.ZIP", cwd=self.folder)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, b"CLEAN.ZIP: nothing to remove\n")
        after = archive.stat()
        self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))

    def test_usage_and_missing_archive(self):
        for words, code, text in [([], 1, b"Usage: nobadge"), (["A.ZIP", "B.ZIP"], 1, b"Usage"),
                                  (["NOSUCH"], 2, b"NOSUCH.ZIP not found"),
                                  # A name that starts with a dash is an archive like any other.
                                  (["-x"], 2, b"-x.ZIP not found")]:
            with self.subTest(words=words):
                done = run("nobadge", *words, cwd=self.folder)
                self.assertEqual(done.returncode, code)
                self.assertIn(text, done.stdout)


if __name__ == "__main__":
    unittest.main()
