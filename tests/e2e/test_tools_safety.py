"""The archive tools never lose an archive: every failure leaves it byte for byte as it was with
no temporary behind, a kill at any moment leaves either the old or the finished archive (a tail
edit in place may leave bytes of no member, which the next run of the edit drops), and a
finished edit keeps the archive's permission bits, owner and links."""

import ctypes
import dataclasses
import os
import random
import re
import resource
import signal
import subprocess
import time
import unittest

from zip_tools_support import (STAMP_ID, Member, ToolTestCase, archive_comment, as_nobody,
                               build_zip, digest, extra_field, give_to_nobody, leftovers,
                               member_texts, read_members, run, tool)

STAMP = extra_field(STAMP_ID, b"stamp")
LIST = b"FILE_ID.DIZ\r\n"

# Each edit that has something to change, as the cleaner runs them.
EDITS = {
    "delete": (["pkzip", "X.ZIP", "-d", "@" + "L.LST"], b""),
    "comment": (["pkzip", "X.ZIP", "-z"], b"\x1b[1mnew comment\xb0\r\n"),
    "badges": (["nobadge", "X.ZIP"], b""),
}


# Each tool on each way it writes: (what, command, standard input, stamps in the local headers
# too, edited in place). A stamp kept only in the directory is removed in place; a comment no
# longer than the old one has its first tail written right at the old end.
WRITE_WAYS = [
    ("pkzip -d that moves data", ["pkzip", "X.ZIP", "-d", "FILE_ID.DIZ"], b"", True, False),
    ("pkzip -d of the member stored last", ["pkzip", "X.ZIP", "-d", "GAME.EXE"], b"", True,
     True),
    ("pkzip -z", ["pkzip", "X.ZIP", "-z"], b"new", True, True),
    ("pkzip -z of an empty archive", ["pkzip", "X.ZIP", "-z"], b"new comment", True, False),
    ("nobadge with stamps in the local headers", ["nobadge", "X.ZIP"], b"", True, False),
    ("nobadge with stamps in the directory only", ["nobadge", "X.ZIP"], b"", False, True),
]
OLD_TIMES = (700_000_000, 800_000_000)

# A comment edit made in place needs room only for a new tail: on a full disk, one that does not
# fit in the archive's last block.
LONG_COMMENT = (["pkzip", "X.ZIP", "-z"], b"\xb0" * 20000)


def small_members():
    return [Member(b"FILE_ID.DIZ", b"about", extra=STAMP, comment=b"c"),
            Member(b"GAME.EXE", os.urandom(50000), extra=STAMP)]


