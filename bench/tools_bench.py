#!/usr/bin/env python3
"""Speed and memory of the shipped archive tools, against Info-ZIP and against cp as the floor.

For each size (1, 20 and 200 MB by default) it generates an archive of incompressible stored
members plus the two small members a list file names (FILE_ID.DIZ with a member comment and an
authenticity stamp, ADVERT.TXT), and times, whole process and warm cache, on fresh identical
copies already on the disk:

  cp                 cp of the archive to a new file beside it: the floor
  cp + sync          the same, then sync of the copy: what any safe replacement costs at least
  cp, sync, mv, sync dir   a safe replacement by hand: copy to a temporary, sync it, move it
                     over the archive, sync the folder
  pkzip -d @list     our deletion of the two listed members
  pkzip -z           our comment replacement
  nobadge            our badge removal, on a copy whose every member carries a stamp
  zip -d -@          Info-ZIP's deletion of the same members
  zip -z             Info-ZIP's comment replacement
  zip -d + zip -z    both in turn on one archive: Info-ZIP's clean (it never syncs)
  /s clean           deklutr /s through dos-command: delete, comment, badges
  /s clean, clutter last   the same on an archive whose listed members are stored last
  /s re-clean        deklutr /s on the archive it has just cleaned (nothing left to do)

--against names another build's bin folder: its /s rows are timed in the same run, each beside
this build's, and its ratios printed too. Each figure is the median of --runs runs, with their
range; peak memory (one more run, through GNU time) is the
largest resident set of the process and the children it waited for. Ratios are to cp. After
each size come the clean's ratios beside their targets: /s clean and re-clean against
zip -d + zip -z, /s clean against the replacement by hand, the clean with the clutter last
against cp + sync; after all sizes, each tool's peak memory across sizes. Not a test: nothing
here passes or fails, the targets are only printed beside the figures.

    python3 bench/tools_bench.py [--bin build/bin] [--sizes 1,20,200] [--runs 7] [--dir DIR]
                                 [--against OTHER/bin]

Build Release first (cmake -S . -B build -DCMAKE_BUILD_TYPE=Release). --dir chooses the folder
the archives are written in; its filesystem decides what cp and the tools cost (the tools sync
their result, cp does not).
"""

import argparse
import os
import pathlib
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

LIST = b"FILE_ID.DIZ\r\nADVERT.TXT\r\n"
COMMENT = (b"\x1b[1;33;44m\xc9\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbb\x1b[0m\r\n"
           b"\x1b[1;33;44m\xba CLEANED \xba\x1b[0m\r\n"
           b"\x1b[1;33;44m\xc8\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbc\x1b[0m\r\n")
STAMP = struct.pack("<HH", 0x0007, 16) + b"AUTHENTIC FILES!"
MEMBER_BYTES = 4 << 20
GNU_TIME = pathlib.Path("/usr/bin/time")
AGAINST = "--against"


def write_archive(path, total_bytes, stamp_everything, clutter_last=False):
    """Streams a stored archive of about total_bytes to path, with the two listed members: the
    first and the last, or with clutter_last both after the data, where a clean edits the tail
    alone."""
    chunk = os.urandom(MEMBER_BYTES)
    about = (b"FILE_ID.DIZ", b"Best game of the year\r\n", STAMP, b"Uploaded to THE BBS")
    members = [] if clutter_last else [about]
    count = max(1, total_bytes // MEMBER_BYTES)
    for i in range(count):
        size = min(MEMBER_BYTES, total_bytes) - i  # no two members alike
        members.append((b"DATA/PART%04d.BIN" % i, memoryview(chunk)[:size],
                        STAMP if stamp_everything else b"", b""))
    members += [about] if clutter_last else []
    members.append((b"ADVERT.TXT", b"Call THE BBS now!\r\n", STAMP, b""))
    directory = bytearray()
    with open(path, "wb") as out:
        for name, data, extra, comment in members:
            offset = out.tell()
            crc = zlib.crc32(data)
            out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0x6000, 0x2A21, crc,
                                  len(data), len(data), len(name), len(extra)))
            out.write(name + extra)
            out.write(data)
            directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, 10, 0, 0, 0x6000,
                                     0x2A21, crc, len(data), len(data), len(name), len(extra),
                                     len(comment), 0, 0, 0x81A40000, offset)
            directory += name + extra + comment
        start = out.tell()
        out.write(directory)
        old_comment = b"old comment from the uploader"
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members),
                              len(directory), start, len(old_comment)) + old_comment)


