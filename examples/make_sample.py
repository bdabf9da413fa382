#!/usr/bin/env python3
"""Writes the sample drive of examples/: a small tree of archives as a BBS would have spread
them, with the distributor files, member comments, authenticity stamps (extra field 0x0007) and
code page 437 comments with ANSI escapes that the cleaner removes, plus the list file and the
comment file it uses. Everything is invented, and the output is the same bytes on every run.

    python3 examples/make_sample.py [--out examples]
"""

import argparse
import pathlib
import random
import shutil
import struct
import zlib

ESC = b"\x1b"
DOS_TIME, DOS_DATE = 0x6000, 0x1CA1  # 12:00, 1 May 1994
STAMP_ID = 0x0007


def ansi(codes):
    return ESC + b"[" + codes + b"m"


def stamp(text):
    data = text.encode("ascii")
    return struct.pack("<HH", STAMP_ID, len(data)) + data


def unix_time_field():
    return struct.pack("<HHBI", 0x5455, 5, 1, 767793600)  # modification time, 1994-05-01


class Member:
    def __init__(self, name, data, *, comment=b"", extra=b"", local_extra=None, deflate=True):
        self.name = name if isinstance(name, bytes) else name.encode("cp437")
        self.data = data
        self.comment = comment
        self.extra = extra
        self.local_extra = extra if local_extra is None else local_extra
        self.deflate = deflate


def zip_bytes(members, comment):
    out = bytearray()
    directory = bytearray()
    for member in members:
        offset = len(out)
        if member.deflate:
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            stored, method, version = packer.compress(member.data) + packer.flush(), 8, 20
        else:
            stored, method, version = member.data, 0, 10
        crc = zlib.crc32(member.data)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, version, 0, method, DOS_TIME, DOS_DATE,
                           crc, len(stored), len(member.data), len(member.name),
                           len(member.local_extra))
        out += member.name + member.local_extra + stored
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, version, version, 0, method,
                                 DOS_TIME, DOS_DATE, crc, len(stored), len(member.data),
                                 len(member.name), len(member.extra), len(member.comment), 0, 0,
                                 0x20, offset)
        directory += member.name + member.extra + member.comment
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(directory),
                      len(out), len(comment))
    return bytes(out + directory + end + comment)


def text(*lines):
    return b"".join(line.encode("cp437") + b"\r\n" for line in lines)


def program_bytes(seed, size):
    """Bytes that look like a small DOS program: a header, code-like noise, some strings."""
    rng = random.Random(seed)
    body = bytearray(b"MZ" + bytes(rng.randrange(256) for _ in range(62)))
    while len(body) < size:
        if rng.random() < 0.1:
            body += rng.choice([b"Press any key", b"Insert disk 2", b"Out of memory",
                                b"Game over", b"HIGH SCORES", b"Copyright (C) 1994"]) + b"\0"
        else:
            body += bytes(rng.choice(b"\x00\x01\x8b\x89\xb8\xcd\x21\xe8\xc3\x50\x58\x75\x74")
                          for _ in range(rng.randrange(4, 32)))
    return bytes(body[:size])


def bbs_banner(name, phone, colour):
    """The kind of comment a board stamped on every upload: box art, colour, its number."""
    width = 38
    top = b"\xc9" + b"\xcd" * width + b"\xbb"
    bottom = b"\xc8" + b"\xcd" * width + b"\xbc"

    def row(content):
        return b"\xba" + content.center(width).encode("cp437") + b"\xba"
    lines = [
        ansi(b"0;1;" + colour) + top,
        row(f"\u2591\u2592\u2593 {name} \u2593\u2592\u2591"),
        row(f"Node 1-4 \u00b7 {phone} \u00b7 14.4k"),
        row("Over 2,000 files online!"),
        bottom + ansi(b"0"),
    ]
    return b"\r\n".join(lines) + b"\r\n"


FILE_ID = "FILE_ID.DIZ"
ADVERT = b"".join([
    ansi(b"1;33"), "Call THE DARK CELLAR BBS \u2500 (555) 0134".encode("cp437"), ansi(b"0"),
    b"\r\n", "Sysop: Grey Wizard \u00b7 running 24h".encode("cp437"), b"\r\n"])
BBS_NFO = text("\u2554\u2550\u2550\u2550\u2550 RELEASE INFO \u2550\u2550\u2550\u2550\u2557",
               "\u2551 Supplied by : THE DARK CELLAR   \u2551",
               "\u2551 Packed by   : Grey Wizard       \u2551",
               "\u255a\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
               "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
               "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u255d")
CELLAR = bbs_banner("THE DARK CELLAR", "(555) 0134", b"31")
MOONBASE = bbs_banner("MOONBASE ALPHA", "(555) 0177", b"36")
SWAMP = bbs_banner("SWAMP THING BBS", "(555) 0199", b"32")


