"""pkzip on real archives: deleting listed members and setting the comment, checked with Python's
zipfile and Info-ZIP, never only with our own reader."""

import os
import subprocess
import unittest

from zip_tools_support import (Member, ToolTestCase, archive_comment, build_zip, extra_field,
                               member_texts, read_members, run, tool, zipinfo_verbose)

TIME_FIELD = extra_field(0x5455, b"\x01\x10\x32\x54\x76")
ART = (b"\x1b[1;33;44m\xc9\xcd\xcd\xcd\xcd\xbb\x1b[0m\r\n"
       b"\x1b[1;33;44m\xba THE \x01 BBS \xba\x1b[0m\r\n"
       b"\xc8\xcd\xcd\xcd\xcd\xbc \xb0\xb1\xb2\xdb\r\n")


def distribution_members():
    return [
        Member(b"FILE_ID.DIZ", b"Great game\r\n", comment=b"uploaded here"),
        Member(b"GAME.EXE", os.urandom(20000), extra=TIME_FIELD),
        Member(b"DOCS/README.TXT", b"how to play\r\n" * 300, deflate=True, extra=TIME_FIELD,
               local_extra=TIME_FIELD + extra_field(0x7875, b"\x01\x04\x00\x00\x00\x00")),
        Member(b"DOCS/file_id.diz", b"second copy", descriptor=True),
        Member(b"DOCS/\x82T\x90 \x94.TXT", b"code page 437 name", comment=b"\x82t\x82"),
        Member(b"ADVERT1.TXT", b"call now"),
        Member(b"ADVERT.TXT.BAK", b"not an advert by its extension"),
        Member(b"BBS/BBS.NFO", b"nfo", deflate=True, descriptor=True),
        Member(b"README.TXT", b"top level readme"),
        Member(b"utf8-\xc3\xa9.txt", b"utf-8 name", flags=0x0800),
    ]


