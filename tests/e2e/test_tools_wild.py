"""Archives as they come from elsewhere, cleaned by deklutr /s with the real tools: bytes after the
end record, member names that hold ZIP64 signatures, and real ZIP64 archives written by Python's
zipfile (ZIP64 fields and records, more than 65,535 members). Every result is read back with
zipfile and Info-ZIP, and each kept member must be as it was."""

import io
import os
import struct
import unittest
import zipfile

from test_tools_pipeline import COMMENT, LIST, deklutr
from zip_tools_support import Member, ToolTestCase, build_zip, run, unzip_test

ZIP64_END = b"PK\x06\x06"
JUNK = b"\r\n<html><body>404 after the archive</body></html>\r\n"


def plain_members():
    return [
        Member(b"FILE_ID.DIZ", b"gone after cleaning"),
        Member(b"GAME.EXE", os.urandom(5000), extra=struct.pack("<HH5s", 0x5455, 5, b"\x01abcd")),
        Member(b"DOCS/README.TXT", b"read me " * 300, deflate=True, comment=b"badge"),
    ]


def fake_locator_members():
    """The last member's name ends the directory with what looks like a ZIP64 locator (and one
    name holds the ZIP64 end record's signature), as some archives from the wild do."""
    return plain_members() + [
        Member(b"DATA/PK\x06\x06.BIN", b"signature in a name"),
        Member(b"PK\x06\x07" + struct.pack("<IQI", 0, 0, 0), b"a locator in a name"),
    ]


def python_zip64(members, *, small_limit):
    """An archive written by zipfile; with `small_limit` its ZIP64 threshold is lowered, so
    every member gets ZIP64 fields and the archive ZIP64 end records, as for huge archives."""
    saved = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
    if small_limit:
        zipfile.ZIP64_LIMIT = 16
        zipfile.ZIP_FILECOUNT_LIMIT = 2
    try:
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w") as archive:
            for name, data, method in members:
                info = zipfile.ZipInfo(name, date_time=(1994, 6, 1, 12, 30, 0))
                info.compress_type = method
                with archive.open(info, "w", force_zip64=True) as stream:
                    stream.write(data)
            archive.comment = b"uploaded by THE BBS"
        return out.getvalue()
    finally:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = saved


def zip64_members():
    return [
        ("FILE_ID.DIZ", b"gone after cleaning", zipfile.ZIP_STORED),
        ("GAME.EXE", os.urandom(4000), zipfile.ZIP_STORED),
        ("DOCS/ADVERT1.TXT", b"call now", zipfile.ZIP_DEFLATED),
        ("DOCS/MANUAL.TXT", b"how to play " * 500, zipfile.ZIP_DEFLATED),
    ]


def without_offset(extra):
    """The central extra block with the ZIP64 field's local header offset left out: the one
    value a member that moves must change."""
    out, at = b"", 0
    while at + 4 <= len(extra):
        field_id, size = struct.unpack_from("<HH", extra, at)
        data = extra[at + 4:at + 4 + size]
        if field_id == 0x0001:
            data = b"".join(data[i:i + 8] for i in range(0, len(data), 8) if i < 16)
        out += struct.pack("<HH", field_id, size) + data
        at += 4 + size
    return out + extra[at:]


def fields(path):
    """What each member held and how it is described, as zipfile reads it."""
    with zipfile.ZipFile(path) as archive:
        return {info.filename: (info.flag_bits, info.compress_type, info.CRC, info.date_time,
                                without_offset(info.extra), info.file_size, info.compress_size,
                                archive.read(info))
                for info in archive.infolist()}


