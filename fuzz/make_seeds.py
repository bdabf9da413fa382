#!/usr/bin/env python3
"""Writes the fuzz targets' first inputs into FOLDER/<target>/: small archives and texts of the
kinds the tests build (tests/e2e), so fuzzing starts from inputs that reach deep.

    python3 fuzz/make_seeds.py FOLDER
"""

import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))

from test_tools_wild import fake_locator_members, python_zip64  # noqa: E402
from zip_tools_support import Member, build_zip, extra_field  # noqa: E402

STAMP = extra_field(0x0007, b"AUTHENTIC")
TIME_FIELD = extra_field(0x5455, b"\x01\x10\x32\x54\x76")


def archives():
    members = [
        Member(b"FILE_ID.DIZ", b"about", extra=STAMP, comment=b"from THE BBS"),
        Member(b"GAME.EXE", bytes(range(64)), extra=TIME_FIELD + STAMP),
        Member(b"DOCS/README.TXT", b"read me " * 20, deflate=True, local_extra=TIME_FIELD),
        Member(b"DOCS/\x82T\x90.TXT", b"cp437", descriptor=True, comment=b"\xb0"),
        Member(b"utf8-\xc3\xa9.txt", b"utf-8", flags=0x0800),
        Member(b"SAVES/", b""),
    ]
    art = b"\x1b[1;33m\xc9\xcd\xbb\r\n"
    yield "plain", build_zip(members, comment=art)
    yield "empty", build_zip([], comment=b"only a comment")
    yield "padding", build_zip(members[:2]) + b"\x1a" * 40
    yield "junk", build_zip(members[2:4], comment=b"c") + b"<html>404</html>"
    yield "prefix", b"MZ stub" + build_zip(members[:1])
    yield "fake-locator", build_zip(fake_locator_members())
    small = [(m.name.decode("cp437"), m.data, 8 if m.deflate else 0) for m in members[:4]]
    yield "zip64-local", python_zip64(small, small_limit=False)
    yield "zip64", python_zip64(small, small_limit=True)


def elf_with_notes(notes, alignment):
    """A 64-bit ELF header, a load and a note segment, and the notes padded to `alignment`."""
    def pad(data):
        return data + bytes(-len(data) % alignment)
    body = b"".join(pad(struct.pack("<III", len(name), len(desc), kind) + name) + pad(desc)
                    for name, kind, desc in notes)
    phoff = 64
    notes_at = phoff + 2 * 56
    header = (b"\x7fELF\x02\x01\x01" + bytes(9) +
              struct.pack("<HHIQQQIHHHHHH", 2, 62, 1, 0, phoff, 0, 0, 64, 56, 2, 64, 0, 0))
    load = struct.pack("<IIQQQQQQ", 1, 5, 0, 0, 0, 0, 0, 4096)
    note = struct.pack("<IIQQQQQQ", 4, 4, notes_at, 0, 0, len(body), len(body), alignment)
    return header + load + note + body


def elf_files():
    build_id = (b"GNU\0", 3, bytes(range(20)))
    property_note = (b"GNU\0", 5, bytes(12))
    yield "build-id", elf_with_notes([build_id], 4)
    yield "after-property", elf_with_notes([property_note, build_id], 8)
    yield "other-owner", elf_with_notes([(b"XYZ\0", 3, b"\x01\x02")], 4)


TEXTS = {
    "command_line": [b"/C pkzip A.ZIP -d @DEKLUTR.LST", b"/c\0nobadge\0X.ZIP >nul",
                     b"prog <in.txt >>out.txt arg", b"a | b", b"/C >", b"x\t<\tin >out"],
    "key_decoder": [b"\x01\x1b[A\x1b[B\x1b[5~", b"\x03\x1bOP\x1b[[A\x1b[15;2~", b"\x12\x1b",
                    b"\x00\xc3\xa9\xe2\x94\x80a\r\x7f\x08", b"\x05\x1b[1;5C\x1bx\x1b[200~"],
    "list_match": [b"FILE_ID.DIZ\r\nADVERT?.TXT\r\n*.NFO\r\n\x1aREADME\0DOCS/FILE_ID.DIZ\n"
                   b"README.TXT\nutf8-\xc3\xa9.txt\nSAVES/",
                   b"  docs\\*.* \n\\FILE_ID.DIZ\n*ID.DIZ\0DOCS/A.TXT\nFILE_ID.DIZ"],
    "dos_name": [b"*.ZIP\0DOOM.ZIP", b"C:\\GAMES\\..\\..\\README.TXT", b"games\\old\\A.ZIP",
                 b"\\Long Folder.dir\\x y.zip", b"D:\\X", b"*.\0README", b"???????.???\0A.B.C",
                 b"\\DOCS\\\x82T\x82.TXT", b"./GAMES/./OLD/../DOOM.ZIP"],
}


def main():
    folder = pathlib.Path(sys.argv[1])
    zips = folder / "zip_edit"
    zips.mkdir(parents=True, exist_ok=True)
    for name, data in archives():
        (zips / f"{name}.zip").write_bytes(data)
    (folder / "elf_build_id").mkdir(parents=True, exist_ok=True)
    for name, data in elf_files():
        (folder / "elf_build_id" / name).write_bytes(data)
    for target, inputs in TEXTS.items():
        (folder / target).mkdir(parents=True, exist_ok=True)
        for number, data in enumerate(inputs):
            (folder / target / f"seed-{number}").write_bytes(data)


if __name__ == "__main__":
    main()
