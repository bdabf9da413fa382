"""The configuration record in a copy of the deklutr binary: stored through /i, read back at the
next start, and written by its own reader of the record format so a copy configured elsewhere
reads too."""

import datetime
import os
import pathlib
import random
import shutil
import subprocess
import tempfile
import time
import unittest

BIN = pathlib.Path(os.environ.get("DKL_BIN_DIR", "../../build/bin"))
DEKLUTR = BIN / "deklutr"

RECORD_SIZE = 184
SIGNATURE = b"DkCfg\xb1"
CANNOT_STORE = " You must run this option with DEKLUTR.EXE in the current directory."


def key_indexes(length):
    """The key indexes (1 to 6) used at each of `length` positions."""
    a, b, c = 0, 1, 1
    for _ in range(length):
        a += 1
        if a > 6:
            a, b = 1, b - 1
            if b < 1:
                b, c = 6, c - 1
                if c < 1:
                    a, b, c = 1, 6, 6
        yield a, b, c


def scramble(data, key, sign):
    return bytes((byte + sign * (key[a - 1] + key[b - 1] + key[c - 1])) % 256
                 for byte, (a, b, c) in zip(data, key_indexes(len(data))))


def decode_record(record):
    """The record's parts, with bytes 13 to 157 unscrambled."""
    assert len(record) == RECORD_SIZE
    key = record[6:12]
    payload = scramble(record[12:157], key, -1) + record[157:]
    length = payload[130]
    return {
        "signature": record[:6],
        "key": key,
        "stamp": payload[0:6],
        "reserved": payload[6:12],
        "directory": payload[131:131 + min(length, 39)],
        "tail": record[182:],
    }


def encode_record(key, directory):
    assert len(directory) <= 39
    payload = bytearray(range(7, 7 + 170))  # any filler will do
    payload[6:12] = bytes(6)
    payload[130] = len(directory)
    payload[131:131 + len(directory)] = directory
    return (SIGNATURE + bytes(key) + scramble(bytes(payload[:145]), key, 1) + bytes(payload[145:])
            + bytes(2))


def stamp_date(stamp):
    date = int.from_bytes(stamp[:3], "big")
    return datetime.date(1800 + (date >> 9), (date >> 5) & 15, date & 31)


def set_immutable(path, on):
    """chattr +i: the only way to stop root from writing a file or a directory."""
    done = subprocess.run(["chattr", "+i" if on else "-i", str(path)], capture_output=True)
    return done.returncode == 0


class ConfigRecordTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        self.app = self.root / "app"
        self.app.mkdir()
        self.copy = self.app / "deklutr"
        shutil.copy2(DEKLUTR, self.copy)
        self.copy.chmod(0o751)
        self.drive = self.root / "drive"
        (self.drive / "LISTS").mkdir(parents=True)
        self.work = self.root / "work"
        self.work.mkdir()
        self.unwritable = []

    def tearDown(self):
        for path, immutable in reversed(self.unwritable):
            if immutable:
                set_immutable(path, False)
            path.chmod(0o755)
        self.tmp.cleanup()

    def make_unwritable(self, path):
        path.chmod(0o555)
        immutable = os.geteuid() == 0
        self.unwritable.append((path, immutable))
        if immutable and not set_immutable(path, True):
            self.unwritable[-1] = (path, False)
            self.skipTest("running as root and chattr +i is not available, so nothing here "
                          "can be made unwritable")

    def run_copy(self, args, keys=b""):
        env = {k: v for k, v in os.environ.items() if not k.startswith("DEKLUTR_DRIVE_")}
        env.pop("COMSPEC", None)
        env["DEKLUTR_DRIVE_D"] = str(self.drive)
        done = subprocess.run([str(self.copy), *args], cwd=self.work, env=env, input=keys,
                              capture_output=True, timeout=60)
        return done.returncode, done.stdout.decode("utf-8").split("\n")

    def store(self, typed):
        """Runs /i: change it, type the directory, confirm, and pass the closing prompt."""
        return self.run_copy(["/i"], b"Y" + typed + b"\rYx")

    def looked_for(self):
        """The message of a start that finds the list file but not the comment file."""
        code, lines = self.run_copy(["/s", "x.zip"])
        self.assertEqual(code, 15)
        return lines[0]

    def test_stored_directory_is_used_at_the_next_start(self):
        (self.drive / "LISTS" / "DEKLUTR.LST").write_bytes(b"FILE_ID.DIZ\r\n")
        self.assertEqual(self.looked_for(), " File DEKLUTR.LST not found.  Exiting")
        before = self.copy.read_bytes()
        day_before = datetime.date.today()

        code, lines = self.store(b"d:\\lists")
        self.assertEqual(code, 0, lines)
        self.assertIn(" Initilization complete.", lines)
        after = self.copy.read_bytes()
        self.assertEqual(len(after), len(before) + RECORD_SIZE)
        self.assertEqual(after[:len(before)], before)
        self.assertEqual(self.copy.stat().st_mode & 0o7777, 0o751)
        self.assertEqual(sorted(p.name for p in self.app.iterdir()), ["deklutr"])

        record = decode_record(after[-RECORD_SIZE:])
        self.assertEqual(record["signature"], SIGNATURE)
        self.assertEqual(record["key"], before[-178:-172])
        self.assertEqual(record["directory"], b"D:\\LISTS\\")
        self.assertEqual(record["reserved"], bytes(6))
        self.assertEqual(record["tail"], bytes(2))
        self.assertIn(stamp_date(record["stamp"]), (day_before, datetime.date.today()))

        # The list file is found in the stored directory; the comment file is what is missing.
        self.assertEqual(self.looked_for(), " File D:\\LISTS\\DEKLUTR.CMT not found.  Exiting")

    def test_later_store_overwrites_the_record_and_keeps_its_key(self):
        # Bytes behind the executable give the record a key that is not zero, so the scrambled
        # part of the record really is scrambled.
        with self.copy.open("ab") as f:
            f.write(bytes(range(1, RECORD_SIZE + 1)))
        self.assertEqual(self.store(b"d:\\first\\")[0], 0)
        first = self.copy.read_bytes()
        self.assertEqual(decode_record(first[-RECORD_SIZE:])["key"], bytes(range(7, 13)))
        self.assertEqual(decode_record(first[-RECORD_SIZE:])["directory"], b"D:\\FIRST\\")
        self.assertNotIn(b"FIRST", first[-RECORD_SIZE:])

        self.assertEqual(self.store(b"d:\\lists\\")[0], 0)
        second = self.copy.read_bytes()
        self.assertEqual(len(second), len(first))
        self.assertEqual(second[:-RECORD_SIZE + 12], first[:-RECORD_SIZE + 12])
        self.assertEqual(decode_record(second[-RECORD_SIZE:])["directory"], b"D:\\LISTS\\")
        self.assertEqual(self.looked_for(), " File D:\\LISTS\\DEKLUTR.LST not found.  Exiting")

    def test_record_made_by_another_writer_is_read(self):
        cases = [
            (b"D:\\LISTS\\", " File D:\\LISTS\\DEKLUTR.LST not found.  Exiting"),
            # Characters past the 14th are stored in plain; 39 fill the field.
            (b"D:\\LISTS\\ABCDEFGHIJKLMNOPQRSTUVWXYZ012\\",
             " File D:\\LISTS\\ABCDEFGHIJKLMNOPQRSTUVWXYZ012\\DEKLUTR.LST not found.  Exiting"),
            (b"", " File DEKLUTR.LST not found.  Exiting"),
        ]
        original = DEKLUTR.read_bytes()
        for directory, message in cases:
            with self.subTest(directory=directory):
                self.copy.write_bytes(original + encode_record([0x9c, 1, 0xfe, 0x40, 0x33, 7],
                                                               directory))
                self.assertEqual(self.looked_for(), message)

    def test_installed_copy_that_cannot_be_written_still_starts_and_reads(self):
        self.assertEqual(self.store(b"d:\\lists\\")[0], 0)
        # Neither the file nor its directory: not even a copy beside it could be made.
        self.make_unwritable(self.copy)
        self.make_unwritable(self.app)
        self.assertEqual(self.looked_for(), " File D:\\LISTS\\DEKLUTR.LST not found.  Exiting")

    def test_store_beside_a_copy_in_an_unwritable_directory_ends_with_200(self):
        self.assertEqual(self.store(b"d:\\lists\\")[0], 0)
        before = self.copy.read_bytes()
        self.make_unwritable(self.app)

        code, lines = self.store(b"d:\\other\\")
        self.assertEqual(code, 200, lines)
        self.assertIn(CANNOT_STORE, lines)
        self.assertEqual(self.copy.read_bytes(), before)
        self.assertEqual(sorted(p.name for p in self.app.iterdir()), ["deklutr"])
        self.assertEqual(self.looked_for(), " File D:\\LISTS\\DEKLUTR.LST not found.  Exiting")

    def test_killed_stores_leave_the_old_or_the_new_program_and_nothing_beside_it(self):
        before = self.copy.read_bytes()
        keys = b"Yd:\\lists\\\rYx"

        def is_stored(data):
            """The program with one record for D:\\LISTS\\ after it (its stamp is the time)."""
            return (len(data) == len(before) + RECORD_SIZE and data.startswith(before)
                    and decode_record(data[-RECORD_SIZE:])["directory"] == b"D:\\LISTS\\")

        started = time.monotonic()
        self.assertEqual(self.run_copy(["/i"], keys)[0], 0)
        duration = time.monotonic() - started
        env = {k: v for k, v in os.environ.items() if not k.startswith("DEKLUTR_DRIVE_")}
        env.pop("COMSPEC", None)
        env["DEKLUTR_DRIVE_D"] = str(self.drive)
        rng = random.Random(1994)
        outcomes = {"old": 0, "new": 0, "left a file": 0}
        for round_number in range(40):
            self.copy.write_bytes(before)
            child = subprocess.Popen([str(self.copy), "/i"], cwd=self.work, env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
            child.stdin.write(keys)
            child.stdin.close()
            time.sleep(rng.uniform(0, duration * 1.2))
            child.kill()
            child.wait()
            with self.subTest(round=round_number):
                now = self.copy.read_bytes()
                self.assertTrue(now == before or is_stored(now))
                outcomes["old" if now == before else "new"] += 1
                outcomes["left a file"] += len(list(self.app.iterdir())) > 1
                # One more store, and the folder holds what it held before.
                self.assertEqual(self.run_copy(["/i"], keys)[0], 0)
                self.assertEqual(sorted(p.name for p in self.app.iterdir()), ["deklutr"])
                self.assertTrue(is_stored(self.copy.read_bytes()))
        self.assertGreater(outcomes["old"], 0, outcomes)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run the copy as another user")
    def test_read_only_program_file_is_not_replaced(self):
        # The storer may write the directory but not the file: storing ends with 200 and the
        # file is left as it is, not replaced by a copy.
        os.chmod(self.root, 0o755)
        for path in (self.app, self.work, self.drive):
            os.chown(path, 65534, 65534)
        os.chown(self.copy, 65534, 65534)
        self.copy.chmod(0o555)
        before = self.copy.read_bytes()
        env = {k: v for k, v in os.environ.items() if not k.startswith("DEKLUTR_DRIVE_")}
        env["DEKLUTR_DRIVE_D"] = str(self.drive)

        def as_nobody():
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)

        done = subprocess.run([str(self.copy), "/i"], cwd=self.work, env=env,
                              input=b"Yd:\\lists\\\rYx", capture_output=True, timeout=60,
                              preexec_fn=as_nobody)
        self.assertEqual(done.returncode, 200, done.stdout)
        self.assertIn(CANNOT_STORE, done.stdout.decode().split("\n"))
        self.assertEqual(self.copy.read_bytes(), before)
        self.assertEqual(sorted(p.name for p in self.app.iterdir()), ["deklutr"])


if __name__ == "__main__":
    unittest.main()