def steps_of(command, stdin_path):
    """A case runs one command, or several in turn as [(command, stdin_path), ...]."""
    return command if isinstance(command[0], tuple) else [(command, stdin_path)]


def measure(command, cwd, stdin_path=None, env=None):
    """Seconds of one whole process run, or of several in turn."""
    elapsed = 0.0
    for step, step_stdin in steps_of(command, stdin_path):
        with open(step_stdin or os.devnull, "rb") as stdin:
            started = time.perf_counter()
            done = subprocess.run(step, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, check=False, env=env)
            elapsed += time.perf_counter() - started
        if done.returncode not in (0, 12):  # zip says 12 when it has nothing to do
            raise RuntimeError(f"{step} failed with {done.returncode}")
    return elapsed


def peak_memory_kb(command, cwd, stdin_path=None, env=None):
    """The largest resident set of the process and its children, through GNU time: a process
    forked from this interpreter would count the interpreter's own memory as its peak."""
    if not GNU_TIME.exists():
        return None
    report = pathlib.Path(cwd) / "peak.txt"
    peak = 0
    for step, step_stdin in steps_of(command, stdin_path):
        with open(step_stdin or os.devnull, "rb") as stdin:
            subprocess.run([str(GNU_TIME), "-f", "%M", "-o", str(report), *step], cwd=cwd,
                           stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=False, env=env)
        peak = max(peak, int(report.read_text().split()[-1]))
    return peak


def settle(path):
    """Puts the copy on the disk and in the cache, as an archive that has waited there is: a
    tool that syncs it would otherwise pay for writing back the copy the benchmark made."""
    with open(path, "rb") as source:
        os.fsync(source.fileno())
        while source.read(8 << 20):
            pass


