"""A preview (/p) of a walk and of one archive on the host, with the real interpreter, archiver
and companion: nothing in the drive changes (bytes, inodes, modification times), no log is
written and no temporary folder is left; its totals are those of the real run that follows, and
the members it names are those the real run removes, read with Python's zipfile. Only the
shipped tools preview. A real plain walk's record names what each archive lost, and /s writes
its record on standard error."""

import pathlib
import subprocess
import tempfile
import unittest
import zipfile

from test_walk_host import configured_copy

PREVIEW_LINE = "Preview only: nothing was changed and no log was written"

# Each archive: its members as (name, member comment); the list removes FILE_ID.DIZ and
# ADVERT.TXT wherever they stand.
ARCHIVES = {
    "ROOT.ZIP": [("README.TXT", b""), ("FILE_ID.DIZ", b"")],
    "GAMES/doom shareware.zip": [("DOOM.EXE", b"from the BBS"), ("ADVERT.TXT", b""),
                                 ("sub/FILE_ID.DIZ", b""), ("DOOM.WAD", b"")],
    "GAMES/CLEAN.ZIP": [("ONLY.TXT", b"")],
}


def make(path, members):
    path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, comment in members:
            info = zipfile.ZipInfo(name, (1990, 1, 2, 3, 4, 6))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.comment = comment
            archive.writestr(info, (name * 50).encode())
        archive.comment = b"Visit our BBS!"


def members(path):
    with zipfile.ZipFile(path) as archive:
        return {(i.filename, i.compress_size, i.file_size) for i in archive.infolist()}


def tree_state(drive):
    """Every entry under the drive: its bytes, inode and modification time."""
    state = {}
    for path in sorted(drive.rglob("*")):
        status = path.lstat()
        state[str(path.relative_to(drive))] = (
            path.read_bytes() if path.is_file() else None, status.st_ino, status.st_mtime_ns)
    return state


def records(out):
    """The archives' lines of plain output, each with its record lines: {host path: [fields]}."""
    found = {}
    current = None
    for line in out.splitlines():
        if line.startswith("\t"):
            found[current].append(line[1:].split("\t"))
        elif "\t" in line:
            current = line.split("\t")[1]
            found[current] = []
    return found


def removed(record):
    return {(f[1], int(f[2]), int(f[3])) for f in record if f[0] == "removed"}


class PreviewTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = pathlib.Path(self.tmp.name)
        self.bin, self.drive, self.env = configured_copy(root)
        for name, content in ARCHIVES.items():
            make(self.drive / name, content)
        self.temp = root / "temp"
        self.temp.mkdir()
        self.env["TMPDIR"] = str(self.temp)
        self.root = root

    def tearDown(self):
        self.tmp.cleanup()

    def run_program(self, args, env=None):
        done = subprocess.run([str(self.bin / "deklutr")] + args, env=env or self.env,
                              cwd=self.root, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=60)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def assert_preview_changed_nothing(self, before):
        self.assertEqual(tree_state(self.drive), before)
        self.assertFalse((self.drive / "DEKLUTR.FLS").exists())
        self.assertEqual(list(self.temp.iterdir()), [])

    def test_a_walk_previewed_tells_exactly_what_the_walk_then_does(self):
        before = tree_state(self.drive)
        lost = {}
        for name in ARCHIVES:
            lost[str(self.drive / name)] = members(self.drive / name)
        code, preview, errors = self.run_program(["/p", "/a", "d:"])
        self.assertEqual((code, errors), (0, ""))
        self.assert_preview_changed_nothing(before)
        lines = preview.splitlines()
        self.assertEqual(lines[-1], PREVIEW_LINE)

        code, real, errors = self.run_program(["/a", "d:"])
        self.assertEqual((code, errors), (0, ""))
        # The real walk's report is the preview's, byte for byte.
        self.assertEqual(real.splitlines()[-3:], lines[-4:-1])
        self.assertEqual(records(real), records(preview))
        for host, record in records(preview).items():
            lost[host] -= members(host)
            self.assertEqual(removed(record), lost[host], host)
        # The archive lines' sizes after are the files' own now.
        for line in preview.splitlines():
            if "\t" in line and not line.startswith("\t"):
                fields = line.split("\t")
                self.assertEqual(int(fields[3]), pathlib.Path(fields[1]).stat().st_size)
        doom = records(real)[str(self.drive / "GAMES/doom shareware.zip")]
        self.assertIn(["comment", "replaced"], doom)
        self.assertIn(["stripped", "0", "1"], doom)  # the member comment of DOOM.EXE
        self.assertEqual(records(real)[str(self.drive / "GAMES/CLEAN.ZIP")],
                         [["comment", "replaced"], ["stripped", "0", "0"]])

    def test_one_archive_previewed_then_cleaned(self):
        archive = self.drive / "GAMES/doom shareware.zip"
        before = tree_state(self.drive)
        had = members(archive)
        code, preview, errors = self.run_program(["/s", "d:\\games\\doomsh~1.zip", "/p"])
        self.assertEqual((code, errors), (0, ""))
        self.assert_preview_changed_nothing(before)
        lines = preview.splitlines()
        self.assertTrue(lines[0].startswith(f"D:\\GAMES\\DOOMSH~1.ZIP\t{archive}\t"), lines[0])
        self.assertEqual(lines[-1], PREVIEW_LINE)

        code, screen, errors = self.run_program(["/s", "d:\\games\\doomsh~1.zip"])
        self.assertEqual(code, 0, screen)
        # The three lines the real run shows, and its record on standard error.
        self.assertEqual(screen.splitlines()[:3], lines[-4:-1])
        self.assertEqual(removed(f.split("\t") for f in
                                 (line[1:] for line in errors.splitlines())),
                         had - members(archive))
        self.assertEqual(errors, "".join(line + "\n" for line in lines[1:-4]))

    def test_a_temporary_folder_inside_the_walked_drive_is_not_used(self):
        inside = self.drive / "tmp"
        inside.mkdir()
        before = tree_state(self.drive)
        code, preview, errors = self.run_program(["/p", "/a", "d:"],
                                                 dict(self.env, TMPDIR=str(inside)))
        self.assertEqual((code, errors), (0, ""))
        self.assertEqual(tree_state(self.drive), before)
        self.assertNotIn("D:\\TMP", preview)
        self.assertEqual(len(records(preview)), len(ARCHIVES))

    def test_only_the_shipped_tools_preview(self):
        marker = self.root / "ran"
        script = self.root / "command.sh"
        script.write_text(f"#!/bin/sh\ntouch '{marker}'\n")
        script.chmod(0o755)
        before = tree_state(self.drive)
        for name, comspec in (("a foreign interpreter", str(script)), ("none", "")):
            for args in (["/p", "/a", "d:"], ["/p", "/s", "d:\\root.zip"]):
                with self.subTest(name, args=args):
                    code, screen, errors = self.run_program(args, dict(self.env, COMSPEC=comspec))
                    self.assertEqual(code, 42, screen)
                    self.assertIn("Preview needs DEKLUTR's own tools.", screen)
                    self.assertIn("COMSPEC", errors)
                    self.assertFalse(marker.exists())
                    self.assert_preview_changed_nothing(before)

    def test_a_foreign_archiver_leaves_the_record_unknown(self):
        script = self.root / "command.sh"
        script.write_text("#!/bin/sh\nexit 0\n")
        script.chmod(0o755)
        code, out, _ = self.run_program(["/a", "d:"], dict(self.env, COMSPEC=str(script)))
        self.assertEqual(code, 0, out)
        self.assertEqual(set(map(str, records(out).values())), {"[['record', 'unknown']]"})


if __name__ == "__main__":
    unittest.main()