class WildArchiveTest(ToolTestCase):

    def setUp(self):
        super().setUp()
        self.drive = self.folder / "drive"
        self.drive.mkdir()
        (self.drive / "DEKLUTR.LST").write_bytes(LIST)
        (self.drive / "DEKLUTR.CMT").write_bytes(COMMENT)

    def clean(self, data):
        """Cleans `data` as Q.ZIP with /s and checks the result with both readers; gives the
        members before and after, and the bytes after."""
        archive = self.drive / "Q.ZIP"
        archive.write_bytes(data)
        before = fields(archive)
        code, lines = deklutr(["/s", "Q.ZIP"], self.drive, self.drive)
        self.assertEqual(code, 0, lines)
        self.assertUnzipClean(archive)
        with zipfile.ZipFile(archive) as result:
            self.assertEqual(result.comment, COMMENT)
            self.assertIsNone(result.testzip())
        self.assertNoLeftovers(self.drive)
        return before, fields(archive), archive.read_bytes()

    def assertKeptUnchanged(self, before, after, deleted):
        self.assertEqual(sorted(after), sorted(set(before) - set(deleted)))
        for name, described in after.items():
            with self.subTest(member=name):
                self.assertEqual(described, before[name])

    def test_bytes_after_the_end_record_are_kept_after_the_new_comment(self):
        for what, tail in [("junk", JUNK), ("junk and padding", JUNK + b"\x1a" * 90),
                           ("a single byte", b"\x0a")]:
            with self.subTest(what=what):
                data = build_zip(plain_members(), comment=b"uploaded by THE BBS") + tail
                before, after, result = self.clean(data)
                self.assertTrue(result.endswith(COMMENT + tail))
                self.assertEqual(sorted(after), ["DOCS/README.TXT", "GAME.EXE"])
                for name in after:
                    # Member comments are the one thing nobadge takes.
                    self.assertEqual(after[name], before[name])

    def test_bytes_that_would_hide_the_end_record_are_dropped_and_said_so(self):
        archive = self.write("Q.ZIP", build_zip(plain_members()) + JUNK)
        long_comment = b"\xb0" * (65535 - len(JUNK) + 1)
        done = run("pkzip", "Q.ZIP", "-z", cwd=self.folder, stdin=long_comment)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(done.stdout.decode(),
                         f"Q.ZIP: comment set; {len(JUNK)} bytes after the end record dropped\n")
        self.assertTrue(archive.read_bytes().endswith(long_comment))
        with zipfile.ZipFile(archive) as result:
            self.assertEqual(result.comment, long_comment)
        self.assertUnzipClean(archive)

    def test_an_end_record_naming_a_later_disk_is_cleaned_when_every_member_is_here(self):
        # Some writers number the only disk as the last of a set; readers read such an archive
        # whole (Info-ZIP with a warning, as before the clean), and so do the tools, keeping the
        # numbers as they are.
        data = bytearray(build_zip(plain_members(), comment=b"uploaded by THE BBS"))
        end = data.rfind(b"PK\x05\x06")
        struct.pack_into("<HH", data, end + 4, 1, 1)
        archive = self.drive / "Q.ZIP"
        archive.write_bytes(bytes(data))
        before = fields(archive)
        code, lines = deklutr(["/s", "Q.ZIP"], self.drive, self.drive)
        self.assertEqual(code, 0, lines)
        _, output = unzip_test(archive)
        self.assertIn("No errors detected", output)
        with zipfile.ZipFile(archive) as result:
            self.assertEqual(result.comment, COMMENT)
        self.assertKeptUnchanged(before, fields(archive), ["FILE_ID.DIZ"])
        result = archive.read_bytes()
        end = result.rfind(b"PK\x05\x06")
        self.assertEqual(struct.unpack_from("<HH", result, end + 4), (1, 1))
        self.assertNoLeftovers(self.drive)

    def test_a_part_of_a_spanned_set_is_refused_and_left_as_it_is(self):
        # The directory's members are not in this file: it is one disk of several.
        data = bytearray(build_zip(plain_members(), comment=b"uploaded by THE BBS"))
        end = data.rfind(b"PK\x05\x06")
        struct.pack_into("<HH", data, end + 4, 1, 1)
        first_local = data.find(b"PK\x03\x04")
        data[first_local:first_local + 4] = b"XXXX"
        archive = self.write("Q.ZIP", bytes(data))
        done = run("pkzip", "Q.ZIP", "-z", cwd=self.folder, stdin=b"new comment")
        self.assertEqual(done.returncode, 3, done.stdout)
        self.assertIn(b"spanned archive", done.stdout)
        self.assertEqual(archive.read_bytes(), bytes(data))

    def test_zip64_signatures_in_member_names_are_only_names(self):
        members = fake_locator_members()
        data = build_zip(members, comment=b"")
        # The directory ends in the last name: the 20 bytes before the end record are it.
        self.assertEqual(data[-22 - 20:-22], members[-1].name)
        before, after, result = self.clean(data)
        self.assertKeptUnchanged(
            {k: v for k, v in before.items() if k != "DOCS/README.TXT"},
            {k: v for k, v in after.items() if k != "DOCS/README.TXT"}, ["FILE_ID.DIZ"])
        self.assertNotIn(ZIP64_END, result.replace(b"DATA/PK\x06\x06.BIN", b""))

    def test_zip64_archives_stay_zip64_and_members_keep_every_field(self):
        for what, small_limit in [("ZIP64 fields in the local headers only", False),
                                  ("ZIP64 fields and end records throughout", True)]:
            with self.subTest(what=what):
                data = python_zip64(zip64_members(), small_limit=small_limit)
                before, after, result = self.clean(data)
                self.assertKeptUnchanged(before, after, ["FILE_ID.DIZ", "DOCS/ADVERT1.TXT"])
                self.assertEqual(ZIP64_END in result, ZIP64_END in data)
                self.assertEqual(ZIP64_END in data, small_limit)

    def test_more_than_65535_members(self):
        members = [(f"D/{i:05}.TXT", b"%d" % i, zipfile.ZIP_STORED) for i in range(66000)]
        members[1:1] = [("ADVERT1.TXT", b"call now", zipfile.ZIP_STORED)]
        data = python_zip64(members, small_limit=False)
        self.assertIn(ZIP64_END, data)
        before, after, result = self.clean(data)
        self.assertKeptUnchanged(before, after, ["ADVERT1.TXT"])
        self.assertIn(ZIP64_END, result)


if __name__ == "__main__":
    unittest.main()