def bench_size(size_mb, args, work):
    folder = work / f"{size_mb}mb"
    folder.mkdir()
    original = folder / "ORIGINAL.ZIP"
    stamped = folder / "STAMPED.ZIP"
    clutter_last = folder / "LAST.ZIP"
    write_archive(original, size_mb << 20, stamp_everything=False)
    write_archive(stamped, size_mb << 20, stamp_everything=True)
    write_archive(clutter_last, size_mb << 20, stamp_everything=False, clutter_last=True)
    (folder / "DEKLUTR.LST").write_bytes(LIST)
    (folder / "DEKLUTR.CMT").write_bytes(COMMENT)
    pkzip, nobadge, deklutr = (str(args.bin / name) for name in ("pkzip", "nobadge", "deklutr"))

    def fresh(source=original):
        target = folder / "X.ZIP"
        shutil.copyfile(source, target)
        settle(target)
        return target

    def cleaned():
        target = fresh()
        measure([deklutr, "/s", "X.ZIP"], folder)
        return target

    zip_delete = (["zip", "-q", "-d", "X.ZIP", "-@"], folder / "DEKLUTR.LST")
    zip_comment = (["zip", "-q", "-z", "X.ZIP"], folder / "DEKLUTR.CMT")
    cases = [
        ("cp", fresh, ["cp", "X.ZIP", "COPY.ZIP"], None),
        ("cp + sync", fresh, [(["cp", "X.ZIP", "COPY.ZIP"], None), (["sync", "COPY.ZIP"], None)],
         None),
        ("cp, sync, mv, sync dir", fresh,
         [(["cp", "X.ZIP", "COPY.ZIP"], None), (["sync", "COPY.ZIP"], None),
          (["mv", "COPY.ZIP", "X.ZIP"], None), (["sync", "."], None)], None),
        ("pkzip -d @list", fresh, [pkzip, "X.ZIP", "-d", "@DEKLUTR.LST"], None),
        ("pkzip -z", fresh, [pkzip, "X.ZIP", "-z"], folder / "DEKLUTR.CMT"),
        ("nobadge", lambda: fresh(stamped), [nobadge, "X.ZIP"], None),
        ("zip -d -@", fresh, ["zip", "-q", "-d", "X.ZIP", "-@"], folder / "DEKLUTR.LST"),
        ("zip -z", fresh, ["zip", "-q", "-z", "X.ZIP"], folder / "DEKLUTR.CMT"),
        ("zip -d + zip -z", fresh, [zip_delete, zip_comment], None),
        ("/s clean", fresh, [deklutr, "/s", "X.ZIP"], None),
        ("/s clean, clutter last", lambda: fresh(clutter_last), [deklutr, "/s", "X.ZIP"], None),
        ("/s re-clean", cleaned, [deklutr, "/s", "X.ZIP"], None),
    ]
    cases = [case + (None,) for case in cases]
    if args.against:
        # The same cleans by another build, with its own interpreter and tools.
        other = str(args.against / "deklutr")
        other_env = {**os.environ, "COMSPEC": str(args.against / "dos-command")}
        cases += [(f"{label} ({AGAINST})", prepare, [other, *command[1:]], stdin_path, other_env)
                  for label, prepare, command, stdin_path, _ in cases if label.startswith("/s")]
    results = {}
    for label, prepare, command, stdin_path, env in cases:
        if label.startswith("/s") and not (args.bin / "deklutr").exists():
            continue
        times = []
        for _ in range(args.runs + 1):  # the first run only warms up
            prepare()
            (folder / "COPY.ZIP").unlink(missing_ok=True)
            times.append(measure(command, folder, stdin_path, env))
        prepare()
        (folder / "COPY.ZIP").unlink(missing_ok=True)
        results[label] = (statistics.median(times[1:]), peak_memory_kb(command, folder, stdin_path, env),
                          min(times[1:]), max(times[1:]))
    shutil.rmtree(folder)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = pathlib.Path(__file__).resolve().parents[1]
    parser.add_argument("--bin", type=pathlib.Path, default=root / "build" / "bin")
    parser.add_argument("--sizes", default="1,20,200")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--dir", type=pathlib.Path, default=None)
    parser.add_argument("--against", type=pathlib.Path, default=None,
                        help="another build's bin folder, whose /s rows are timed in the same run")
    args = parser.parse_args()
    args.bin = args.bin.resolve()
    args.against = args.against.resolve() if args.against else None
    for name in ("pkzip", "nobadge", "dos-command"):
        if not (args.bin / name).exists():
            sys.exit(f"{args.bin / name} is missing: build first, or pass --bin")

    # deklutr runs its children through COMSPEC; point it at ours and let the tools come from
    # the interpreter's own folder.
    os.environ["COMSPEC"] = str(args.bin / "dos-command")
    with tempfile.TemporaryDirectory(prefix="dkl-bench-", dir=args.dir) as scratch:
        work = pathlib.Path(scratch)
        os.environ["DEKLUTR_DRIVE_C"] = str(work)
        print(f"{'size':>6} {'operation':<30} {'median ms':>10} {'range ms':>13} {'x cp':>7} "
              f"{'peak KB':>9}")
        peaks = {}
        for size_mb in (int(text) for text in args.sizes.split(",")):
            results = bench_size(size_mb, args, work)
            floor = results["cp"][0]
            for label, (seconds, peak, low, high) in results.items():
                span = f"{low * 1000:.1f}-{high * 1000:.1f}"
                print(f"{size_mb:>4}MB {label:<30} {seconds * 1000:>10.1f} {span:>13} "
                      f"{seconds / floor:>7.2f} {peak if peak is not None else '-':>9}")
                peaks.setdefault(label, []).append(peak)
            print_targets(size_mb, results)
            if args.against:
                print_targets(size_mb, {label[:-len(AGAINST) - 3] if label.endswith(f"({AGAINST})")
                                        else label: value for label, value in results.items()
                                        if label.endswith(f"({AGAINST})") or
                                        not label.startswith("/s")}, AGAINST)
            sys.stdout.flush()
        print("peak KB by size: " + "; ".join(
            f"{label} {'/'.join(str(p) for p in values)}" for label, values in peaks.items()
            if not label.startswith(("cp", "zip"))))


def print_targets(size_mb, results, build="this build"):
    """The clean's targets, measured side by side in this run."""
    if "/s clean" not in results:
        return
    clean, reclean = results["/s clean"][0], results["/s re-clean"][0]
    synced_copy, info_zip = results["cp + sync"][0], results["zip -d + zip -z"][0]
    by_hand, last = results["cp, sync, mv, sync dir"][0], results["/s clean, clutter last"][0]
    for label, ratio, target in (
            ("/s clean / (zip -d + zip -z)", clean / info_zip,
             "at most 1.3 at 1 MB, at most 0.5 at 200 MB"),
            ("/s re-clean / (zip -d + zip -z)", reclean / info_zip, "at most 0.7 at 1 MB"),
            ("/s clean / (cp, sync, mv, sync dir)", clean / by_hand, "at most 0.9 at 200 MB"),
            ("/s clean, clutter last / (cp + sync)", last / synced_copy,
             "at most 0.07 at 200 MB")):
        print(f"{'':>6} {label + ':':<38} {ratio:5.2f}   (target: {target}; {build})")


if __name__ == "__main__":
    main()
