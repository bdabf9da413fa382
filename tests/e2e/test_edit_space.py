"""The room an edit takes on a small disk (an ext4 image of a few MiB, mounted by the test): a copy
keeps a sparse archive's holes, so an archive of a gigabyte holding a few kilobytes is edited on a
disk that has megabytes; an edit never takes the disk's reserve for root, and edits under way at
once do not count the same free blocks; an edit that would need more than the disk leaves its
users is refused before anything is written ("not enough free space", exit code 8)."""

import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile
import zlib

from test_edit_leases import PausePoint
from test_walk_host import program_copy_and_drive
from zip_tools_support import NOBODY, as_nobody, tool

HOLLOW = 1 << 30  # the stored member that is all hole
CHUNK = 1 << 24


def zeros_crc(size):
    crc, zeros = 0, bytes(CHUNK)
    for _ in range(size // CHUNK):
        crc = zlib.crc32(zeros, crc)
    return zlib.crc32(bytes(size % CHUNK), crc)


HOLLOW_CRC = zeros_crc(HOLLOW)


def write_stored_zip(path, members, comment=b""):
    """A ZIP of stored members, each (name, bytes) or (name, size) for one of zeros that is left
    a hole in the file: written by seeking past it."""
    directory = b""
    with open(path, "wb") as out:
        for name, data in members:
            size = data if isinstance(data, int) else len(data)
            crc = HOLLOW_CRC if isinstance(data, int) else zlib.crc32(data)
            offset = out.tell()
            out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0x6000, 0x2A21, crc,
                                  size, size, len(name), 0) + name)
            if isinstance(data, int):
                out.seek(size, os.SEEK_CUR)
            else:
                out.write(data)
            directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, 20, 0, 0,
                                     0x6000, 0x2A21, crc, size, size, len(name), 0, 0, 0, 0,
                                     0x81A40000, offset) + name
        start = out.tell()
        out.write(directory + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members),
                                          len(members), len(directory), start, len(comment))
                  + comment)


def disk_room(path):
    disk = os.statvfs(path)
    return disk.f_bavail * disk.f_frsize, disk.f_bfree * disk.f_frsize


class SmallDisk:
    """An ext4 image of `mib` MiB mounted for one test; None where mounting is not possible."""

    @staticmethod
    def make(test, mib=8):
        if os.geteuid() != 0 or not shutil.which("mkfs.ext4"):
            return None
        work = pathlib.Path(tempfile.mkdtemp(prefix="dkl-disk-"))
        os.chmod(work, 0o755)
        test.addCleanup(shutil.rmtree, work, ignore_errors=True)
        image, mount = work / "disk.img", work / "mnt"
        mount.mkdir()
        with open(image, "wb") as out:
            out.truncate(mib << 20)
        made = subprocess.run(["mkfs.ext4", "-q", "-F", "-m", "5", str(image)],
                              capture_output=True, check=False)
        if made.returncode != 0:
            return None
        mounted = subprocess.run(["mount", "-o", "loop", str(image), str(mount)],
                                 capture_output=True, check=False)
        if mounted.returncode != 0:
            return None
        test.addCleanup(subprocess.run, ["umount", "-l", str(mount)], check=False)
        os.chmod(mount, 0o777)
        return mount


class SmallDiskTest(unittest.TestCase):

    def setUp(self):
        self.disk = SmallDisk.make(self)
        if self.disk is None:
            self.skipTest("a loop-mounted ext4 image needs root, mkfs.ext4 and a free loop "
                          "device, which this machine does not give")

    def fill(self, leave_for_users):
        """A file that leaves the disk's users about this many bytes."""
        filler = self.disk / "filler"
        free, _ = disk_room(self.disk)
        with open(filler, "wb") as out:
            out.write(os.urandom(max(0, free - leave_for_users)))
            os.fsync(out.fileno())
        # Blocks for the file's own records change the count a little: near enough.
        return disk_room(self.disk)

    def pkzip(self, *args, user="root", env=None, stdin=b""):
        full_env = dict(os.environ)
        full_env.update(env or {})
        return subprocess.run([tool("pkzip"), *args], cwd=self.disk, input=stdin,
                              capture_output=True, env=full_env, timeout=120, check=False,
                              preexec_fn=as_nobody() if user == "nobody" else None)

    def own(self, user, *paths):
        for path in paths:
            os.chown(path, NOBODY if user == "nobody" else 0, NOBODY if user == "nobody" else 0)


