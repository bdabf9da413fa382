"""A preview, by an ordinary user with the default job count, of archives that user may not
write: its totals are that user's real run's, each such archive is "not cleaned here" for its
cause with the record a writer's clean gives, and a last line says what a writer would save."""

import os
import pathlib
import subprocess
import tempfile
import unittest

from test_preview import records, tree_state
from test_walk_host import configured_copy, make_archive
from zip_tools_support import NOBODY, as_nobody, can_run_as_nobody

MEMBERS = ["README.TXT", "FILE_ID.DIZ", "ADVERT.TXT"]


def archive_lines(out):
    """{DOS path: fields} of the archives' lines."""
    return {line.split("\t")[0]: line.split("\t") for line in out.splitlines()
            if "\t" in line and not line.startswith("\t")}


@unittest.skipUnless(can_run_as_nobody(), "needs to run as another user")
class UnwritablePreviewTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.root = pathlib.Path(self.tmp.name)
        os.chmod(self.root, 0o755)
        self.bin, self.drive, self.env = configured_copy(self.root)
        self.temp = self.root / "temp"
        self.temp.mkdir()
        os.chown(self.temp, NOBODY, NOBODY)
        self.env["TMPDIR"] = str(self.temp)

    def run_program(self, args, user):
        done = subprocess.run([str(self.bin / "deklutr"), *args], cwd=self.root, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                              preexec_fn=as_nobody() if user else None)
        return done.returncode, done.stdout.decode("utf-8")

    def test_a_folder_this_user_may_not_write_is_previewed_as_a_writer_would_clean_it(self):
        # The drive and MINE.ZIP are the user's; GAMES and what it holds are root's.
        make_archive(self.drive / "MINE.ZIP", MEMBERS)
        make_archive(self.drive / "GAMES" / "OTHERS.ZIP", MEMBERS)  # 0644: not this user's
        make_archive(self.drive / "GAMES" / "LOCKED.ZIP", MEMBERS[:2])
        os.chmod(self.drive / "GAMES" / "LOCKED.ZIP", 0o444)
        for path in (self.drive, self.drive / "MINE.ZIP"):
            os.chown(path, NOBODY, NOBODY)
        before = tree_state(self.drive)

        code, preview = self.run_program(["/p", "/a", "d:"], user=True)
        self.assertEqual(code, 40, preview)
        self.assertEqual(tree_state(self.drive), before)
        self.assertEqual(list(self.temp.iterdir()), [])
        lines = archive_lines(preview)
        self.assertEqual(lines["D:\\GAMES\\OTHERS.ZIP"][2:],
                         ["-", "-", "not cleaned here: not writable by this user"])
        self.assertEqual(lines["D:\\GAMES\\LOCKED.ZIP"][2:],
                         ["-", "-", "not cleaned here: read-only"])
        self.assertEqual(len(lines["D:\\MINE.ZIP"]), 4)  # cleaned

        code, real = self.run_program(["/a", "d:"], user=True)
        self.assertEqual(code, 40, real)
        # The user's own totals, as the real run gives them; then what a writer would save.
        self.assertEqual(preview.splitlines()[-5:-2], real.splitlines()[-4:-1])
        self.assertEqual(archive_lines(real)["D:\\GAMES\\OTHERS.ZIP"][4],
                         "not processed: not writable by this user")

        os.chmod(self.drive / "GAMES" / "LOCKED.ZIP", 0o644)
        os.chown(self.drive, 0, 0)  # root's walk, whose lists must be its own
        code, written = self.run_program(["/a", "d:"], user=False)
        self.assertEqual(code, 0, written)
        saved = 0
        for name in ("OTHERS.ZIP", "LOCKED.ZIP"):
            host = str(self.drive / "GAMES" / name)
            self.assertEqual(records(preview)[host], records(written)[host], name)
            fields = archive_lines(written)["D:\\GAMES\\" + name]
            saved += int(fields[2]) - int(fields[3])
        self.assertGreater(saved, 0)
        self.assertEqual(preview.splitlines()[-1],
                         "Not cleaned here for want of write access: 2 archives; a user who may "
                         f"write them would save {saved:,} Bytes more")


if __name__ == "__main__":
    unittest.main()
