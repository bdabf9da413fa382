#!/usr/bin/env python3
"""Runs the tools on copies of archives from elsewhere and checks that no byte is lost.

    python3 bench/corpus_check.py FOLDER [--verbose]

Every *.zip below FOLDER is copied to a temporary folder and edited there, one run a copy:

  * runs with nothing to do (`pkzip -d` of a name no member has, `pkzip -z` with the archive's
    own comment, `nobadge` where no member has a comment or a stamp) must leave the file byte
    for byte, in the same inode with the same modification time;
  * `pkzip -z` with a new comment may change nothing but the comment's length and the comment
    (the bytes after the old comment may stay or go);
  * `pkzip -d` of one member may drop only that member's own bytes (local header, data as long
    as the larger of its two sizes, its descriptor) and must keep every other byte before the
    directory, and every other directory entry but for its offset;
  * `nobadge` may drop only member comments and 0x0007 fields, nothing else of the directory,
    and nothing before it but the 0x0007 fields of local headers;
  * after every run (and `deklutr /s`), every member that Python's zipfile read before reads the
    same, and Info-ZIP's `unzip -t` passes wherever it passed before.

A run that fails must leave the file as it was; the reason it gives is listed as the rule that
refused the archive. The structure is read here, independently of the tools. The archives are
never changed or kept: they belong to other projects, so they stay outside this one. Exit 1
when any run broke a rule.
"""

import argparse
import collections
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

BIN_DIR = pathlib.Path(os.environ.get(
    "DKL_BIN_DIR", pathlib.Path(__file__).resolve().parents[1] / "build" / "bin"))
COMMENT = b"\xc9\xcd CLEANED \xcd\xbb\r\n"
LIST_NAME = "DEKLUTR.LST"
NO_MEMBER = b"NO-SUCH.MEM"
MARK32 = 0xFFFFFFFF
CENTRAL, END, END64 = b"PK\x01\x02", b"PK\x05\x06", b"PK\x06\x06"
DESCRIPTOR = b"PK\x07\x08"


def u16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def u64(b, at):
    return struct.unpack_from("<Q", b, at)[0]


def extra_fields(extra):
    """[(id, bytes of the whole field)] and what is left unparsed at the end."""
    fields, at = [], 0
    while at + 4 <= len(extra) and at + 4 + u16(extra, at + 2) <= len(extra):
        size = u16(extra, at + 2)
        fields.append((u16(extra, at), extra[at:at + 4 + size]))
        at += 4 + size
    return fields, extra[at:]


def without_fields(extra, ids):
    fields, rest = extra_fields(extra)
    return b"".join(f for i, f in fields if i not in ids) + rest


