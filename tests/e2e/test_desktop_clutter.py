"""Archives made on today's desktops, cleaned by `deklutr /s` with the sample list for them
(examples/DESKTOP.LST): a macOS archive's __MACOSX/ tree of ._ files and its .DS_Store files, and
Windows' Thumbs.db, ehthumbs.db and desktop.ini, go; every real file stays byte for byte with its
folder entries. Checked with Python's zipfile and Info-ZIP."""

import os
import pathlib
import shutil
import subprocess
import unittest

from zip_tools_support import (BIN_DIR, Member, ToolTestCase, archive_comment, build_zip,
                               extra_field, member_texts, read_members)

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
UTF8 = 0x0800
NTFS_TIMES = extra_field(0x000A, bytes(4) + b"\x01\x00\x18\x00" + bytes(24))
COMMENT = b"Cleaned for the club\r\n"


def real(name, data, **fields):
    return Member(name, data, deflate=True, **fields)


def folder(name):
    return Member(name, b"")


def macos_archive():
    """As macOS's archiver writes one: folder entries, deflated files behind data descriptors,
    names in UTF-8, each file's resource fork as a ._ file in a __MACOSX/ tree that mirrors the
    real folders, and a .DS_Store in each folder the Finder opened."""
    def mac(name, data):
        return Member(name, data, deflate=True, descriptor=True, flags=UTF8)

    photo, plan = os.urandom(3000), b"day 1: the coast\n" * 40
    return [
        (folder(b"photos/"), True),
        (mac(b"photos/IMG_0001.jpg", photo), True),
        (folder(b"__MACOSX/"), False),
        (folder(b"__MACOSX/photos/"), False),
        (mac(b"__MACOSX/photos/._IMG_0001.jpg", b"\x00\x05\x16\x07resource fork"), False),
        (mac(b"photos/.DS_Store", b"Bud1" + bytes(60)), False),
        (mac(b"__MACOSX/photos/._.DS_Store", b"\x00\x05\x16\x07"), False),
        (mac("photos/Café au lait.jpg".encode(), os.urandom(500)), True),
        (mac("__MACOSX/photos/._Café au lait.jpg".encode(), b"\x00\x05\x16\x07"), False),
        (folder(b"photos/trip/"), True),
        (mac(b"photos/trip/plan.v2.txt", plan), True),
        (mac(b"photos/trip/._plan.v2.txt", b"\x00\x05\x16\x07 outside the tree"), False),
        (mac(b"photos/trip/.DS_Store", b"Bud1" + bytes(30)), False),
        (folder(b"__MACOSX/photos/trip/"), False),
        (mac(b"__MACOSX/photos/trip/._plan.v2.txt", b"\x00\x05\x16\x07"), False),
        (mac(b".DS_Store", b"Bud1"), False),
        # Named like the clutter without being it.
        (mac(b"photos/__MACOSX.txt", b"why the folder appears"), True),
        (mac(b"photos/a._b.txt", b"not a resource fork"), True),
    ]


def windows_archive():
    """As Windows writes one: files only (no folder entries), NTFS times, code page 437 names,
    and the thumbnail caches and folder settings Explorer leaves in folders."""
    def win(name, data):
        return real(name, data, extra=NTFS_TIMES)

    return [
        (win(b"Holiday/IMG_0001.JPG", os.urandom(4000)), True),
        (win(b"Holiday/Thumbs.db", b"\xd0\xcf\x11\xe0thumbs"), False),
        (win(b"Holiday/desktop.ini", b"[.ShellClassInfo]\r\n"), False),
        (win(b"Holiday/Videos/clip.mp4", os.urandom(2000)), True),
        (win(b"Holiday/Videos/ehthumbs.db", b"\xd0\xcf\x11\xe0"), False),
        (win(b"Holiday/Videos/THUMBS.DB", b"\xd0\xcf\x11\xe0"), False),
        (win(b"\x9aberblick/Notizen.txt", b"Notizen\r\n" * 20), True),
        (win(b"\x9aberblick/Desktop.ini", b"[.ShellClassInfo]\r\n"), False),
        (win(b"Report.docx", os.urandom(1500)), True),
        (win(b"desktop.ini", b"[.ShellClassInfo]\r\n"), False),
        (win(b"Holiday/Thumbs.db.txt", b"notes about the cache"), True),
    ]


class DesktopListTest(ToolTestCase):

    def clean(self, name):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("DEKLUTR_DRIVE_") and k != "COMSPEC"}
        return subprocess.run([str(BIN_DIR / "deklutr"), "/s", name], cwd=self.folder, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                              check=False)

    def test_only_the_real_content_remains(self):
        shutil.copy(EXAMPLES / "DESKTOP.LST", self.folder / "DEKLUTR.LST")
        self.write("DEKLUTR.CMT", COMMENT)
        for name, made in [("MACOS.ZIP", macos_archive()), ("WINDOWS.ZIP", windows_archive())]:
            with self.subTest(archive=name):
                members = [member for member, _ in made]
                archive = self.write(name, build_zip(members, comment=b"made on a desktop"))
                before = read_members(archive)
                kept = [member.name for member, stays in made if stays]

                done = self.clean(name)
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertIn("Saving", done.stdout.decode())

                after = read_members(archive)
                self.assertEqual([member.name for member in after], kept)
                by_name = {member.name: member for member in before}
                for member in after:
                    self.assertEqual(member, by_name[member.name])
                texts = member_texts(archive)
                for member in members:
                    if member.name in kept:
                        self.assertEqual(texts[member.name], member.data)
                self.assertEqual(archive_comment(archive), COMMENT)
                self.assertUnzipClean(archive)
                self.assertNoLeftovers()


if __name__ == "__main__":
    unittest.main()
