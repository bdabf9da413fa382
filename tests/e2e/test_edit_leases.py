"""Programs that write an archive in place while a tool edits it. A writer that opens the
archive during an edit of its tail (cp over an upload) waits for the edit's end, held off by a
write lease, and then writes its whole content; a writer that has the archive open already is
found, and the archive is left to it ("being written by another program", exit code 9), by an
edit in place and by a copy alike; readers change nothing. The edit is held between its steps at
the test copies' pause point."""

import os
import pathlib
import select
import shutil
import subprocess
import time
import unittest

from zip_tools_support import (NOBODY, Member, ToolTestCase, archive_comment, as_nobody, build_zip,
                               digest, read_members, tool)
from test_walk_host import program_copy_and_drive

NEW_COMMENT = b"cleaned comment\r\n"


# The edits: of the tail in place, and by a copy.
COMMENT = ["X.ZIP", "-z"]
DELETION = ["X.ZIP", "-d", "README.TXT"]


def archive_bytes(tag):
    return build_zip([Member(b"README.TXT", b"read me " + tag),
                      Member(b"DATA.BIN", os.urandom(200_000))], comment=b"old comment " + tag)


class PausePoint:
    """A FIFO pair for one DKL_TEST_PAUSE_<POINT>: a paused process writes its detail to the
    first and waits until the second has been opened for writing and closed."""

    def __init__(self, folder, point):
        self.variable = "DKL_TEST_PAUSE_" + point
        self.fifo = folder / ("pause-" + point)
        self.release_fifo = folder / ("pause-" + point + ".go")
        os.mkfifo(self.fifo)
        os.mkfifo(self.release_fifo)
        os.chmod(self.fifo, 0o666)
        os.chmod(self.release_fifo, 0o666)
        # Held open all along, so a paused process never writes to a FIFO nobody reads.
        self.reader = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)

    def close(self):
        os.close(self.reader)
        os.unlink(self.fifo)
        os.unlink(self.release_fifo)

    def wait(self, process, timeout=30):
        """The detail of the next pause; None when the process ended first."""
        deadline = time.monotonic() + timeout
        data = b""
        while time.monotonic() < deadline:
            select.select([self.reader], [], [], 0.05)
            try:
                chunk = os.read(self.reader, 4096)
            except BlockingIOError:
                continue
            if chunk:
                data += chunk
                continue
            if data:
                return data.decode()
            if process.poll() is not None:
                return None
            time.sleep(0.005)
        raise AssertionError("the tool reached no pause point in time")

    def release(self):
        os.close(os.open(self.release_fifo, os.O_WRONLY))


class LeaseTestCase(ToolTestCase):

    def setUp(self):
        super().setUp()
        os.chmod(self.folder, 0o777)
        self.archive = self.folder / "X.ZIP"
        self.archive.write_bytes(archive_bytes(b"old"))

    def start_edit(self, words, user, env=None):
        full_env = dict(os.environ)
        full_env.update(env or {})
        comment = self.folder / "COMMENT.TXT"
        comment.write_bytes(NEW_COMMENT)
        with open(comment, "rb") as stdin:
            return subprocess.Popen([tool("pkzip"), *words], cwd=self.folder, stdin=stdin,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    env=full_env,
                                    preexec_fn=as_nobody() if user == "nobody" else None)

    def owned_by(self, owner):
        uid = NOBODY if owner == "nobody" else 0
        os.chown(self.archive, uid, uid)


@unittest.skipUnless(os.geteuid() == 0, "needs root to run the edit as a second user too")
class WriterOpeningDuringTheEditTest(LeaseTestCase):

    def test_a_copy_over_the_archive_waits_for_the_edit_and_loses_nothing(self):
        # The user running the edit of the tail, the owner of the archive: root may lease any
        # file, a user their own.
        for user, owner in [("root", "root"), ("root", "nobody"), ("nobody", "nobody")]:
            with self.subTest(user=user, owner=owner):
                self.archive.write_bytes(archive_bytes(b"old"))
                self.owned_by(owner)
                upload = self.folder / "UPLOAD.ZIP"
                upload.write_bytes(archive_bytes(b"uploaded"))
                pause = PausePoint(self.folder, "TAIL_STEP_DONE")
                try:
                    self.copy_during_edit(COMMENT, user, pause, upload)
                finally:
                    pause.close()
                self.assertEqual(digest(self.archive), digest(upload))

    def copy_during_edit(self, words, user, pause, upload):
        edit = self.start_edit(words, user, {pause.variable: str(pause.fifo)})
        self.assertEqual(pause.wait(edit), "1")
        # The new tail is on the disk, the old one not yet replaced: cp opens now.
        copy = subprocess.Popen(["cp", str(upload), str(self.archive)])
        time.sleep(0.3)
        copied_early = copy.poll() is not None
        # Steps 2 and 3 follow, each held at its pause in turn.
        pause.release()
        while pause.wait(edit) is not None:
            pause.release()
        output = edit.communicate(timeout=30)[0]
        self.assertEqual(copy.wait(timeout=30), 0)
        self.assertEqual(edit.returncode, 0, output)
        self.assertFalse(copied_early, "cp wrote during the edit")


