"""The order of writes, syncs and renames that makes an edit survive a power cut, read from a
system-call trace of the real binaries: a kill keeps the page cache, so the kill tests cannot
see a sync that is missing. A replacement is synced before its rename and its folder after it;
an edit in place syncs each tail it writes, and the cut that makes a new tail the live one. A
preview, which edits a working copy it throws away, syncs nothing."""

import os
import pathlib
import shutil
import tempfile
import unittest

from syscall_trace import folder_of, strace_usable, traced_run
from zip_tools_support import (BIN_DIR, STAMP_ID, Member, ToolTestCase, build_zip, extra_field,
                               run, tool)

STAMP = extra_field(STAMP_ID, b"AUTHENTIC")
KILL_AFTER = "DKL_TEST_KILL_AFTER_TAIL_STEP"


COPY = "copy"
PAST_THE_END = "first tail past the end"


def members(local_stamps):
    return [Member(b"FILE_ID.DIZ", b"about", extra=STAMP,
                   local_extra=None if local_stamps else b"", comment=b"from THE BBS"),
            Member(b"GAME.EXE", os.urandom(40000)),
            Member(b"ADVERT.TXT", b"call THE BBS", comment=b"advert")]


# Each way the tools write: (what, archive, command, standard input, a killed run first, way).
TOOL_CASES = [
    ("pkzip -d that moves data", members(True), ["pkzip", "X.ZIP", "-d", "FILE_ID.DIZ"], b"",
     False, COPY),
    ("nobadge with stamps in the local headers", members(True), ["nobadge", "X.ZIP"], b"",
     False, COPY),
    ("pkzip -z of an empty archive", [], ["pkzip", "X.ZIP", "-z"], b"new", False, COPY),
    ("pkzip -z", members(True), ["pkzip", "X.ZIP", "-z"], b"new comment" * 30, False,
     PAST_THE_END),
    ("nobadge with stamps in the directory only", members(False), ["nobadge", "X.ZIP"], b"",
     False, PAST_THE_END),
    ("pkzip -d of the member stored last", members(True), ["pkzip", "X.ZIP", "-d", "ADVERT.TXT"],
     b"", False, PAST_THE_END),
    # The killed run's leftovers go with the old tail: the same protocol, from where they begin.
    ("pkzip -z after a run killed past its first tail", members(True), ["pkzip", "X.ZIP", "-z"],
     b"new comment" * 30, True, PAST_THE_END),
    ("nobadge after a run killed past its first tail", members(False), ["nobadge", "X.ZIP"], b"",
     True, PAST_THE_END),
]


class SyncOrderAssertions:
    """Checks of one traced run against the protocols; `self` is a TestCase."""

    def assertReplacedDurably(self, trace, target):
        """The new file is synced after its last write and before the rename that puts it in
        place; the folder is synced after that rename."""
        target = os.path.normpath(str(target))
        renames = [e for e in trace.renames() if e.target == target]
        self.assertEqual(len(renames), 1, f"renames onto {target}: {trace.renames()}")
        rename = renames[0]
        at = trace.events.index(rename)
        self.assertNotEqual(rename.file, -1, f"{rename.source} was not made by this run")
        own = [e for e in trace.events[:at] if e.file == rename.file]
        writes = [i for i, e in enumerate(own) if e.kind in ("write", "cut")]
        self.assertTrue(writes, f"{rename.source} was not written")
        self.assertIn("sync", [e.kind for e in own[writes[-1] + 1:]],
                      f"{rename.source} is renamed over {target} before it is synced")
        folder = folder_of(target)
        self.assertTrue(any(e.kind == "sync" and e.path == folder for e in trace.events[at + 1:]),
                        f"{folder} is not synced after the rename")

    def assertTailEditDurable(self, trace, archive, old_size):
        """Every tail written in place is synced before anything else is written or cut, and a
        cut is synced where it is what makes the new tail live (no tail was written past the old
        end, so until the cut the old tail ends the file). Returns the events for more checks."""
        events = trace.of_path(archive)
        self.assertEqual(trace.renames(), [])
        self.assertIn("write", [e.kind for e in events])
        unsynced, last_write, past_end = None, None, False
        for event in events:
            if event.kind == "sync":
                unsynced, last_write = None, None
            elif event.kind == "write":
                continues = (last_write is not None
                             and last_write.offset + last_write.count == event.offset)
                if not continues:
                    self.assertIsNone(unsynced, f"{unsynced} is not synced before the next tail")
                    unsynced = f"the tail written at {event.offset}"
                last_write = event
                past_end = past_end or event.offset >= old_size
            elif event.kind == "cut":
                self.assertIsNone(unsynced, f"{unsynced} is not synced before the cut")
                last_write = None
                if not past_end:
                    unsynced = f"the cut to {event.size}, which makes the new tail live"
        self.assertIsNone(unsynced, f"{unsynced} is not synced before the tool ends")
        return events


