"""Where a preview makes its working copies, as an ordinary user runs it with the default job
count: a TMPDIR too small ends the preview naming TMPDIR and the room needed, never blaming an
archive; a sparse archive's copy keeps its holes; a TMPDIR others could use against the preview
ends it before any archive; and a preview killed leaves nothing the next one does not clear."""

import fcntl
import os
import pathlib
import signal
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile
import zlib

from test_walk_host import configured_copy, make_archive
from zip_tools_support import NOBODY, as_nobody, can_run_as_nobody

MEMBERS = ["README.TXT", "FILE_ID.DIZ", "ADVERT.TXT"]
MIB = 1 << 20


def stored_archive(path, members):
    """An archive of stored members [(name, data)], the data as given (incompressible)."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        for name, data in members:
            archive.writestr(name, data)
        archive.comment = b"Visit our BBS!"


def sparse_archive(path, hole_bytes):
    """A valid archive whose first member is `hole_bytes` zeros, written as a hole, and whose
    last is FILE_ID.DIZ, which the list removes (an edit of the tail alone)."""
    crc = 0
    chunk = bytes(MIB)
    for _ in range(hole_bytes // MIB):
        crc = zlib.crc32(chunk, crc)
    entries = [(b"ZEROS.BIN", crc, hole_bytes, None), (b"FILE_ID.DIZ", zlib.crc32(b"dizzy"), 5,
                                                       b"dizzy")]
    central = b""
    with open(path, "wb") as out:
        for name, crc, size, data in entries:
            offset = out.tell()
            out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0, 0x21, crc, size, size,
                                  len(name), 0) + name)
            if data is None:
                out.seek(size, os.SEEK_CUR)
            else:
                out.write(data)
            central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 10, 0, 0, 0, 0x21, crc,
                                   size, size, len(name), 0, 0, 0, 0, 0, offset) + name
        start = out.tell()
        out.write(central)
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(central), start, 0))


def allocated(path):
    return path.stat().st_blocks * 512


class PreviewRoomTest(unittest.TestCase):
    def setUp(self):
        if not can_run_as_nobody():
            self.skipTest("needs to run as another user")
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.root = pathlib.Path(self.tmp.name)
        os.chmod(self.root, 0o755)
        self.bin, self.drive, self.env = configured_copy(self.root)
        os.chown(self.drive, NOBODY, NOBODY)

    def temp_folder(self, name, size_mib=None):
        """A folder of nobody's for TMPDIR; with `size_mib`, a tmpfs of that size."""
        folder = self.root / name
        folder.mkdir()
        if size_mib is not None:
            done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size_mib}m,mode=0700",
                                   "tmpfs", str(folder)], capture_output=True, check=False)
            if done.returncode != 0:
                self.skipTest("cannot mount a small tmpfs: " + done.stderr.decode().strip())
            self.addCleanup(subprocess.run, ["umount", str(folder)], check=False)
        os.chown(folder, NOBODY, NOBODY)
        os.chmod(folder, 0o700)
        return folder

    def preview(self, temp, args=("/p", "/a", "d:"), user=True):
        # The user's own archives, which the real run could clean.
        for path in self.drive.glob("*.ZIP"):
            os.chown(path, NOBODY, NOBODY)
        return subprocess.run([str(self.bin / "deklutr"), *args], cwd=self.root,
                              env=dict(self.env, TMPDIR=str(temp)), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120,
                              preexec_fn=as_nobody() if user else None)

    def test_a_tmpdir_too_small_ends_the_preview_naming_it(self):
        temp = self.temp_folder("small", size_mib=2)
        make_archive(self.drive / "A.ZIP", MEMBERS)
        stored_archive(self.drive / "BIG.ZIP", [("DATA.BIN", os.urandom(3 * MIB)),
                                                ("FILE_ID.DIZ", b"dizzy")])
        make_archive(self.drive / "C.ZIP", MEMBERS)
        for args in (["/p", "/a", "d:"], ["/s", "d:\\big.zip", "/p"]):
            with self.subTest(args=args):
                done = self.preview(temp, args)
                out, errors = done.stdout.decode(), done.stderr.decode()
                self.assertEqual(done.returncode, 42, out + errors)
                self.assertIn("TMPDIR (" + str(temp) + ") has no room", errors)
                self.assertIn(f"needs up to {2 * (self.drive / 'BIG.ZIP').stat().st_size} bytes",
                              errors)
                self.assertIn("No room in TMPDIR for the preview.", out)
                self.assertNotIn("not cleaned", out)
                self.assertNotIn("BIG.ZIP\t", out)  # no line blames the archive
                self.assertEqual(list(temp.iterdir()), [])

    def test_a_sparse_archive_is_previewed_in_less_room_than_its_size(self):
        temp = self.temp_folder("small", size_mib=4)
        archive = self.drive / "SPARSE.ZIP"
        sparse_archive(archive, 64 * MIB)
        if allocated(archive) > 4 * MIB:
            self.skipTest("the drive's file system keeps no holes")
        done = self.preview(temp)
        out = done.stdout.decode()
        self.assertEqual(done.returncode, 0, out + done.stderr.decode())
        self.assertIn("\tremoved\tFILE_ID.DIZ\t5\t5", out)
        self.assertEqual(list(temp.iterdir()), [])

    def test_only_the_archives_under_way_take_room(self):
        # The jobs a walk runs by default: two a processor, at most 256 (or fewer, where memory
        # is short).
        jobs = min(256, 2 * len(os.sched_getaffinity(0)))
        temp = self.temp_folder("small", size_mib=2 * (jobs + 1))
        count = 3 * (jobs + 1)  # more than the folder holds at once
        for i in range(count):
            stored_archive(self.drive / f"A{i:02}.ZIP", [("DATA.BIN", os.urandom(MIB)),
                                                        ("FILE_ID.DIZ", b"dizzy")])
        done = self.preview(temp)
        out = done.stdout.decode()
        self.assertEqual(done.returncode, 0, out + done.stderr.decode())
        self.assertEqual(out.count("\tremoved\tFILE_ID.DIZ\t5\t5"), count)
        self.assertEqual(list(temp.iterdir()), [])

    def test_a_tmpdir_others_could_use_ends_the_preview_before_any_archive(self):
        make_archive(self.drive / "A.ZIP", MEMBERS)
        others = self.temp_folder("others")
        os.chown(others, 0, 0)
        os.chmod(others, 0o777)  # root's, so nobody may not own it; shared and not sticky
        foreign = self.temp_folder("foreign")  # nobody's, previewed by root
        cases = [(others, True, "may be written by other users and is not sticky"),
                 (foreign, False, "belongs to another user")]
        for folder, user, why in cases:
            with self.subTest(why):
                # The drive is the walking user's, so its lists may decide.
                os.chown(self.drive, NOBODY if user else 0, NOBODY if user else 0)
                done = self.preview(folder, user=user)
                out, errors = done.stdout.decode(), done.stderr.decode()
                self.assertEqual(done.returncode, 42, out + errors)
                self.assertIn(f"TMPDIR {folder} {why}", errors)
                self.assertNotIn("A.ZIP", out)
                self.assertEqual(list(folder.iterdir()), [])

    def test_a_killed_preview_leaves_nothing_the_next_does_not_clear(self):
        temp = self.temp_folder("temp")
        for i in range(12):
            stored_archive(self.drive / f"A{i:02}.ZIP", [("DATA.BIN", os.urandom(8 * MIB)),
                                                        ("FILE_ID.DIZ", b"dizzy")])
        # Another preview's folder, its lock held: it is not the next preview's to clear.
        held = temp / "deklutr-preview-held"
        held.mkdir()
        os.chown(held, NOBODY, NOBODY)
        (held / "copy").write_bytes(b"in use")
        holder = os.open(held, os.O_RDONLY)
        self.addCleanup(os.close, holder)
        fcntl.flock(holder, fcntl.LOCK_EX)

        for path in self.drive.glob("*.ZIP"):
            os.chown(path, NOBODY, NOBODY)
        # Two jobs, so that archives are still under way when the first working copy shows: with
        # as many jobs as archives, an unsynced preview may end before the kill reaches it.
        killed = subprocess.Popen([str(self.bin / "deklutr"), "/p", "/a", "d:"], cwd=self.root,
                                  env=dict(self.env, TMPDIR=str(temp), DEKLUTR_JOBS="2"),
                                  stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  preexec_fn=as_nobody())
        deadline = time.monotonic() + 60
        left = []
        while not left and time.monotonic() < deadline and killed.poll() is None:
            left = list(temp.glob("deklutr-preview-*/archive-*/*"))
            time.sleep(0.01)
        killed.send_signal(signal.SIGKILL)
        killed.wait()
        self.assertTrue(left, "the preview ended before it made a working copy")
        folder = left[0].parents[1]
        # Its workers may still finish what they had begun; then its lock is free.
        leftover = os.open(folder, os.O_RDONLY)
        fcntl.flock(leftover, fcntl.LOCK_EX)
        os.close(leftover)
        self.assertTrue(folder.exists())

        for name in list(self.drive.iterdir()):
            if name.name.startswith("A") and name.name != "A00.ZIP":
                name.unlink()
        done = self.preview(temp)
        self.assertEqual(done.returncode, 0, done.stdout.decode() + done.stderr.decode())
        self.assertEqual(sorted(p.name for p in temp.iterdir()), [held.name])
        self.assertEqual((held / "copy").read_bytes(), b"in use")


if __name__ == "__main__":
    unittest.main()