class DeleteTest(ToolTestCase):

    def check_kept_unchanged(self, before, after, kept_names):
        by_name = {member.name: member for member in before}
        self.assertEqual([member.name for member in after], kept_names)
        for member in after:
            with self.subTest(member=member.name):
                self.assertEqual(member, by_name[member.name])

    def test_list_file_deletes_matches_in_every_folder_and_keeps_the_rest(self):
        archive = self.write("GAME.ZIP", build_zip(distribution_members(), comment=ART))
        self.write("DEKLUTR.LST", b"file_id.diz\r\n\r\n  ADVERT?.TXT \r\n*.NFO\n\x1aREADME.TXT\r\n")
        before = read_members(archive)

        done = run("pkzip", "GAME.ZIP", "-d", "@DEKLUTR.LST", cwd=self.folder)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(done.stdout.decode().splitlines(), [
            "  Deleting: FILE_ID.DIZ", "  Deleting: DOCS/file_id.diz",
            "  Deleting: ADVERT1.TXT", "  Deleting: BBS/BBS.NFO"])

        self.check_kept_unchanged(before, read_members(archive), [
            b"GAME.EXE", b"DOCS/README.TXT", b"DOCS/\x82T\x90 \x94.TXT", b"ADVERT.TXT.BAK",
            b"README.TXT", b"utf8-\xc3\xa9.txt"])
        self.assertEqual(archive_comment(archive), ART)
        self.assertUnzipClean(archive)
        self.assertNoLeftovers()

    def test_a_list_saved_with_a_byte_order_mark_keeps_its_first_line(self):
        archive = self.write("GAME.ZIP", build_zip(distribution_members(), comment=ART))
        self.write("DEKLUTR.LST", b"\xef\xbb\xbfFILE_ID.DIZ\r\nADVERT1.TXT\r\n")
        done = run("pkzip", "GAME.ZIP", "-d", "@DEKLUTR.LST", cwd=self.folder)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(done.stdout.decode().splitlines(), [
            "  Deleting: FILE_ID.DIZ", "  Deleting: DOCS/file_id.diz", "  Deleting: ADVERT1.TXT"])
        self.assertUnzipClean(archive)

    def test_a_list_of_the_largest_size_allowed_is_read_to_its_last_line(self):
        # 256 KiB: names that match nothing, and at the very end one that matches.
        last = b"ADVERT1.TXT\r\n"
        filler = b"NOTHERE%05d.TXT\r\n"
        lines = [filler % n for n in range((256 * 1024 - len(last)) // len(filler % 0))]
        body = b"".join(lines)
        body += b"\n" * (256 * 1024 - len(body) - len(last)) + last
        self.assertEqual(len(body), 256 * 1024)
        archive = self.write("GAME.ZIP", build_zip(distribution_members()))
        self.write("DEKLUTR.LST", body)
        done = run("pkzip", "GAME.ZIP", "-d", "@DEKLUTR.LST", cwd=self.folder)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(done.stdout.decode().splitlines(), ["  Deleting: ADVERT1.TXT"])
        self.assertUnzipClean(archive)

    def test_names_on_the_command_line_with_folders(self):
        archive = self.write("GAME.ZIP", build_zip(distribution_members()))
        before = read_members(archive)
        done = run("pkzip", "GAME.ZIP", "-D", "docs\\*.*", "\\README.TXT", cwd=self.folder)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.check_kept_unchanged(before, read_members(archive), [
            b"FILE_ID.DIZ", b"GAME.EXE", b"ADVERT1.TXT", b"ADVERT.TXT.BAK", b"BBS/BBS.NFO",
            b"utf8-\xc3\xa9.txt"])
        self.assertUnzipClean(archive)

    def test_names_of_either_encoding_match_code_page_437_patterns(self):
        archive = self.write("GAME.ZIP", build_zip(distribution_members()))
        # é is 82h in code page 437; a UTF-8 name is matched by its code page 437 form, and only
        # a to z fold, as in DOS names.
        self.write("L.LST", b"\x82t\x90 \x94.txt\r\nUTF8-\x82.TXT\r\n")
        done = run("pkzip", "GAME.ZIP", "-d", "@L.LST", cwd=self.folder)
        self.assertEqual(done.returncode, 0, done.stdout)
        names = [member.name for member in read_members(archive)]
        self.assertNotIn(b"DOCS/\x82T\x90 \x94.TXT", names)
        self.assertNotIn(b"utf8-\xc3\xa9.txt", names)
        self.assertEqual(len(names), len(distribution_members()) - 2)

    def test_dos_paths_default_extension_and_a_mounted_drive(self):
        drive = self.folder / "drive"
        archive = self.write("drive/Games/Old/Quest.zip", build_zip(distribution_members()))
        self.write("drive/Util/deklutr.lst", b"FILE_ID.DIZ\r\n")
        env = {"DEKLUTR_DRIVE_D": str(drive)}
        done = run("pkzip", "D:\\GAMES\\OLD\\QUEST", "-d", "@d:/UTIL/DEKLUTR.LST",
                   cwd=self.folder, env=env)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(len(member_texts(archive)), len(distribution_members()) - 2)

        # Relative to the working directory, which lies on drive D:.
        done = run("pkzip", "old\\quest", "-d", "@..\\..\\util\\deklutr.lst", "README.TXT",
                   cwd=drive / "Games", env=env)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(len(member_texts(archive)), len(distribution_members()) - 4)

    def test_deleting_every_member_leaves_a_valid_empty_archive(self):
        archive = self.write("ALL.ZIP", build_zip(distribution_members(), comment=ART))
        done = run("pkzip", "ALL", "-d", "*.*", cwd=self.folder)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertTrue(archive.exists())
        self.assertEqual(member_texts(archive), {})
        self.assertEqual(archive_comment(archive), ART)
        self.assertEqual(archive.stat().st_size, 22 + len(ART))
        unzip = subprocess.run(["unzip", "-l", str(archive)], capture_output=True, check=False)
        self.assertEqual(unzip.returncode, 1)  # Info-ZIP's warning for an empty archive
        self.assertIn(b"zipfile is empty", unzip.stdout + unzip.stderr)
        code, output = zipinfo_verbose(archive)
        self.assertIn("Empty zipfile.", output)

    def test_nothing_matched_rewrites_nothing(self):
        archive = self.write("GAME.ZIP", build_zip(distribution_members()))
        os.utime(archive, (1_000_000, 1_000_000))
        before = archive.stat()
        self.write("L.LST", b"NOSUCH.TXT\r\n*.BBS\r\n\r\n")
        done = run("pkzip", "GAME.ZIP", "-d", "@L.LST", cwd=self.folder)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, b"GAME.ZIP: nothing to delete\n")
        after = archive.stat()
        self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))

    def test_archive_made_by_info_zip_keeps_its_extra_fields(self):
        (self.folder / "src" / "docs").mkdir(parents=True)
        for name, data in [("FILE_ID.DIZ", b"about"), ("game.dat", os.urandom(5000)),
                           ("docs/manual.txt", b"manual\n" * 500)]:
            self.write("src/" + name, data)
        subprocess.run(["zip", "-q", "-r", "../IZ.ZIP", "."], cwd=self.folder / "src", check=True)
        archive = self.folder / "IZ.ZIP"
        before = read_members(archive)
        done = run("pkzip", "IZ.ZIP", "-d", "FILE_ID.DIZ", cwd=self.folder)
        self.assertEqual(done.returncode, 0, done.stdout)
        after = read_members(archive)
        self.assertEqual(after, [member for member in before if member.name != b"FILE_ID.DIZ"])
        self.assertTrue(all(member.extra for member in after))  # Info-ZIP's time and owner fields
        self.assertUnzipClean(archive)


