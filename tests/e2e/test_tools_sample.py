"""The bundled sample drive: the committed files are what the generator writes, and cleaning a
copy with the sample's own list and comment files leaves every archive clean."""

import importlib.util
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from zip_tools_support import (BIN_DIR, STAMP_ID, ToolTestCase, extra_ids, read_members,
                               unzip_test)

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def load_generator():
    spec = importlib.util.spec_from_file_location("make_sample", EXAMPLES / "make_sample.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def archives_under(folder):
    return sorted(path.relative_to(folder) for path in folder.rglob("*.ZIP"))


def outline(path):
    """An archive as readers see it, without the compressed bytes a zlib release may vary."""
    with zipfile.ZipFile(path) as archive:
        return archive.comment, [(info.filename, info.CRC, info.file_size, info.comment,
                                  info.extra) for info in archive.infolist()]


class SampleTest(ToolTestCase):

    def test_committed_sample_is_what_the_generator_writes(self):
        with tempfile.TemporaryDirectory() as scratch:
            fresh = pathlib.Path(scratch)
            load_generator().write_sample(fresh)
            self.assertEqual(archives_under(fresh / "drive"), archives_under(EXAMPLES / "drive"))
            for name in ("DEKLUTR.LST", "DEKLUTR.CMT"):
                self.assertEqual((fresh / name).read_bytes(), (EXAMPLES / name).read_bytes())
            for relative in archives_under(fresh / "drive"):
                with self.subTest(archive=str(relative)):
                    self.assertEqual(outline(fresh / "drive" / relative),
                                     outline(EXAMPLES / "drive" / relative))

    def test_cleaning_a_copy_of_every_sample_archive(self):
        copy = self.folder / "examples"
        shutil.copytree(EXAMPLES, copy)
        listed = ("DESC.SDI", "BBSLIST.TXT")
        comment = (copy / "DEKLUTR.CMT").read_bytes()
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("DEKLUTR_DRIVE_") and k != "COMSPEC"}
        saved_somewhere = False
        kept_description = False  # FILE_ID.DIZ is the archive's own, not the distributor's
        for relative in archives_under(copy / "drive"):
            with self.subTest(archive=str(relative)):
                archive = copy / "drive" / relative
                before = archive.stat().st_size
                done = subprocess.run([str(BIN_DIR / "deklutr"), "/s", str("drive" / relative)],
                                      cwd=copy, env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=60, check=False)
                self.assertEqual(done.returncode, 0, done.stdout)
                lines = done.stdout.decode().splitlines()
                self.assertTrue(lines[0].startswith(f"Before DKL - > {before:,} "), lines)
                after = archive.stat().st_size
                self.assertTrue(lines[1].startswith(f"After DKL  - > {after:,} "), lines)
                saved_somewhere |= after < before

                with zipfile.ZipFile(archive) as reader:
                    self.assertEqual(reader.comment, comment)
                    kept_description |= any(info.filename.endswith("FILE_ID.DIZ")
                                            for info in reader.infolist())
                    for info in reader.infolist():
                        base = info.filename.rsplit("/", 1)[-1]
                        self.assertNotIn(base, listed)
                        self.assertFalse(base.startswith("ADVERT") and base.endswith(".TXT"))
                        self.assertFalse(base.endswith(".NFO"))
                for member in read_members(archive):
                    self.assertEqual(member.comment, b"")
                    self.assertNotIn(STAMP_ID, extra_ids(member.extra))
                    self.assertNotIn(STAMP_ID, extra_ids(member.local_extra))
                code, output = unzip_test(archive)
                self.assertEqual(code, 0, output)
        self.assertTrue(saved_somewhere)
        self.assertTrue(kept_description)


if __name__ == "__main__":
    unittest.main()