class SparseCopyTest(SmallDiskTest):

    def test_a_copy_of_a_sparse_archive_keeps_its_holes(self):
        # Each edit deletes a member stored before a kept one, so it is made by a copy: one that
        # moves the hollow member by a length no block is made of, one that leaves it in place.
        cases = [
            ("delete the first member", ["SPARSE.ZIP", "-d", "FIRST.TXT"]),
            ("delete a member after the hole", ["SPARSE.ZIP", "-d", "MIDDLE.TXT"]),
        ]
        for (name, words), user in [(case, user) for case in cases for user in ("root", "nobody")]:
            with self.subTest(name, user=user):
                archive = self.disk / "SPARSE.ZIP"
                write_stored_zip(archive, [(b"FIRST.TXT", os.urandom(5000)),
                                           (b"HOLLOW.BIN", HOLLOW),
                                           (b"MIDDLE.TXT", os.urandom(3000)),
                                           (b"LAST.TXT", b"the last member")])
                self.own(user, archive)
                self.assertLess(os.stat(archive).st_blocks * 512, 1 << 20)
                free_before, _ = disk_room(self.disk)
                done = self.pkzip(*words, user=user)
                self.assertEqual(done.returncode, 0, done.stdout)
                after = os.stat(archive)
                self.assertGreater(after.st_size, HOLLOW)
                self.assertLess(after.st_blocks * 512, 1 << 20)
                self.assertLess(abs(disk_room(self.disk)[0] - free_before), 1 << 20)
                with zipfile.ZipFile(archive) as read:
                    self.assertIsNone(read.testzip())
                    self.assertEqual(read.getinfo("HOLLOW.BIN").file_size, HOLLOW)
                    self.assertEqual(read.read("LAST.TXT"), b"the last member")
                archive.unlink()