def archives():
    """(path in the drive, members, comment) of every sample archive."""
    cellar_stamp = stamp("Authentic files from THE DARK CELLAR BBS")
    moon_stamp = stamp("MOONBASE ALPHA verified upload")
    return [
        ("GAMES/STARQST.ZIP", [
            Member("STARQST.EXE", program_bytes(1, 9000), extra=unix_time_field()),
            Member("STARQST.DOC", text(
                "STAR QUEST \u2500 a space trading game", "",
                "Fly between the seven moons, trade ore for fuel and keep your",
                "ship in one piece.",
                "Keys: arrows steer, F fires, Esc opens the map.") * 4,
                comment=b"the manual"),
            Member(FILE_ID, text("STAR QUEST v1.2 \u2500 trade and fight",
                                 "among the seven moons.  Shareware."),
                   comment=b"uploaded to THE DARK CELLAR", extra=cellar_stamp),
            Member("ADVERT.TXT", ADVERT, extra=cellar_stamp),
            Member("BBS.NFO", BBS_NFO),
        ], CELLAR),
        ("GAMES/TETRIX.ZIP", [
            Member("TETRIX.COM", program_bytes(2, 4000)),
            Member("README.TXT", text("TETRIX \u2500 falling blocks. Run TETRIX.COM.")),
            Member("DESC.SDI", text("TETRIX: falling blocks for any PC")),
            Member(FILE_ID, text("TETRIX 2.0 \u2500 falling blocks")),
        ], MOONBASE),
        ("GAMES/OLD/PONG86.ZIP", [
            # Stamped in the local header only, as some boards did.
            Member("PONG86.EXE", program_bytes(3, 3000), local_extra=moon_stamp),
            Member("PONG86.TXT", text("Two paddles, one ball. 1986.")),
            Member("ADVERT1.TXT", ADVERT),
        ], MOONBASE),
        ("GAMES/OLD/MAZE.ZIP", [
            Member("MAZE.EXE", program_bytes(4, 2500)),
            Member("MAZE.TXT", text("Find the way out before the candle burns down.")),
        ], text("MAZE - public domain")),
        ("UTILS/LISTER.ZIP", [
            Member("LISTER.COM", program_bytes(5, 2000), extra=unix_time_field()),
            Member("DOCS/LISTER.DOC", text("LISTER shows text files a page at a time.") * 6),
            Member("DOCS/ADVERT.TXT", ADVERT),
            Member("DOCS/FILE_ID.DIZ", text("LISTER 3.4 \u2500 the file viewer")),
        ], SWAMP),
        ("UTILS/DISKMAP.ZIP", [
            Member("DISKMAP.EXE", program_bytes(6, 3500),
                   comment=b"\xb0\xb1\xb2 verified \xb2\xb1\xb0"),
            Member("DISKMAP.DOC", text("DISKMAP draws a map of the clusters of a disk.") * 3,
                   comment=b"read me first"),
            Member("RELEASE/GROUP.NFO", BBS_NFO),
        ], CELLAR),
        ("UTILS/TOUCH.ZIP", [
            # Nothing for the cleaner to do here but replace the comment.
            Member("TOUCH.COM", program_bytes(7, 800)),
            Member("TOUCH.TXT", text("TOUCH sets the date of files to today.")),
        ], text("TOUCH 1.0")),
        ("DOCS/HISTORY.ZIP", [
            Member("HISTORY.TXT", text("A short history of bulletin boards, told by a sysop.") * 10,
                   extra=cellar_stamp),
            Member("TIMELINE.TXT", text("1978 first board", "1984 FidoNet", "1994 the web") * 3,
                   extra=cellar_stamp),
            Member(FILE_ID, text("BBS HISTORY \u2500 a short history"), extra=cellar_stamp),
        ], CELLAR),
        ("DOCS/FAQ.ZIP", [
            Member("FAQ.TXT", text("Q: How do I log on?",
                                   "A: Dial, wait for the carrier, type NEW.") * 5),
            Member("CAF\u00c9.TXT", text("Caf\u00e9 menu of the user meeting.")),
            Member("BBSLIST.TXT", text("THE DARK CELLAR (555) 0134", "MOONBASE ALPHA (555) 0177")),
        ], SWAMP),
        ("BBSTOOLS.ZIP", [
            Member("BBSTOOLS.EXE", program_bytes(8, 2600), extra=moon_stamp),
            Member(FILE_ID, text("BBS TOOLS \u2500 door games kit"), comment=b"MOONBASE ALPHA"),
            Member("BBS.NFO", BBS_NFO),
        ], MOONBASE),
        ("OLD.DIR/ROGUE.ZIP", [
            Member("ROGUE.EXE", program_bytes(9, 3200)),
            Member("ROGUE.DOC", text("Descend, find the amulet, come back alive.") * 4),
            Member(FILE_ID, text("ROGUE \u2500 the dungeon crawl")),
        ], SWAMP),
        (".CACHE/PARTIAL.ZIP", [
            Member("PARTIAL.TXT", text("A download the board never finished.")),
            Member("ADVERT.TXT", ADVERT),
        ], CELLAR),
    ]


# FILE_ID.DIZ stays: it is the archive's own description, not a distributor's advertisement.
LIST_FILE = text("DESC.SDI", "ADVERT*.TXT", "*.NFO", "BBSLIST.TXT")
COMMENT_FILE = b"".join([
    ansi(b"0;1;37;44"), b"\xda" + b"\xc4" * 32 + b"\xbf", ansi(b"0"), b"\r\n",
    ansi(b"0;1;37;44"), b"\xb3", "Cleaned with DEKLUTR \u00b7 enjoy!".center(32).encode("cp437"),
    b"\xb3", ansi(b"0"), b"\r\n",
    ansi(b"0;1;37;44"), b"\xc0" + b"\xc4" * 32 + b"\xd9", ansi(b"0"), b"\r\n",
])


def write_sample(out):
    drive = out / "drive"
    if drive.exists():
        shutil.rmtree(drive)
    for path, members, comment in archives():
        target = drive / path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(zip_bytes(members, comment))
    (out / "DEKLUTR.LST").write_bytes(LIST_FILE)
    (out / "DEKLUTR.CMT").write_bytes(COMMENT_FILE)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent)
    write_sample(parser.parse_args().out)


if __name__ == "__main__":
    main()