class Layout:
    """The archive as its records lay it out, read here from the bytes, or why it cannot be."""

    def __init__(self, blob):
        self.blob = blob
        self.problem = None
        try:
            self._read()
        except (struct.error, IndexError, ValueError) as error:
            self.problem = f"{type(error).__name__}: {error}"

    def _read(self):
        blob = self.blob
        # Of the end records within reach of the end, those whose comment runs to the end of the
        # file first, nearest the end first; the first whose directory reads is the archive's.
        # Last, those whose comment runs past the end: the comment is then what is there.
        first = max(0, len(blob) - 22 - 65535)
        found = []
        at = blob.rfind(END, first)
        while at >= 0:
            if at + 22 <= len(blob):
                found.append(at)
            at = blob.rfind(END, first, at)
        found.sort(key=lambda a: (a + 22 + u16(blob, a + 20) > len(blob),
                                  a + 22 + u16(blob, a + 20) != len(blob)))
        why = "no end record"
        for candidate in found:
            try:
                self._read_from(candidate)
                return
            except (struct.error, IndexError, ValueError) as error:
                why = f"{type(error).__name__}: {error}"
        raise ValueError(why)

    def _read_from(self, end):
        blob = self.blob
        self.end = end
        self.comment_end = min(len(blob), self.end + 22 + u16(blob, self.end + 20))
        count, size, offset = u16(blob, self.end + 10), u32(blob, self.end + 12), \
            u32(blob, self.end + 16)
        self.zip64 = self.end >= 20 and blob[self.end - 20:self.end - 16] == b"PK\x06\x07"
        if self.zip64:
            record = u64(blob, self.end - 12)
            if blob[record:record + 4] != END64:
                raise ValueError("ZIP64 locator leads nowhere")
            count, size, offset = u64(blob, record + 32), u64(blob, record + 40), \
                u64(blob, record + 48)
        self.directory, self.directory_size = offset, size
        self.entries = []
        at = offset
        for _ in range(count):
            if blob[at:at + 4] != CENTRAL:
                raise ValueError("directory entry missing")
            whole = 46 + u16(blob, at + 28) + u16(blob, at + 30) + u16(blob, at + 32)
            self.entries.append(Entry(blob, at, whole))
            at += whole
        if at != offset + size:
            raise ValueError("directory size disagrees")

    def local_extra(self, entry):
        """The local header's extra block, or None where no local header stands."""
        blob, start = self.blob, entry.offset
        if blob[start:start + 4] != b"PK\x03\x04" or start + 30 > len(blob):
            return None
        names, extras = u16(blob, start + 26), u16(blob, start + 28)
        return blob[start + 30 + names:start + 30 + names + extras]

    def member_end(self, entry):
        """Where a member's own bytes end, as far as any honest reading allows, or None."""
        blob, start = self.blob, entry.offset
        if blob[start:start + 4] != b"PK\x03\x04" or start + 30 > len(blob):
            return None
        names, extras = u16(blob, start + 26), u16(blob, start + 28)
        data = start + 30 + names + extras
        local_size = u32(blob, start + 18)
        wide = dict(extra_fields(blob[start + 30 + names:data])[0]).get(1)
        if local_size == MARK32 and wide is not None:
            before = 8 if u32(blob, start + 22) == MARK32 else 0
            local_size = u64(wide, 4 + before) if len(wide) >= 12 + before else 0
        elif local_size == MARK32:
            local_size = 0
        data_end = data + max(local_size, entry.compressed)
        flagged = (u16(blob, start + 6) | entry.flags) & 8
        if not flagged and blob[data_end:data_end + 4] != DESCRIPTOR:
            return data_end
        # The next header or the directory: a descriptor announced but with no room is not there.
        limit = min([e.offset for e in self.entries if e.offset > start] + [self.directory])
        for sizes_too in (True, False):
            for signed in (True, False):
                for eight in (wide is not None, wide is None):
                    at = data_end + (4 if signed else 0)
                    if signed and blob[data_end:data_end + 4] != DESCRIPTOR:
                        continue
                    get, step = (u64, 8) if eight else (u32, 4)
                    try:
                        if u32(blob, at) == entry.crc and get(blob, at + 4) == data_end - data \
                                and (not sizes_too or get(blob, at + 4 + step) == entry.size):
                            return at + 4 + 2 * step
                    except struct.error:
                        pass
        return data_end if not flagged or data_end == limit else None


class Entry:
    def __init__(self, blob, at, whole):
        self.raw = blob[at:at + whole]
        self.flags, self.crc = u16(blob, at + 8), u32(blob, at + 16)
        names, extras = u16(blob, at + 28), u16(blob, at + 30)
        self.name = blob[at + 46:at + 46 + names]
        self.extra = blob[at + 46 + names:at + 46 + names + extras]
        self.comment = self.raw[46 + names + extras:]
        values = [u32(blob, at + 24), u32(blob, at + 20), u32(blob, at + 42)]
        wide = dict(extra_fields(self.extra)[0]).get(1, b"")[4:]
        for k, value in enumerate(values):
            if value == MARK32 and len(wide) >= 8:
                values[k], wide = u64(wide, 0), wide[8:]
        self.size, self.compressed, self.offset = values

    def same_but_offset(self, other, ids=()):
        """Whether `other` is this entry with only its offset (and the fields `ids`, and the
        comment where `ids` is given) changed."""
        if self.name != other.name or self.raw[:30] != other.raw[:30] or \
                self.raw[34:42] != other.raw[34:42]:
            return False
        if not ids:
            return self.comment == other.comment and \
                without_fields(self.extra, {1}) == without_fields(other.extra, {1}) and \
                u16(self.raw, 32) == u16(other.raw, 32)
        return other.comment == b"" and \
            without_fields(self.extra, {1, *ids}) == without_fields(other.extra, {1})