class ToolSyncOrderTest(SyncOrderAssertions, ToolTestCase):

    def setUp(self):
        super().setUp()
        reason = strace_usable()
        if reason:
            self.skipTest(reason)

    def test_each_way_of_writing_an_archive_syncs_in_order(self):
        for what, archive_members, words, stdin, killed_first, way in TOOL_CASES:
            with self.subTest(what):
                archive = self.write("X.ZIP", build_zip(archive_members, comment=b"old"))
                if killed_first:
                    run(*words, cwd=self.folder, stdin=stdin, env={KILL_AFTER: "1"})
                old_size = archive.stat().st_size
                done, trace = traced_run([tool(words[0]), *words[1:]], self.folder, stdin)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                if way == COPY:
                    self.assertReplacedDurably(trace, archive.resolve())
                    continue
                events = self.assertTailEditDurable(trace, archive.resolve(), old_size)
                writes = [e for e in events if e.kind == "write"]
                # The case takes the way it is meant to check.
                self.assertGreaterEqual(writes[0].offset, old_size)


    def test_a_preview_syncs_nothing(self):
        # Its working copy is gone once previewed: a power cut can cost it nothing worth a sync.
        for what, archive_members, words, stdin, killed_first, way in TOOL_CASES:
            with self.subTest(what):
                self.write("X.ZIP", build_zip(archive_members, comment=b"old"))
                if killed_first:
                    run(*words, cwd=self.folder, stdin=stdin, env={KILL_AFTER: "1"})
                preview = pathlib.Path(tempfile.mkdtemp(prefix="dkl-preview-"))
                self.addCleanup(shutil.rmtree, preview, ignore_errors=True)
                env = {**os.environ, "DEKLUTR_PREVIEW_DIR": str(preview)}
                done, trace = traced_run([tool(words[0]), *words[1:]], self.folder, stdin, env=env)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn("write", [e.kind for e in trace.events], f"{way}: nothing written")
                self.assertEqual([e for e in trace.events if e.kind == "sync"], [])


    def test_a_previews_first_new_version_is_its_working_copy(self):
        # The archive is not copied first to be copied again by the edit: one file is made in the
        # preview folder, and the archive's own bytes are what the edit reads.
        for what, archive_members, words, stdin, killed_first, way in TOOL_CASES:
            if way != COPY:
                continue
            with self.subTest(what):
                archive = self.write("X.ZIP", build_zip(archive_members, comment=b"old"))
                before = archive.read_bytes()
                preview = pathlib.Path(tempfile.mkdtemp(prefix="dkl-preview-"))
                self.addCleanup(shutil.rmtree, preview, ignore_errors=True)
                env = {**os.environ, "DEKLUTR_PREVIEW_DIR": str(preview)}
                done, trace = traced_run([tool(words[0]), *words[1:]], self.folder, stdin, env=env)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                made = {e.path for e in trace.events
                        if e.kind == "open" and e.path.startswith(str(preview) + os.sep)}
                self.assertEqual(len(made), 1, made)
                self.assertEqual(len(os.listdir(preview)), 1)
                self.assertEqual(archive.read_bytes(), before)


class ProgramCopySyncOrderTest(SyncOrderAssertions, unittest.TestCase):
    """/i stores its setting in a copy of the program that replaces it by a rename."""

    def setUp(self):
        reason = strace_usable()
        if reason:
            self.skipTest(reason)
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="dkl-e2e-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        (self.root / "app").mkdir()
        (self.root / "drive").mkdir()
        self.program = self.root / "app" / "deklutr"
        shutil.copy2(BIN_DIR / "deklutr", self.program)

    def test_the_copy_is_synced_before_it_replaces_the_program(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("DEKLUTR_DRIVE_")}
        env["DEKLUTR_DRIVE_D"] = str(self.root / "drive")
        before = self.program.read_bytes()
        done, trace = traced_run([str(self.program), "/i"], self.root / "drive",
                                 b"Yd:\\lists\\\rYx", env=env)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertNotEqual(self.program.read_bytes(), before)
        self.assertReplacedDurably(trace, self.program.resolve())


if __name__ == "__main__":
    unittest.main()
