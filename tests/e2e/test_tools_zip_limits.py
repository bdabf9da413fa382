"""The archive tools at the limits of the classic ZIP fields: exactly 65,535 members (the count
field's marker value) and a member or a central directory at exactly offset 0xFFFFFFFF (the
offset field's marker value), which only ZIP64 can place. The large archive is a sparse file, so
its 4 GiB cost no disk and no time; results are read back with zipfile and Info-ZIP."""

import functools
import io
import struct
import subprocess
import unittest
import zipfile
import zlib

from zip_tools_support import STAMP_ID, ToolTestCase, archive_comment, extra_field, run

ZIP64_END = b"PK\x06\x06"
MARKER32 = 0xFFFFFFFF
STAMP = extra_field(STAMP_ID, b"AUTHENTIC")


def many_members(count):
    """An archive of `count` empty members written by zipfile: plain up to 65,535 members (the
    count then fills the classic field), ZIP64 beyond."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for i in range(count):
            archive.writestr(zipfile.ZipInfo(f"D/{i:05}.TXT", (1994, 6, 1, 12, 30, 0)), b"")
        archive.comment = b"old"
    return out.getvalue()


def end_records(path):
    """The classic end record's fields (entries, size, offset) and whether ZIP64 ones are there."""
    with open(path, "rb") as f:
        f.seek(-22 - len(archive_comment(path)), 2)
        end = f.read(22)
        f.seek(-22 - len(archive_comment(path)) - 20 - 56, 2)
        zip64 = f.read(4) == ZIP64_END
    entries, size, offset = struct.unpack_from("<xxxxxxxxHxxII", end)
    return entries, size, offset, zip64


class MemberCountLimitTest(ToolTestCase):

    def test_exactly_65535_members(self):
        # Each tool on an archive with 65,535 members, and one with 65,536 that a deletion
        # brings to 65,535: (members, command, names after, ZIP64 after). A count of 65,535
        # written by the tools is the marker, so the ZIP64 end record carries it too.
        names = [f"D/{i:05}.TXT" for i in range(65536)]
        cases = [
            (65535, ["pkzip", "X.ZIP", "-z"], names[:65535], True),
            (65535, ["pkzip", "X.ZIP", "-d", "D/00000.TXT"], names[1:65535], False),
            (65536, ["pkzip", "X.ZIP", "-d", "D/00000.TXT"], names[1:], True),
        ]
        for count, words, expected, zip64 in cases:
            with self.subTest(count=count, command=" ".join(words)):
                data = many_members(count)
                self.assertEqual(ZIP64_END in data, count > 65535)
                archive = self.write("X.ZIP", data)
                done = run(*words, cwd=self.folder, stdin=b"new")
                self.assertEqual(done.returncode, 0, done.stdout)
                with zipfile.ZipFile(archive) as result:
                    self.assertEqual(result.namelist(), expected)
                entries, _, _, has_zip64 = end_records(archive)
                self.assertEqual(has_zip64, zip64)
                self.assertEqual(entries, 0xFFFF if zip64 else len(expected))
                self.assertUnzipClean(archive)


@functools.cache
def crc_of_zeros(count):
    crc, block = 0, bytes(1 << 24)
    while count > 0:
        crc = zlib.crc32(block[:min(count, len(block))], crc)
        count -= min(count, len(block))
    return crc


def local_header(name, crc, size):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0x6000, 0x2A21, crc, size, size,
                       len(name), 0) + name


def central_header(name, crc, size, offset, extra=b""):
    """A stored member's directory entry; an offset past the classic field's room goes into a
    ZIP64 field, the field holding the marker."""
    if offset >= MARKER32:
        extra = extra_field(0x0001, struct.pack("<Q", offset)) + extra
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, 45, 0, 0, 0x6000, 0x2A21, crc,
                       size, size, len(name), len(extra), 0, 0, 0, 0x81A40000,
                       min(offset, MARKER32)) + name + extra


HOLE = b"HOLE.BIN"
HOLE_SIZE = MARKER32 - 30 - len(HOLE)  # the next header starts at exactly 0xFFFFFFFF
SMALL = [(b"ADVERT.TXT", b"call THE BBS", STAMP), (b"README.TXT", b"read me\r\n", b"")]


def write_sparse_archive(path, comment=b"old"):
    """HOLE.BIN, stored zeros left as a hole, up to 0xFFFFFFFF; then ADVERT.TXT (stamped in the
    directory) at exactly that offset and README.TXT; then the directory and ZIP64 end records."""
    hole_crc = crc_of_zeros(HOLE_SIZE)
    directory = central_header(HOLE, hole_crc, HOLE_SIZE, 0)
    body = b""
    for name, data, extra in SMALL:
        offset = MARKER32 + len(body)
        body += local_header(name, zlib.crc32(data), len(data)) + data
        directory += central_header(name, zlib.crc32(data), len(data), offset, extra)
    directory_offset = MARKER32 + len(body)
    count = 1 + len(SMALL)
    zip64_end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count,
                            len(directory), directory_offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, directory_offset + len(directory), 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(directory), MARKER32,
                      len(comment))
    with open(path, "wb") as f:
        f.write(local_header(HOLE, hole_crc, HOLE_SIZE))
        f.seek(MARKER32)
        f.write(body + directory + zip64_end + locator + end + comment)