@unittest.skipUnless(os.geteuid() == 0, "needs root to run the edit as a second user too")
class OpenWriterTest(LeaseTestCase):

    def test_a_writer_that_has_the_archive_open_keeps_it(self):
        # What another program holds open as the edit starts, who runs the edit, whose file it
        # is, and whether the tool edits (0) or leaves the archive to the writer (9). Without a
        # right to a lease (a user's edit of another's writable file) the edit goes on as ever.
        cases = [
            (COMMENT, "nothing", "root", "root", 0),
            (COMMENT, "writer", "root", "root", 9),
            (COMMENT, "writer", "root", "nobody", 9),
            (COMMENT, "writer", "nobody", "nobody", 9),
            (COMMENT, "reader", "root", "root", 0),
            (COMMENT, "reader", "nobody", "nobody", 0),
            (COMMENT, "writer", "nobody", "root", 0),
            (DELETION, "writer", "root", "root", 9),
            (DELETION, "writer", "nobody", "nobody", 9),
            (DELETION, "reader", "root", "root", 0),
        ]
        for edit_words, held, user, owner, code in cases:
            with self.subTest(edit=edit_words[1], held=held, user=user, owner=owner):
                self.archive.write_bytes(archive_bytes(b"old"))
                os.chmod(self.archive, 0o666)
                self.owned_by(owner)
                before = self.archive.read_bytes()
                mode = {"writer": "r+b", "reader": "rb"}.get(held)
                holder = open(self.archive, mode) if mode else None
                try:
                    edit = self.start_edit(edit_words, user)
                    output = edit.communicate(timeout=30)[0].decode()
                    self.assertEqual(edit.returncode, code, output)
                finally:
                    if holder:
                        holder.close()
                if code == 9:
                    self.assertIn("open for writing in another program", output)
                    self.assertEqual(self.archive.read_bytes(), before)
                elif edit_words is COMMENT:
                    self.assertEqual(archive_comment(self.archive), NEW_COMMENT)
                    self.assertEqual(len(read_members(self.archive)), 2)
                else:
                    self.assertEqual([m.name for m in read_members(self.archive)], [b"DATA.BIN"])

    def test_the_walk_logs_the_archive_as_being_written(self):
        root = self.folder / "walk"
        root.mkdir()
        programs, drive = program_copy_and_drive(root)
        env = {k: v for k, v in os.environ.items() if not k.startswith("DEKLUTR_")}
        env.pop("COMSPEC", None)
        env["DEKLUTR_DRIVE_D"] = str(drive)
        subprocess.run([str(programs / "deklutr"), "/i"], cwd=root, env=env, input=b"Yd:\\\rY",
                       capture_output=True, timeout=60, check=True)
        busy = drive / "BUSY.ZIP"
        shutil.copy(self.archive, busy)
        shutil.copy(self.archive, drive / "QUIET.ZIP")
        before = busy.read_bytes()
        with open(busy, "r+b"):
            done = subprocess.run([str(programs / "deklutr"), "/a", "d:"], cwd=root, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        log = (drive / "DEKLUTR.FLS").read_bytes().decode("ascii", "replace")
        self.assertIn("D:\\BUSY.ZIP - not cleaned: being written by another program", log)
        self.assertIn("D:\\QUIET.ZIP\r\n", log)
        self.assertEqual(busy.read_bytes(), before)
        self.assertNotEqual(done.returncode, 0)


if __name__ == "__main__":
    unittest.main()