class CommentTest(ToolTestCase):

    def test_comment_is_stored_byte_for_byte(self):
        archive = self.write("GAME.ZIP", build_zip(distribution_members(), comment=b"old"))
        before = read_members(archive)
        comment = ART + b"\x00\x0c\x7f\xff no newline at the end"
        self.write("DEKLUTR.CMT", comment)
        with open(self.folder / "DEKLUTR.CMT", "rb") as source:
            done = subprocess.run([tool("pkzip"), "GAME.ZIP", "-z"], stdin=source,
                                  cwd=self.folder, capture_output=True, check=False)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(done.stdout, b"GAME.ZIP: comment set\n")
        self.assertEqual(archive_comment(archive), comment)
        self.assertEqual(read_members(archive), before)
        self.assertUnzipClean(archive)

    def test_a_byte_order_mark_is_part_of_the_comment(self):
        # The comment is bytes, not text: a mark an editor put there is stored with the rest.
        archive = self.write("GAME.ZIP", build_zip(distribution_members(), comment=b"old"))
        comment = b"\xef\xbb\xbfCleaned\r\n"
        done = run("pkzip", "GAME.ZIP", "-z", cwd=self.folder, stdin=comment)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(archive_comment(archive), comment)

    def test_input_ends_at_ctrl_z_and_an_empty_input_removes_the_comment(self):
        archive = self.write("GAME.ZIP", build_zip(distribution_members(), comment=b"old"))
        for given, stored in [(ART + b"\x1a garbage after the end", ART), (b"", b"")]:
            with self.subTest(given=given[:10]):
                done = run("pkzip", "GAME.ZIP", "-z", cwd=self.folder, stdin=given)
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertEqual(archive_comment(archive), stored)
                self.assertUnzipClean(archive)

    def test_comment_length_limit(self):
        archive = self.write("GAME.ZIP", build_zip(distribution_members(), comment=b"old"))
        every_byte_but_ctrl_z = bytes(b for b in range(256) if b != 0x1A)
        longest = (every_byte_but_ctrl_z * 300)[:65535]
        done = run("pkzip", "GAME.ZIP", "-z", cwd=self.folder, stdin=longest)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(archive_comment(archive), longest)

        image = archive.read_bytes()
        done = run("pkzip", "GAME.ZIP", "-z", cwd=self.folder, stdin=longest + b"x")
        self.assertEqual(done.returncode, 4)
        self.assertEqual(done.stdout, b"comment is longer than 65,535 bytes\n")
        self.assertEqual(archive.read_bytes(), image)

    def test_a_comment_that_would_hide_the_archive_is_refused(self):
        # Readers search back from the end for the end record: one inside the comment would
        # stand for an empty archive.
        archive = self.write("GAME.ZIP", build_zip(distribution_members(), comment=b"old"))
        image = archive.read_bytes()
        for comment in (b"art\r\n" + b"PK\x05\x06" + bytes(18), b"PK\x05\x06 anywhere"):
            with self.subTest(comment=comment):
                done = run("pkzip", "GAME.ZIP", "-z", cwd=self.folder, stdin=comment)
                self.assertEqual(done.returncode, 4)
                self.assertEqual(done.stdout,
                                 b"comment holds an end-of-archive signature (PK\\5\\6), which "
                                 b"would hide the archive's members from ZIP readers\n")
                self.assertEqual(archive.read_bytes(), image)

    def test_transfer_padding_gives_way_to_a_long_comment(self):
        # Padding left by a download after the end record is kept while the record stays
        # findable; a comment that needs the room drops it.
        for comment, padding_kept in [(b"short", True), (b"x" * 65535, False)]:
            with self.subTest(length=len(comment)):
                padded = build_zip(distribution_members(), comment=b"old") + b"\x1a" * 100
                archive = self.write("PADDED.ZIP", padded)
                done = run("pkzip", "PADDED.ZIP", "-z", cwd=self.folder, stdin=comment)
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertEqual(archive_comment(archive), comment)
                self.assertEqual(archive.read_bytes().endswith(b"\x1a" * 100), padding_kept)
                self.assertEqual(run("nobadge", "PADDED.ZIP", cwd=self.folder).returncode, 0)

    def test_same_comment_rewrites_nothing(self):
        archive = self.write("GAME.ZIP", build_zip(distribution_members(), comment=ART))
        os.utime(archive, (1_000_000, 1_000_000))
        before = archive.stat()
        done = run("pkzip", "GAME.ZIP", "-z", cwd=self.folder, stdin=ART)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, b"GAME.ZIP: comment unchanged\n")
        after = archive.stat()
        self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))

    def test_comment_on_an_empty_archive(self):
        archive = self.write("E.ZIP", build_zip([]))
        done = run("pkzip", "E.ZIP", "-z", cwd=self.folder, stdin=ART)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(archive_comment(archive), ART)