class MarkerOffsetTest(ToolTestCase):

    def test_a_member_and_a_directory_at_exactly_0xffffffff(self):
        # The edits made in place: (command, members left, where the directory starts after).
        ends = [MARKER32 + sum(30 + len(n) + len(d) for n, d, _ in SMALL[:k]) for k in (1, 2)]
        cases = [
            (["pkzip", "X.ZIP", "-z"], [HOLE, b"ADVERT.TXT", b"README.TXT"], ends[1]),
            (["nobadge", "X.ZIP"], [HOLE, b"ADVERT.TXT", b"README.TXT"], ends[1]),
            (["pkzip", "X.ZIP", "-d", "README.TXT"], [HOLE, b"ADVERT.TXT"], ends[0]),
            (["pkzip", "X.ZIP", "-d", "ADVERT.TXT", "README.TXT"], [HOLE], MARKER32),
        ]
        for words, names, directory_offset in cases:
            with self.subTest(command=" ".join(words)):
                archive = self.folder / "X.ZIP"
                write_sparse_archive(archive)
                done = run(*words, cwd=self.folder, stdin=b"new")
                self.assertEqual(done.returncode, 0, done.stdout)
                with zipfile.ZipFile(archive) as result:
                    infos = result.infolist()
                    self.assertEqual([i.filename.encode() for i in infos], names)
                    self.assertEqual(infos[0].file_size, HOLE_SIZE)
                    for info, (_, data, extra) in zip(infos[1:], SMALL):
                        self.assertEqual(result.read(info), data)
                        kept = extra if words[0] != "nobadge" else b""
                        self.assertEqual(info.extra[12:], kept)  # after the ZIP64 field
                    if len(infos) > 1:
                        self.assertEqual(infos[1].header_offset, MARKER32)
                # The directory starts at or past the marker value: the classic field holds
                # the marker and the ZIP64 end record the offset.
                _, _, offset, zip64 = end_records(archive)
                self.assertTrue(zip64)
                self.assertEqual(offset, MARKER32)
                with open(archive, "rb") as f:
                    f.seek(-22 - len(archive_comment(archive)) - 20 - 56, 2)
                    self.assertEqual(struct.unpack_from("<48xQ", f.read(56))[0],
                                     directory_offset)
                # Info-ZIP reads the directory and tests the small members, not the hole.
                small = [n.decode() for n in names[1:]]
                for command in (["zipinfo", str(archive)], ["unzip", "-t", str(archive), *small]):
                    if command[0] == "unzip" and not small:
                        continue
                    checked = subprocess.run(command, capture_output=True, check=False)
                    self.assertEqual(checked.returncode, 0, checked.stdout.decode("latin-1"))

    def test_a_first_tail_written_at_exactly_0xffffffff(self):
        # A plain archive that ends at exactly 0xFFFFFFFF: a tail edit writes its first tail
        # there, where the live directory needs ZIP64 records that the final place does not.
        comment = b"old"
        hole_size = MARKER32 - (30 + len(HOLE)) - (46 + len(HOLE)) - 22 - len(comment)
        hole_crc = crc_of_zeros(hole_size)
        directory_offset = 30 + len(HOLE) + hole_size
        archive = self.folder / "X.ZIP"

        def write_archive():
            with open(archive, "wb") as f:
                f.write(local_header(HOLE, hole_crc, hole_size))
                f.seek(directory_offset)
                f.write(central_header(HOLE, hole_crc, hole_size, 0)
                        + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, 46 + len(HOLE),
                                      directory_offset, len(comment)) + comment)
            self.assertEqual(archive.stat().st_size, MARKER32)
            self.assertFalse(end_records(archive)[3])

        def assertReadsWithNewComment():
            with zipfile.ZipFile(archive) as result:
                self.assertEqual(result.comment, b"new")
                self.assertEqual(result.infolist()[0].file_size, hole_size)
            listed = subprocess.run(["zipinfo", str(archive)], capture_output=True, check=False)
            self.assertEqual(listed.returncode, 0, listed.stdout.decode("latin-1"))

        def tail():
            with open(archive, "rb") as f:
                f.seek(directory_offset)
                return f.read()

        # Undisturbed, the edit ends with the directory where it was, without ZIP64 records.
        write_archive()
        done = run("pkzip", "X.ZIP", "-z", cwd=self.folder, stdin=b"new")
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(archive.stat().st_size, MARKER32)
        self.assertEqual(end_records(archive)[2:], (directory_offset, False))
        assertReadsWithNewComment()
        undisturbed = tail()
        # Stopped after its first tail, the archive is read through that tail's ZIP64 records.
        write_archive()
        done = run("pkzip", "X.ZIP", "-z", cwd=self.folder, stdin=b"new",
                   env={"DKL_TEST_KILL_AFTER_TAIL_STEP": "1"})
        self.assertLess(done.returncode, 0)
        self.assertEqual(end_records(archive)[2:], (MARKER32, True))
        assertReadsWithNewComment()
        # The follow-up drops the killed run's tail, ZIP64 records and all: the archive was a
        # plain one, and it ends as the undisturbed run left it.
        self.assertEqual(run("pkzip", "X.ZIP", "-z", cwd=self.folder, stdin=b"new").returncode, 0)
        assertReadsWithNewComment()
        self.assertEqual(archive.stat().st_size, MARKER32)
        self.assertEqual(tail(), undisturbed)

if __name__ == "__main__":
    unittest.main()