class RefusedForRoomTest(SmallDiskTest):

    def test_an_edit_that_would_need_the_reserve_writes_nothing(self):
        # The edit, the room the disk leaves its users beside what it needs, and who runs it.
        # Root could write into the reserve, a user would run out halfway: both are refused
        # before they write.
        payload = os.urandom(1 << 20)
        cases = [
            ("copy", ["-d", "FIRST.TXT"], b"", 900 << 10, "root"),
            ("copy", ["-d", "FIRST.TXT"], b"", 900 << 10, "nobody"),
            ("tail in place", ["-z"], b"a new comment " * 100, 0, "root"),
        ]
        for name, words, stdin, leave, user in cases:
            with self.subTest(name, user=user):
                archive = self.disk / "BIG.ZIP"
                write_stored_zip(archive, [(b"FIRST.TXT", b"first"), (b"DATA.BIN", payload)])
                self.own(user, archive)
                free, _ = self.fill(leave)
                before, status = archive.read_bytes(), os.stat(archive)
                done = self.pkzip("BIG.ZIP", *words, user=user, stdin=stdin)
                self.assertEqual(done.returncode, 8, done.stdout)
                self.assertIn(b"not enough free space", done.stdout)
                now = os.stat(archive)
                self.assertEqual(archive.read_bytes(), before)
                self.assertEqual((now.st_ino, now.st_size, now.st_mtime_ns, now.st_ctime_ns),
                                 (status.st_ino, status.st_size, status.st_mtime_ns,
                                  status.st_ctime_ns))
                self.assertEqual(sorted(os.listdir(self.disk)),
                                 ["BIG.ZIP", "filler", "lost+found"])
                self.assertEqual(disk_room(self.disk)[0], free)
                (self.disk / "filler").unlink()
                archive.unlink()

    def test_edits_under_way_at_once_do_not_count_the_same_room(self):
        # Room for one copy, not two: the second edit, started while the first has taken its
        # room and written nothing yet, is refused; once the first is done, it fits.
        for user in ["root", "nobody"]:
            with self.subTest(user=user):
                archives = [self.disk / "A.ZIP", self.disk / "B.ZIP"]
                for archive in archives:
                    write_stored_zip(archive, [(b"FIRST.TXT", b"first"),
                                               (b"DATA.BIN", os.urandom(1 << 20))])
                self.own(user, *archives)
                self.fill(1600 << 10)
                pause = PausePoint(self.disk, "ROOM_TAKEN")
                try:
                    env = {pause.variable: str(pause.fifo)}
                    held = subprocess.Popen([tool("pkzip"), "A.ZIP", "-d", "FIRST.TXT"],
                                            cwd=self.disk, stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT, env={**os.environ, **env},
                                            preexec_fn=as_nobody() if user == "nobody" else None)
                    self.assertIsNotNone(pause.wait(held))
                    second = self.pkzip("B.ZIP", "-d", "FIRST.TXT", user=user)
                    pause.release()
                    output = held.communicate(timeout=60)[0]
                    self.assertEqual(held.returncode, 0, output)
                finally:
                    pause.close()
                self.assertEqual(second.returncode, 8, second.stdout)
                again = self.pkzip("B.ZIP", "-d", "FIRST.TXT", user=user)
                self.assertEqual(again.returncode, 0, again.stdout)
                for archive in archives:
                    with zipfile.ZipFile(archive) as read:
                        self.assertEqual(read.namelist(), ["DATA.BIN"])
                        self.assertIsNone(read.testzip())
                    archive.unlink()
                (self.disk / "filler").unlink()

    def test_the_walk_logs_the_archive_it_had_no_room_for(self):
        # The program and its tools stay off the small disk; the drive is on it.
        root = pathlib.Path(tempfile.mkdtemp(prefix="dkl-walk-"))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        programs, lists = program_copy_and_drive(root)
        drive = self.disk / "drive"
        shutil.copytree(lists, drive)
        env = {k: v for k, v in os.environ.items() if not k.startswith("DEKLUTR_")}
        env.pop("COMSPEC", None)
        env["DEKLUTR_DRIVE_D"] = str(drive)
        subprocess.run([str(programs / "deklutr"), "/i"], cwd=root, env=env, input=b"Yd:\\\rY",
                       capture_output=True, timeout=60, check=True)
        # The list deletes FILE_ID.DIZ, stored first: a copy of the whole archive.
        write_stored_zip(drive / "BIG.ZIP", [(b"FILE_ID.DIZ", b"an advert"),
                                            (b"DATA.BIN", os.urandom(1 << 20))])
        write_stored_zip(drive / "SMALL.ZIP", [(b"FILE_ID.DIZ", b"an advert"),
                                              (b"DATA.BIN", b"small")])
        self.fill(600 << 10)
        subprocess.run([str(programs / "deklutr"), "/a", "d:"], cwd=root, env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120, check=False)
        log = (drive / "DEKLUTR.FLS").read_bytes().decode("ascii", "replace")
        self.assertIn("D:\\BIG.ZIP - not cleaned: not enough free space", log)
        self.assertIn("D:\\SMALL.ZIP\r\n", log)
        # The deletion was refused; the comment, an edit of the tail, had its room.
        with zipfile.ZipFile(drive / "BIG.ZIP") as read:
            self.assertEqual(read.namelist(), ["FILE_ID.DIZ", "DATA.BIN"])
            self.assertIsNone(read.testzip())


if __name__ == "__main__":
    unittest.main()