def zipfile_members(path, layout):
    """{name: (crc, data)} for every member zipfile reads, or None when it cannot open it or
    takes another end record for the archive's (one inside a comment, say)."""
    try:
        with open(path, "rb") as stream:
            found = zipfile._EndRecData(stream)  # pylint: disable=protected-access
        if layout.problem or not found or found[9] != layout.end:
            return None
        archive = zipfile.ZipFile(path)
    except Exception:  # pylint: disable=broad-except
        return None
    members = {}
    with archive:
        for info in archive.infolist():
            try:
                members[(info.header_offset, info.filename)] = (info.CRC, archive.read(info))
            except Exception:  # pylint: disable=broad-except
                continue
    return {name: value for (_, name), value in members.items()}


def unzip_passes(path):
    done = subprocess.run(["unzip", "-tqq", str(path)], capture_output=True, check=False,
                          timeout=120)
    return done.returncode == 0


def run(args, cwd, stdin=b"", env=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    done = subprocess.run(args, cwd=cwd, input=stdin, capture_output=True, env=full_env,
                          check=False, timeout=300)
    text = (done.stdout + done.stderr).decode("utf-8", "replace").strip()
    return done.returncode, text.splitlines()[-1] if text else ""


def deletable(layout, entry):
    """Whether a list line names this member alone, and its bytes are on record."""
    part = entry.name.rsplit(b"/", 1)[-1]
    if not part or part.count(b".") > 1 or not all(chr(c).isalnum() or c in b"_-." for c in part):
        return False
    if len(part.split(b".")[0]) > 8 or len(part.split(b".")[-1]) > 3 and b"." in part:
        return False
    same = [e for e in layout.entries if e.name.rsplit(b"/", 1)[-1].upper() == part.upper()]
    return len(same) == 1 and entry.flags & 0x800 == 0


class Checker:
    def __init__(self, source, work):
        self.source, self.work = source, work
        self.original = source.read_bytes()
        self.layout = Layout(self.original)
        self.members = zipfile_members(source, self.layout)
        self.unzip = unzip_passes(source)
        self.results = {}

    def fresh(self):
        target = self.work / "A.ZIP"
        if target.exists():
            target.unlink()
        shutil.copyfile(self.source, target)
        os.utime(target, ns=(700_000_000_000_000_000, 800_000_000_000_000_000))
        return target

    def readers_agree(self, target, gone=frozenset()):
        """What the independent readers see wrong in the result, or None."""
        # Info-ZIP calls an archive with no member left a failure.
        layout = Layout(target.read_bytes())
        emptied = layout.problem is None and not layout.entries
        if self.unzip and not emptied and not unzip_passes(target):
            return "unzip -t fails after, passed before"
        if self.members is None:
            return None
        after = zipfile_members(target, layout)
        if after is None:
            return "zipfile reads no longer the archive's own end record"
        for name, value in self.members.items():
            if name not in gone and after.get(name) != value:
                return f"member {name!r} no longer reads the same"
        return None

    def record(self, what, code, reason, target, problem):
        blob = target.read_bytes()
        if code != 0:
            outcome = ("refused", reason) if blob == self.original else \
                ("FAULT", f"changed although it failed ({reason})")
        elif problem:
            outcome = ("FAULT", problem)
        else:
            outcome = ("unchanged" if blob == self.original else "edited", "")
        self.results[what] = outcome

    def nothing_to_do(self, what, args, stdin=b""):
        target = self.fresh()
        before = target.stat()
        code, reason = run(args, self.work, stdin)
        after = target.stat()
        problem = None
        if code == 0 and (target.read_bytes() != self.original or after.st_ino != before.st_ino
                          or after.st_mtime_ns != before.st_mtime_ns):
            problem = "wrote although it had nothing to do"
        self.record(what, code, reason, target, problem)

    def new_comment(self):
        target = self.fresh()
        code, reason = run([str(BIN_DIR / "pkzip"), "A.ZIP", "-z"], self.work, COMMENT)
        problem = None
        if code == 0:
            layout = self.layout
            head = self.original[:layout.end + 20] + struct.pack("<H", len(COMMENT)) + COMMENT
            allowed = (head, head + self.original[layout.comment_end:])
            if target.read_bytes() not in allowed:
                problem = "changed bytes besides the comment"
            problem = problem or self.readers_agree(target)
        self.record("pkzip -z", code, reason, target, problem)

    def delete_one(self, entry):
        target = self.fresh()
        (self.work / LIST_NAME).write_bytes(entry.name.rsplit(b"/", 1)[-1] + b"\r\n")
        code, reason = run([str(BIN_DIR / "pkzip"), "A.ZIP", "-d", "@" + LIST_NAME], self.work)
        problem = None
        end = self.layout.member_end(entry)
        if code == 0:
            after = Layout(target.read_bytes())
            expect = self.original[:entry.offset] + self.original[end:self.layout.directory] \
                if end is not None else None
            kept = [e for e in self.layout.entries if e is not entry]
            if after.problem:
                problem = "result unreadable here: " + after.problem
            elif end is None:
                problem = "deleted a member whose end is not on record"
            elif after.blob[:after.directory] != expect:
                problem = "dropped or changed bytes besides the member's own"
            elif len(after.entries) != len(kept) or not all(
                    a.same_but_offset(b) for a, b in zip(kept, after.entries)):
                problem = "changed other directory entries"
            gone = {entry.name.decode("utf-8" if entry.flags & 0x800 else "cp437")}
            problem = problem or self.readers_agree(target, gone)
        self.record("pkzip -d", code, reason, target, problem)

    def local_stamps_removed(self):
        """The bytes before the directory with every local 0x0007 field taken out."""
        blob, out, at = self.original, [], 0
        for entry in sorted(self.layout.entries, key=lambda e: e.offset):
            start = entry.offset
            extra = self.layout.local_extra(entry)
            if extra is None or without_fields(extra, {7}) == extra:
                continue
            names, extras = u16(blob, start + 26), len(extra)
            kept = without_fields(extra, {7})
            header = bytearray(blob[start:start + 30])
            struct.pack_into("<H", header, 28, len(kept))
            out += [blob[at:start], bytes(header), blob[start + 30:start + 30 + names], kept]
            at = start + 30 + names + extras
        out.append(blob[at:self.layout.directory])
        return b"".join(out)

    def strip_badges(self):
        target = self.fresh()
        code, reason = run([str(BIN_DIR / "nobadge"), "A.ZIP"], self.work)
        problem = None
        if code == 0:
            after = Layout(target.read_bytes())
            if after.problem:
                problem = "result unreadable here: " + after.problem
            elif after.blob[:after.directory] != self.local_stamps_removed():
                problem = "changed bytes before the directory besides local stamps"
            elif len(after.entries) != len(self.layout.entries) or not all(
                    a.same_but_offset(b, {7}) for a, b in zip(self.layout.entries, after.entries)):
                problem = "changed the directory besides comments and stamps"
            problem = problem or self.readers_agree(target)
        self.record("nobadge", code, reason, target, problem)

    def has_badges(self):
        for entry in self.layout.entries:
            if entry.comment or any(i == 7 for i, _ in extra_fields(entry.extra)[0]):
                return True
            local = self.layout.local_extra(entry) or b""
            if any(i == 7 for i, _ in extra_fields(local)[0]):
                return True
        return False

    def clean(self, victim):
        target = self.fresh()
        (self.work / LIST_NAME).write_bytes(
            (victim.name.rsplit(b"/", 1)[-1] if victim else NO_MEMBER) + b"\r\n")
        (self.work / "DEKLUTR.CMT").write_bytes(COMMENT)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("DEKLUTR_DRIVE_") and k != "COMSPEC"}
        env["DEKLUTR_DRIVE_C"] = str(self.work)
        done = subprocess.run([str(BIN_DIR / "deklutr"), "/s", "A.ZIP"], cwd=self.work, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=300,
                              check=False)
        gone = {victim.name.decode("cp437")} if victim else set()
        problem = self.readers_agree(target, gone) if target.read_bytes() != self.original \
            else None
        code = done.returncode
        # 40: a command refused the archive and the run says so; what it left must still read.
        reason = done.stderr.decode(errors="replace").strip().rpartition(" - not cleaned: ")[2]
        self.results["deklutr /s"] = ("FAULT", problem) if problem else \
            ("refused", reason) if code == 40 and reason else \
            ("FAULT", f"exit {code}") if code else \
            ("unchanged" if target.read_bytes() == self.original else "edited", "")

    def check_all(self):
        pkzip, nobadge = str(BIN_DIR / "pkzip"), str(BIN_DIR / "nobadge")
        (self.work / LIST_NAME).write_bytes(NO_MEMBER + b"\r\n")
        self.nothing_to_do("pkzip -d (no match)", [pkzip, "A.ZIP", "-d", "@" + LIST_NAME])
        if self.layout.problem is None:
            own = self.original[self.layout.end + 22:self.layout.comment_end]
            if b"\x1a" not in own:
                self.nothing_to_do("pkzip -z (same)", [pkzip, "A.ZIP", "-z"], own)
            if not self.has_badges():
                self.nothing_to_do("nobadge (none)", [nobadge, "A.ZIP"])
            else:
                self.strip_badges()
        self.new_comment()
        victims = [e for e in self.layout.entries if deletable(self.layout, e)] \
            if self.layout.problem is None else []
        if victims:
            self.delete_one(victims[len(victims) // 2])
        self.clean(victims[len(victims) // 2] if victims else None)
        for name in os.listdir(self.work):
            if name not in ("A.ZIP", LIST_NAME, "DEKLUTR.CMT"):
                self.results.setdefault("leftovers", ("FAULT", ""))
        return self.results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--verbose", action="store_true")
    options = parser.parse_args()

    archives = sorted(p for p in options.folder.rglob("*") if p.suffix.lower() == ".zip"
                      and p.is_file())
    tally = collections.Counter()
    rules = collections.defaultdict(list)
    faults = []
    for source in archives:
        with tempfile.TemporaryDirectory(prefix="dkl-corpus-") as folder:
            results = Checker(source, pathlib.Path(folder)).check_all()
        relative = source.relative_to(options.folder)
        for run_name, (outcome, detail) in results.items():
            tally[(run_name, outcome)] += 1
            if outcome == "refused":
                rules[detail.split(": ", 1)[-1] if detail else "(no reason given)"].append(
                    f"{relative} ({run_name})")
            elif outcome == "FAULT":
                faults.append(f"{relative}: {run_name}: {detail}")
        if options.verbose:
            print(relative, {r: o for r, (o, _) in results.items()})

    print(f"{len(archives)} archives")
    names = sorted({r for r, _ in tally})
    for run_name in names:
        counts = {o: tally[(run_name, o)] for o in ("edited", "unchanged", "refused", "FAULT")}
        print(f"  {run_name:21} " + ", ".join(f"{n} {o}" for o, n in counts.items()))
    print("refusals by the rule the tool gave:")
    for rule, where in sorted(rules.items(), key=lambda item: -len(item[1])):
        print(f"  {len(where):4}  {rule}")
        if options.verbose:
            for line in where:
                print(f"          {line}")
    if faults:
        print(f"{len(faults)} FAULTS:")
        for line in faults:
            print("  " + line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
