"""Shared pieces of the archive tools' end-to-end tests: running the real binaries, building
archives byte by byte (code page 437 names, stamps in either header, descriptors), and reading
results back with independent readers (Python's zipfile, Info-ZIP unzip and zipinfo)."""

import dataclasses
import hashlib
import os
import pathlib
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile
import zlib

BIN_DIR = pathlib.Path(os.environ.get(
    "DKL_BIN_DIR", pathlib.Path(__file__).resolve().parents[2] / "build" / "bin"))

STAMP_ID = 0x0007
TEMPORARY = re.compile(r"^\..*\.~[0-9A-Za-z]{6}$")


def tool(name):
    return str(BIN_DIR / name)


def run(name, *args, cwd=None, stdin=b"", env=None, preexec_fn=None, timeout=60):
    """Runs one of our binaries with its arguments as separate words."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([tool(name), *args], cwd=cwd, input=stdin, capture_output=True,
                          env=full_env, preexec_fn=preexec_fn, timeout=timeout, check=False)


def extra_field(field_id, data):
    return struct.pack("<HH", field_id, len(data)) + data


def extra_ids(extra):
    ids, at = [], 0
    while at + 4 <= len(extra):
        field_id, size = struct.unpack_from("<HH", extra, at)
        ids.append(field_id)
        at += 4 + size
    return ids


@dataclasses.dataclass
class Member:
    name: bytes
    data: bytes
    extra: bytes = b""          # central directory
    local_extra: bytes = None   # local header; None: the same as the central one
    comment: bytes = b""
    flags: int = 0
    deflate: bool = False
    descriptor: bool = False


def build_zip(members, comment=b""):
    """A ZIP archive exactly as described: names as raw bytes, stamps where the test puts them."""
    out = bytearray()
    directory = bytearray()
    for member in members:
        offset = len(out)
        stored = member.data
        method = 0
        if member.deflate:
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            stored = packer.compress(member.data) + packer.flush()
            method = 8
        crc = zlib.crc32(member.data)
        flags = member.flags | (0x0008 if member.descriptor else 0)
        local_extra = member.extra if member.local_extra is None else member.local_extra
        sizes = (0, 0, 0) if member.descriptor else (crc, len(stored), len(member.data))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0x6000, 0x2A21,
                           *sizes, len(member.name), len(local_extra))
        out += member.name + local_extra + stored
        if member.descriptor:
            out += struct.pack("<IIII", 0x08074B50, crc, len(stored), len(member.data))
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, 20, flags, method,
                                 0x6000, 0x2A21, crc, len(stored), len(member.data),
                                 len(member.name), len(member.extra), len(member.comment), 0, 0,
                                 0x81A40000, offset)
        directory += member.name + member.extra + member.comment
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(directory),
                      len(out), len(comment))
    return bytes(out + directory + end + comment)


@dataclasses.dataclass
class Seen:
    """One member as zipfile and the raw local header show it."""
    name: bytes
    flags: int
    crc: int
    extra: bytes
    local_extra: bytes
    comment: bytes
    raw_data: bytes


def raw_name(info):
    return info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")


def read_members(path):
    """Every member's name bytes, flags, CRC, both extra blocks, comment and stored bytes."""
    blob = pathlib.Path(path).read_bytes()
    seen = []
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            at = info.header_offset
            (signature, _, _, _, _, _, _, compressed, _, name_size,
             extra_size) = struct.unpack_from("<IHHHHHIIIHH", blob, at)
            assert signature == 0x04034B50
            local_extra = blob[at + 30 + name_size:at + 30 + name_size + extra_size]
            start = at + 30 + name_size + extra_size
            seen.append(Seen(raw_name(info), info.flag_bits, info.CRC, info.extra, local_extra,
                             info.comment, blob[start:start + info.compress_size]))
    return seen


def archive_comment(path):
    with zipfile.ZipFile(path) as archive:
        return archive.comment


def member_texts(path):
    with zipfile.ZipFile(path) as archive:
        return {raw_name(info): archive.read(info) for info in archive.infolist()}


def unzip_test(path):
    """Info-ZIP's CRC check of every member: (exit code, output)."""
    done = subprocess.run(["unzip", "-t", str(path)], capture_output=True, check=False)
    return done.returncode, (done.stdout + done.stderr).decode("latin-1")


def zipinfo_verbose(path):
    done = subprocess.run(["zipinfo", "-v", str(path)], capture_output=True, check=False)
    return done.returncode, (done.stdout + done.stderr).decode("latin-1")


def digest(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def leftovers(folder):
    return sorted(name for name in os.listdir(folder) if TEMPORARY.match(name))


# The ordinary user the suite, run as root, checks permissions as.
NOBODY = 65534
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]


def can_run_as_nobody():
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return False
    return subprocess.run(AS_NOBODY + ["true"], check=False).returncode == 0


def as_nobody():
    """A preexec_fn that drops root to nobody, so permission checks apply; None when not root."""
    if os.geteuid() != 0:
        return None

    def drop():
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)
    return drop


def give_to_nobody(*paths):
    if os.geteuid() == 0:
        for path in paths:
            os.chown(path, NOBODY, NOBODY)


class ToolTestCase(unittest.TestCase):
    """A fresh folder for each test, readable by an unprivileged user too."""

    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="dkl-e2e-"))
        os.chmod(self.folder, 0o755)
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def write(self, name, data):
        path = self.folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    def assertUnzipClean(self, path):
        code, output = unzip_test(path)
        self.assertEqual(code, 0, output)
        self.assertIn("No errors detected", output)

    def assertNoLeftovers(self, folder=None):
        self.assertEqual(leftovers(folder or self.folder), [])