def big_members(total_mb):
    chunk = os.urandom(1 << 20)
    members = [Member(b"FILE_ID.DIZ", b"about", extra=STAMP, comment=b"c")]
    for i in range(total_mb // 4):
        data = chunk * 4
        members.append(Member(b"DATA%03d.BIN" % i, data[:len(data) - i], extra=STAMP))
    members.append(Member(b"ADVERT.TXT", b"call", extra=STAMP))
    return members


def run_edit(folder, edit, **options):
    words, stdin = LONG_COMMENT if edit == "long comment" else EDITS[edit]
    return run(words[0], *words[1:], cwd=folder, stdin=stdin, **options)


def content(path):
    """What a reader sees: every member as stored, and the archive comment."""
    return read_members(path), archive_comment(path)


def limit_file_size(limit):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


class FailureTest(ToolTestCase):

    def setUp(self):
        super().setUp()
        self.write("L.LST", LIST)
        self.original_bytes = b""

    def assertFailsUnchanged(self, edit, code, message, folder=None, restore=None, **options):
        """Runs the edit, expects it to fail, and checks that nothing changed; `restore` gives
        the test back the access it took away before the archive is read again."""
        folder = folder or self.folder
        archive = folder / "X.ZIP"
        done = run_edit(folder, edit, **options)
        if restore:
            restore()
        self.assertEqual(done.returncode, code, done.stdout)
        if isinstance(message, re.Pattern):
            self.assertRegex(done.stdout.decode(), message)
        else:
            self.assertEqual(done.stdout.decode(), message)
        if archive.is_file():
            self.assertEqual(archive.read_bytes(), self.original_bytes)
        self.assertEqual(leftovers(folder), [])

    def test_unusable_archives(self):
        cases = [
            ("not a ZIP", b"MZ this is a program, not an archive" * 10, 3,
             "X.ZIP is not a ZIP archive\n"),
            ("truncated", build_zip(small_members())[:30000], 3, "X.ZIP is truncated\n"),
            ("empty file", b"", 3, "X.ZIP is not a ZIP archive\n"),
        ]
        for what, data, code, message in cases:
            for edit in EDITS:
                with self.subTest(what=what, edit=edit):
                    self.original_bytes = data
                    self.write("X.ZIP", data)
                    self.assertFailsUnchanged(edit, code, message)

    def test_directory_named_like_an_archive(self):
        (self.folder / "X.ZIP").mkdir()
        for edit in EDITS:
            with self.subTest(edit=edit):
                self.assertFailsUnchanged(edit, 3, "X.ZIP is a directory\n")

    def test_permissions_refuse_without_harm(self):
        if os.geteuid() == 0:
            user = as_nobody()
        else:
            user = None
        cases = [
            ("unreadable", 0o000, 0o755, 5, "X.ZIP cannot be read: Permission denied\n"),
            ("read-only", 0o444, 0o755, 5, "X.ZIP may not be changed: Permission denied\n"),
            ("folder not writable", 0o644, 0o555, 5,
             "X.ZIP cannot be changed in its folder: Permission denied\n"),
        ]
        for what, file_mode, folder_mode, code, message in cases:
            for edit in EDITS:
                if what == "folder not writable" and edit == "comment":
                    continue  # made in place, it needs no new name there (test_tools_tail_edit)
                with self.subTest(what=what, edit=edit):
                    folder = self.folder / what.replace(" ", "_")
                    folder.mkdir(exist_ok=True)
                    (folder / "L.LST").write_bytes(LIST)
                    archive = folder / "X.ZIP"
                    self.original_bytes = build_zip(small_members())
                    archive.write_bytes(self.original_bytes)
                    give_to_nobody(folder, archive, folder / "L.LST")
                    archive.chmod(file_mode)
                    folder.chmod(folder_mode)

                    def restore():
                        folder.chmod(0o755)
                        archive.chmod(0o644)
                    try:
                        self.assertFailsUnchanged(edit, code, message, folder=folder,
                                                  restore=restore, preexec_fn=user)
                    finally:
                        restore()

    def test_a_linked_archive_whose_folder_takes_no_copy_is_refused(self):
        # In place, the edit would reach the archive's other name too; a copy cannot be made.
        message = ("X.ZIP has other names (hard links), which keep it as it is, so only a copy "
                   "may be edited, and it cannot be changed in its folder: Permission denied\n")
        folder = self.folder / "locked"
        folder.mkdir()
        (folder / "L.LST").write_bytes(LIST)
        archive = folder / "X.ZIP"
        other = self.folder / "OTHER.ZIP"
        self.original_bytes = build_zip(small_members())
        archive.write_bytes(self.original_bytes)
        os.link(archive, other)
        give_to_nobody(folder, archive, folder / "L.LST")
        folder.chmod(0o555)
        try:
            for edit in EDITS:
                with self.subTest(edit=edit):
                    self.assertFailsUnchanged(edit, 5, message, folder=folder,
                                              preexec_fn=as_nobody())
                    self.assertEqual(other.read_bytes(), self.original_bytes)
        finally:
            folder.chmod(0o755)

    def test_write_failure_part_way(self):
        # The file size limit stops a write part way, as a full disk would: a new copy half
        # way, a first tail written past the end after its first bytes. Either way the archive
        # is left byte for byte, the bytes a tail added taken back.
        for what, words, stdin, local_stamps, in_place in WRITE_WAYS:
            members = small_members() if what != "pkzip -z of an empty archive" else []
            if not local_stamps:
                members = [dataclasses.replace(m, local_extra=b"") for m in members]
            self.original_bytes = build_zip(members, comment=b"the old comment")
            size = len(self.original_bytes)
            limits = [size // 2, size + 10] if in_place else [size // 2]
            for limit in limits:
                with self.subTest(what=what, limit=limit - size):
                    archive = self.write("X.ZIP", self.original_bytes)
                    os.utime(archive, OLD_TIMES)
                    done = run(words[0], *words[1:], cwd=self.folder, stdin=stdin,
                               preexec_fn=limit_file_size(limit))
                    self.assertEqual(done.returncode, 5, done.stdout)
                    self.assertEqual(done.stdout.decode(),
                                     "X.ZIP could not be written: File too large\n")
                    self.assertEqual(archive.read_bytes(), self.original_bytes)
                    self.assertEqual(archive.stat().st_mtime, OLD_TIMES[1])
                    self.assertEqual(leftovers(self.folder), [])

    def test_full_disk(self):
        disk = self.folder / "disk"
        disk.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", str(disk)],
                                 capture_output=True, check=False)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small filesystem here: " + mounted.stderr.decode())
        self.addCleanup(subprocess.run, ["umount", str(disk)], check=False)
        (disk / "L.LST").write_bytes(LIST)
        members = small_members() + [Member(b"MORE.DAT", os.urandom(100000))]
        self.original_bytes = build_zip(members)
        (disk / "X.ZIP").write_bytes(self.original_bytes)
        # Not even a new tail written in place fits: each edit finds it out before it writes.
        filler = os.open(disk / "FILLER", os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while os.write(filler, b"\0" * 512):
                pass
        except OSError:
            pass
        finally:
            os.close(filler)
        for edit in ("delete", "long comment", "badges"):
            with self.subTest(edit=edit):
                self.assertFailsUnchanged(
                    edit, 8, re.compile(r"^X\.ZIP cannot be edited: not enough free space \(the "
                                        r"edit needs \d+ bytes, the disk has 0 free for its "
                                        r"users\)\n$"), folder=disk)
        # With room again, the same edit goes through.
        (disk / "FILLER").unlink()
        (disk / "X.ZIP").write_bytes(build_zip(small_members()))
        self.assertEqual(run_edit(disk, "badges").returncode, 0)


class MetadataTest(ToolTestCase):

    def setUp(self):
        super().setUp()
        self.write("L.LST", LIST)

    def test_permission_bits_and_owner_are_kept(self):
        owners = [(1234, 5678)] if os.geteuid() == 0 else [(os.geteuid(), os.getegid())]
        for mode in (0o640, 0o604, 0o755, 0o2664):
            for edit in EDITS:
                with self.subTest(mode=oct(mode), edit=edit):
                    archive = self.write("X.ZIP", build_zip(small_members()))
                    if os.geteuid() == 0:
                        os.chown(archive, *owners[0])
                    archive.chmod(mode)
                    done = run_edit(self.folder, edit)
                    self.assertEqual(done.returncode, 0, done.stdout)
                    status = archive.stat()
                    self.assertEqual(status.st_mode & 0o7777, mode)
                    self.assertEqual((status.st_uid, status.st_gid), owners[0])

    def test_other_names_keep_the_original(self):
        # A hard link in the same folder, in another one, and two more: the edit is a copy under
        # the edited name only, whether or not it could have been made in place.
        placements = [("beside it", ["Y.ZIP"]), ("in another folder", ["elsewhere/Y.ZIP"]),
                      ("two others", ["Y.ZIP", "elsewhere/Z.ZIP"])]
        (self.folder / "elsewhere").mkdir()
        for where, others in placements:
            for edit in EDITS:
                with self.subTest(where=where, edit=edit):
                    original = build_zip(small_members())
                    archive = self.write("X.ZIP", original)
                    for name in others:
                        (self.folder / name).unlink(missing_ok=True)
                        os.link(archive, self.folder / name)
                    done = run_edit(self.folder, edit)
                    self.assertEqual(done.returncode, 0, done.stdout)
                    self.assertNotEqual(archive.read_bytes(), original)
                    self.assertEqual(archive.stat().st_nlink, 1)
                    self.assertUnzipClean(archive)
                    for name in others:
                        self.assertEqual((self.folder / name).read_bytes(), original, name)
                        self.assertEqual((self.folder / name).stat().st_nlink, len(others))
                    self.assertEqual(leftovers(self.folder), [])

    def test_a_link_stays_a_link(self):
        (self.folder / "real").mkdir()
        target = self.write("real/TARGET.ZIP", build_zip(small_members()))
        (self.folder / "X.ZIP").symlink_to("real/TARGET.ZIP")
        for edit in EDITS:
            with self.subTest(edit=edit):
                done = run_edit(self.folder, edit)
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertTrue((self.folder / "X.ZIP").is_symlink())
                self.assertEqual(os.readlink(self.folder / "X.ZIP"), "real/TARGET.ZIP")
        self.assertEqual(list(member_texts(target)), [b"GAME.EXE"])
        self.assertEqual(archive_comment(target), EDITS["comment"][1])
        self.assertEqual(leftovers(self.folder / "real"), [])

    def test_a_link_in_a_mounted_drive_is_refused(self):
        # Inside a drive mounted by name nothing goes through a link, the archive's own name or
        # a folder on the way to it; run by hand elsewhere the same link is followed (above).
        (self.folder / "real").mkdir()
        target = self.write("real/TARGET.ZIP", build_zip(small_members()))
        original = target.read_bytes()
        (self.folder / "X.ZIP").symlink_to("real/TARGET.ZIP")
        (self.folder / "LINKED").symlink_to("real")
        drive = {"DEKLUTR_DRIVE_D": str(self.folder)}
        # (the archive as named, the tool's reason): a folder that is a link is no folder.
        for archive, reason in (("X.ZIP", b"X.ZIP is not a file"),
                                ("D:\\LINKED\\TARGET.ZIP", b"not found")):
            for edit in EDITS:
                with self.subTest(archive=archive, edit=edit):
                    command, stdin = EDITS[edit]
                    done = run(command[0], archive, *command[2:], cwd=self.folder, stdin=stdin,
                               env=drive)
                    self.assertNotEqual(done.returncode, 0, done.stdout)
                    self.assertIn(reason, done.stdout)
                    self.assertTrue((self.folder / "X.ZIP").is_symlink())
        self.assertEqual(target.read_bytes(), original)
        self.assertEqual(leftovers(self.folder / "real"), [])


def replace_with(path, data):
    """What an archiver that writes a new copy does: a new file renamed over the name."""
    new = path.with_name("zi123456")
    new.write_bytes(data)
    os.replace(new, path)


def hide_proc():
    """Runs the tool where /proc is empty, so its new file must have a name from the start."""
    libc = ctypes.CDLL(None, use_errno=True)
    ms_rec, ms_private, clone_newns = 0x4000, 0x40000, 0x00020000
    if libc.unshare(clone_newns) != 0:
        raise OSError(ctypes.get_errno(), "unshare")
    if libc.mount(None, b"/", None, ms_rec | ms_private, None) != 0:
        raise OSError(ctypes.get_errno(), "mount private")
    if libc.mount(b"none", b"/proc", b"tmpfs", 0, None) != 0:
        raise OSError(ctypes.get_errno(), "mount over /proc")


def can_hide_proc(folder):
    """Whether our tools run without /proc here: it needs root, and sanitizer builds need /proc."""
    if os.geteuid() != 0:
        return False
    (folder / "PROBE.ZIP").write_bytes(build_zip([]))
    try:
        probe = run("nobadge", "PROBE.ZIP", cwd=folder, preexec_fn=hide_proc)
    except subprocess.SubprocessError:
        return False
    finally:
        (folder / "PROBE.ZIP").unlink()
    return probe.returncode == 0


class KillTest(ToolTestCase):
    """Kills the tools at random moments of a large rewrite, many times over."""

    ROUNDS = 24
    # Rounds more, one per edit, killed in the first fiftieth of the run, while the tool is still
    # starting and reading: most of a run's time comes after its result is in place (syncing,
    # freeing the old file), so the random rounds alone may all land after it.
    EARLY_ROUNDS = len(EDITS)

    def setUp(self):
        super().setUp()
        self.write("L.LST", LIST)
        self.original_bytes = build_zip(big_members(48), comment=b"old")
        self.archive = self.write("X.ZIP", self.original_bytes)
        self.original = digest(self.archive)
        self.original_content = content(self.archive)
        # What each finished edit gives, from an undisturbed run on a copy.
        self.finished = {}
        copy = self.folder / "copy"
        copy.mkdir()
        (copy / "L.LST").write_bytes(LIST)
        for edit in EDITS:
            (copy / "X.ZIP").write_bytes(self.archive.read_bytes())
            started = time.monotonic()
            self.assertEqual(run_edit(copy, edit).returncode, 0)
            self.finished[edit] = (digest(copy / "X.ZIP"), time.monotonic() - started,
                                   content(copy / "X.ZIP"))

    def kill_many_times(self, preexec_fn=None):
        rng = random.Random(1994)
        outcomes = {"old": 0, "new": 0, "left a temporary": 0, "left a stale tail": 0}
        for round_number in range(self.ROUNDS + self.EARLY_ROUNDS):
            edit = list(EDITS)[round_number % len(EDITS)]
            expected, duration, expected_content = self.finished[edit]
            self.archive.write_bytes(self.original_bytes)
            words, stdin = EDITS[edit]
            child = subprocess.Popen([tool(words[0]), *words[1:]], cwd=self.folder,
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     preexec_fn=preexec_fn)
            child.stdin.write(stdin)
            child.stdin.close()
            early = round_number >= self.ROUNDS
            time.sleep(rng.uniform(0, duration * (0.02 if early else 1.1)))
            child.kill()
            child.wait()
            now = digest(self.archive)
            with self.subTest(round=round_number, edit=edit):
                if now not in (self.original, expected):
                    # Killed between the steps of a tail edit: readers see the old or the new
                    # content, and the next run of the edit gives the finished archive.
                    self.assertIn(content(self.archive), (self.original_content, expected_content))
                    self.assertUnzipClean(self.archive)
                    self.assertEqual(run_edit(self.folder, edit).returncode, 0)
                    self.assertEqual(digest(self.archive), expected)
                    outcomes["left a stale tail"] += 1
                    now = expected
                outcomes["old" if now == self.original else "new"] += 1
                outcomes["left a temporary"] += bool(leftovers(self.folder))
                # Whatever the killed run left is gone after the next run on the archive.
                self.assertEqual(run("pkzip", "X.ZIP", "-d", "NOSUCH.TXT", cwd=self.folder,
                                     preexec_fn=preexec_fn).returncode, 0)
                self.assertEqual(leftovers(self.folder), [])
        self.assertGreater(outcomes["old"], 0)
        return outcomes

    def test_killed_runs_leave_the_old_or_the_finished_archive(self):
        self.kill_many_times()

    def test_killed_runs_with_named_temporaries(self):
        if not can_hide_proc(self.folder):
            self.skipTest("the tools cannot be run without /proc here")
        outcomes = self.kill_many_times(preexec_fn=hide_proc)
        self.assertGreater(outcomes["left a temporary"], 0)


class ConcurrencyTest(ToolTestCase):

    def test_an_archive_replaced_during_an_edit_is_left_to_its_new_writer(self):
        # The tool stops after its new version is written, before it takes the name; meanwhile
        # another program puts a file there, or removes the name. The tool then takes its
        # version back and fails; the other program's file stays. Run through unchanged, the
        # stop costs nothing.
        self.write("L.LST", LIST)
        replacing = build_zip([Member(b"NEW.TXT", b"added by someone else")], comment=b"theirs")
        meanwhile = [
            ("nothing", None, 0),
            ("replaced by another file", lambda path: replace_with(path, replacing), 5),
            ("removed", lambda path: path.unlink(), 5),
        ]
        copied = [("pkzip -d that moves data", ["pkzip", "X.ZIP", "-d", "FILE_ID.DIZ"], b""),
                  ("nobadge with stamps in the local headers", ["nobadge", "X.ZIP"], b"")]
        for what, change, code in meanwhile:
            for name, words, stdin in copied:
                with self.subTest(what=what, edit=name):
                    archive = self.write("X.ZIP", build_zip(small_members()))
                    child = subprocess.Popen(
                        [tool(words[0]), *words[1:]], cwd=self.folder, stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE,
                        env=dict(os.environ, DKL_TEST_STOP_BEFORE_RENAME="1"))
                    child.stdin.write(stdin)
                    child.stdin.close()
                    _, status = os.waitpid(child.pid, os.WUNTRACED)
                    self.assertTrue(os.WIFSTOPPED(status), status)
                    if change:
                        change(archive)
                    os.kill(child.pid, signal.SIGCONT)
                    output = child.stdout.read()
                    self.assertEqual(child.wait(), code, output)
                    if what == "nothing":
                        self.assertUnzipClean(archive)
                    elif what == "removed":
                        self.assertFalse(archive.exists())
                    else:
                        self.assertEqual(archive.read_bytes(), replacing)
                    if code:
                        self.assertEqual(output, b"X.ZIP was replaced by another program while "
                                                 b"it was edited; it is left as that program "
                                                 b"wrote it\n")
                    self.assertEqual(leftovers(self.folder), [])

    def test_two_runs_on_one_archive_take_turns(self):
        archive = self.write("X.ZIP", build_zip(big_members(32)))
        runs = [subprocess.Popen([tool("pkzip"), "X.ZIP", "-d", name], cwd=self.folder,
                                 stdout=subprocess.DEVNULL)
                for name in ("FILE_ID.DIZ", "ADVERT.TXT", "DATA000.BIN")]
        for child in runs:
            self.assertEqual(child.wait(), 0)
        names = list(member_texts(archive))
        for gone in (b"FILE_ID.DIZ", b"ADVERT.TXT", b"DATA000.BIN"):
            self.assertNotIn(gone, names)
        self.assertEqual(len(names), 32 // 4 - 1)


if __name__ == "__main__":
    unittest.main()
