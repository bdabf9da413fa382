"""The reasons a walk gives for what it does not clean, as an ordinary user with the default job
count sees them: the bundled tools say why they refuse, and the log and the plain lines give
their words, not a guess from an exit code."""

import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

from test_walk_host import configured_copy, make_archive
from zip_tools_support import NOBODY, as_nobody, can_run_as_nobody

MEMBERS = ["README.TXT", "FILE_ID.DIZ", "ADVERT.TXT"]


def comment_with_a_live_end_record(path):
    """An archive whose comment holds an end record that a ZIP64 locator comes before: a reader
    would take it for the archive's own once the archive is rewritten."""
    fake = b"PK\x06\x07" + bytes(16) + b"PK\x05\x06" + bytes(18)
    make_archive(path, MEMBERS, comment=b"art " + fake + b" more art")


def split_set(folder):
    """A spanned set made by Info-ZIP: its first parts and its last part SET.ZIP."""
    (folder / "big.bin").write_bytes(os.urandom(150_000))
    done = subprocess.run(["zip", "-q", "-s", "64k", "SET.ZIP", "big.bin"], cwd=folder,
                          capture_output=True, check=False)
    (folder / "big.bin").unlink()
    return done.returncode == 0 and len(list(folder.glob("SET.[zZ]01"))) == 1


def plain_lines(out):
    """{DOS path: reason field} of a plain walk's archive lines."""
    found = {}
    for line in out.splitlines():
        fields = line.split("\t")
        if len(fields) >= 4 and not line.startswith("\t"):
            found[fields[0]] = fields[4] if len(fields) > 4 else ""
    return found


@unittest.skipUnless(can_run_as_nobody(), "needs to run as another user")
@unittest.skipUnless(shutil.which("zip"), "needs Info-ZIP's zip to make a split set")
class ToolReasonsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        root = pathlib.Path(self.tmp.name)
        os.chmod(root, 0o755)
        self.bin, self.drive, self.env = configured_copy(root, drop_term=False)
        self.root = root

    def test_each_reason_names_its_cause(self):
        games = self.drive / "GAMES"
        games.mkdir()
        self.assertTrue(split_set(games), "Info-ZIP made no split set")
        make_archive(games / "GOOD.ZIP", MEMBERS)
        comment_with_a_live_end_record(games / "HIDDEN.ZIP")
        make_archive(games / "OTHERS.ZIP", MEMBERS)  # root's, 0644: write bits, none for nobody
        make_archive(games / "LOCKED.ZIP", MEMBERS)
        for path in [self.drive, games, *games.iterdir()]:
            if path.name != "OTHERS.ZIP":
                os.chown(path, NOBODY, NOBODY)
        os.chmod(games / "LOCKED.ZIP", 0o444)
        before = {path.name: path.read_bytes() for path in games.iterdir()
                  if path.name != "GOOD.ZIP"}

        # Plain lines (standard output is no terminal) and the log, with the default jobs.
        done = subprocess.run([str(self.bin / "deklutr"), "/a", "d:"], cwd=self.root,
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120, preexec_fn=as_nobody())
        out = done.stdout.decode("utf-8")
        self.assertEqual(done.returncode, 40, out + done.stderr.decode())
        expected = {
            "D:\\GAMES\\GOOD.ZIP": "",
            "D:\\GAMES\\SET.ZIP": "not cleaned: split archive, not rewritten",
            "D:\\GAMES\\HIDDEN.ZIP": "not cleaned: comment holds an end record",
            "D:\\GAMES\\OTHERS.ZIP": "not processed: not writable by this user",
            "D:\\GAMES\\LOCKED.ZIP": "not processed: read-only",
        }
        self.assertEqual(plain_lines(out), expected)
        log = (self.drive / "DEKLUTR.FLS").read_bytes().decode("cp437").split("\r\n")
        for path, reason in expected.items():
            self.assertIn(path + (" - " + reason if reason else ""), log)
        # What was refused is as it was; the split set's other part too.
        for name, data in before.items():
            if name != "HIDDEN.ZIP":  # its comment is replaced; its members stay
                self.assertEqual((games / name).read_bytes(), data, name)
        with zipfile.ZipFile(games / "HIDDEN.ZIP") as archive:
            self.assertEqual(sorted(archive.namelist()), sorted(MEMBERS))


if __name__ == "__main__":
    unittest.main()