class UsageTest(ToolTestCase):

    def test_bad_command_lines_exit_1_and_touch_nothing(self):
        archive = self.write("GAME.ZIP", build_zip(distribution_members()))
        image = archive.read_bytes()
        for words in [[], ["GAME.ZIP"], ["GAME.ZIP", "-d"], ["GAME.ZIP", "-z", "A.TXT"],
                      ["GAME.ZIP", "-x", "A"], ["GAME.ZIP", "-d", "A", "-z"]]:
            with self.subTest(words=words):
                done = run("pkzip", *words, cwd=self.folder)
                self.assertEqual(done.returncode, 1)
                self.assertIn(b"Usage: pkzip", done.stdout)
        self.assertEqual(archive.read_bytes(), image)

    def test_missing_archive_or_list_file(self):
        self.write("GAME.ZIP", build_zip(distribution_members()))
        cases = [(["NOSUCH.ZIP", "-d", "A"], b"NOSUCH.ZIP not found\n"),
                 (["NOSUCH", "-d", "A"], b"NOSUCH.ZIP not found\n"),
                 (["GAME.ZIP", "-d", "@NOSUCH.LST"], b"list file NOSUCH.LST not found\n"),
                 (["X:\\GAME.ZIP", "-d", "A"], b"X:\\GAME.ZIP is on an invalid drive\n")]
        for words, message in cases:
            with self.subTest(words=words):
                done = run("pkzip", *words, cwd=self.folder)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, message)


if __name__ == "__main__":
    unittest.main()
