"""Edits of an archive's tail in place: a run killed after any of its steps leaves an archive that
readers see with the old or the new content, in the same file with its date; the next run of the
same edit gives byte for byte what one undisturbed run gives."""

import os
import signal
import struct
import unittest

from zip_tools_support import (STAMP_ID, Member, ToolTestCase, archive_comment, as_nobody,
                               build_zip, digest, extra_field, give_to_nobody, read_members, run)

STAMP = extra_field(STAMP_ID, b"AUTHENTIC")
OLD_TIMES = (700_000_000, 800_000_000)
KILL_AFTER = "DKL_TEST_KILL_AFTER_TAIL_STEP"

# Edits that move no member: the tail alone changes.
EDITS = {
    "comment": (["pkzip", "X.ZIP", "-z"], b"\xc9\xcd\xbb new comment \x1b[0m\r\n" * 40),
    "badges": (["nobadge", "X.ZIP"], b""),
    "delete the last member": (["pkzip", "X.ZIP", "-d", "ADVERT.TXT"], b""),
}
# The killed runs before the one that finishes: after each step of a first run, and a second
# run killed while it drops what the first one left.
KILLS = [(1,), (2,), (3,), (1, 2)]


def archive_bytes():
    members = [Member(b"README.TXT", b"read me\r\n", comment=b"from THE BBS"),
               Member(b"DATA.BIN", os.urandom(1 << 20), extra=STAMP, local_extra=b""),
               Member(b"ADVERT.TXT", b"call THE BBS", comment=b"advert")]
    return build_zip(members, comment=b"\xb0\xb1\xb2 uploaded by sysop")


def with_gap_before_directory(archive, gap):
    """The archive with bytes of no record between its data and its directory."""
    end = archive.rfind(b"PK\x05\x06")
    directory = struct.unpack_from("<I", archive, end + 16)[0]
    moved = bytearray(archive[:directory] + gap + archive[directory:])
    struct.pack_into("<I", moved, end + len(gap) + 16, directory + len(gap))
    return bytes(moved)


def content(path):
    return read_members(path), archive_comment(path)


class KilledTailEditTest(ToolTestCase):

    def run_edit(self, edit, env=None):
        words, stdin = EDITS[edit]
        return run(words[0], *words[1:], cwd=self.folder, stdin=stdin, env=env)

    def test_every_step_leaves_a_readable_archive_and_the_next_run_finishes_it(self):
        plain = archive_bytes()
        # Bytes of no record before the directory are the archive's own: every run keeps them.
        gap = b"PK\x01\x02 no record claims these bytes"
        for original, edit in [(plain, edit) for edit in EDITS] + \
                [(with_gap_before_directory(plain, gap), "comment"),
                 (with_gap_before_directory(plain, gap), "badges")]:
            archive = self.write("X.ZIP", original)
            old_content = content(archive)
            self.assertEqual(self.run_edit(edit).returncode, 0)
            finished, new_content = digest(archive), content(archive)
            if original != plain:
                kept = original[:original.index(gap) + len(gap)]
                self.assertTrue(archive.read_bytes().startswith(kept))
            for kills in KILLS:
                with self.subTest(edit=edit, kills=kills, gap=original != plain):
                    archive = self.write("X.ZIP", original)
                    os.utime(archive, OLD_TIMES)
                    inode = archive.stat().st_ino
                    for step in kills:
                        done = self.run_edit(edit, env={KILL_AFTER: str(step)})
                        self.assertEqual(done.returncode, -signal.SIGKILL, done.stdout)
                        self.assertIn(content(archive), (old_content, new_content))
                        self.assertUnzipClean(archive)
                        self.assertEqual(archive.stat().st_mtime, OLD_TIMES[1])
                    self.assertEqual(self.run_edit(edit).returncode, 0)
                    self.assertEqual(digest(archive), finished)
                    status = archive.stat()
                    self.assertEqual((status.st_ino, status.st_mtime), (inode, OLD_TIMES[1]))
                    self.assertNoLeftovers()


class InPlaceTest(ToolTestCase):

    def test_a_folder_that_takes_no_new_name_still_takes_a_new_comment(self):
        # An edit in place writes only the archive; the folder's permissions do not matter.
        folder = self.folder / "locked"
        folder.mkdir()
        archive = folder / "X.ZIP"
        archive.write_bytes(archive_bytes())
        give_to_nobody(folder, archive)
        inode = archive.stat().st_ino
        folder.chmod(0o555)
        self.addCleanup(folder.chmod, 0o755)
        done = run("pkzip", "X.ZIP", "-z", cwd=folder, stdin=b"new", preexec_fn=as_nobody())
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(archive_comment(archive), b"new")
        self.assertEqual(archive.stat().st_ino, inode)


class ArchiveDateTest(ToolTestCase):
    """Each tool keeps the archive's modification time, by copy and in place alike."""

    def test_each_tool_keeps_the_date(self):
        small = [Member(b"FILE_ID.DIZ", b"about", extra=STAMP, comment=b"c"),
                 Member(b"GAME.EXE", os.urandom(5000))]
        large = small + [Member(b"DATA.BIN", os.urandom(1 << 20))]
        runs = [("pkzip", "X.ZIP", "-d", "FILE_ID.DIZ"), ("pkzip", "X.ZIP", "-z"),
                ("nobadge", "X.ZIP")]
        for size, members in (("small", small), ("large", large)):
            for words in runs:
                with self.subTest(size=size, tool=" ".join(words)):
                    archive = self.write("X.ZIP", build_zip(members, comment=b"old"))
                    os.utime(archive, OLD_TIMES)
                    done = run(*words, cwd=self.folder, stdin=b"new")
                    self.assertEqual(done.returncode, 0, done.stdout)
                    self.assertNotEqual(archive.read_bytes(), build_zip(members, comment=b"old"))
                    self.assertEqual(archive.stat().st_mtime, OLD_TIMES[1])


if __name__ == "__main__":
    unittest.main()
