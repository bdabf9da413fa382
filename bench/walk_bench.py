#!/usr/bin/env python3
"""Time and peak memory of a drive walk (deklutr /a) on a generated collection.

The drive holds --folders folders with descriptive names (\\GRAPHICS\\EDITORS\\PCX-042\\1993 and
the like, 30 to a parent) and --archives small archives spread over them, each with the two
members the list file names. Every run walks a fresh copy of that drive through the bundled
interpreter, archiver and companion, non-interactively, as `deklutr /a d:` would from a script.

Reported per run: wall time, and peak memory as GNU time gives it (the largest resident set of
deklutr and the children it waited for). A second figure walks the same drive with no interpreter
(COMSPEC set to nothing): the cost of the collection, the scan and the log alone. Not a test:
nothing here passes or fails.

    python3 bench/walk_bench.py [--bin build/bin] [--folders 3000] [--archives 20] [--runs 5]

Build Release first (cmake -S . -B build -DCMAKE_BUILD_TYPE=Release).
"""

import argparse
import io
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import zipfile

LIST = b"FILE_ID.DIZ\r\nADVERT.TXT\r\n"
COMMENT = b"Cleaned.\r\n"
GNU_TIME = pathlib.Path("/usr/bin/time")


def archive_bytes():
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in ("README.TXT", "FILE_ID.DIZ", "ADVERT.TXT"):
            archive.writestr(name, (name * 200).encode())
        archive.comment = b"Visit our BBS!"
    return data.getvalue()


def make_drive(drive, folders, archives):
    drive.mkdir()
    (drive / "DEKLUTR.LST").write_bytes(LIST)
    (drive / "DEKLUTR.CMT").write_bytes(COMMENT)
    made = []
    for i in range(folders):
        folder = drive / "GRAPHICS" / "EDITORS" / f"PCX-{i // 30:03}" / f"{1980 + i % 30}"
        folder.mkdir(parents=True)
        made.append(folder)
    data = archive_bytes()
    step = max(1, len(made) // max(1, archives))
    for n in range(archives):
        (made[(n * step) % len(made)] / f"ARC{n:04}.ZIP").write_bytes(data)


def configure(bin_dir, work):
    """A copy of the program whose list and comment files are in the root of drive D:."""
    copy = work / "bin"
    copy.mkdir()
    for name in ("deklutr", "dos-command", "pkzip", "nobadge"):
        shutil.copy2(bin_dir / name, copy / name)
    subprocess.run([str(copy / "deklutr"), "/i"], input=b"Yd:\\\rY", capture_output=True,
                   check=True, cwd=work)
    return copy / "deklutr"


def timed_walk(program, drive, env):
    done = subprocess.run([str(GNU_TIME), "-v", str(program), "/a", "d:"], cwd=drive.parent,
                          env={**env, "DEKLUTR_DRIVE_D": str(drive)}, input=b"",
                          capture_output=True, check=False)
    report = done.stderr.decode()
    if done.returncode != 0:
        sys.exit(f"the walk ended with {done.returncode}:\n{done.stdout.decode()}\n{report}")
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", report).group(1)
    seconds = sum(float(part) * 60 ** i for i, part in enumerate(reversed(wall.split(":"))))
    peak_kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", report).group(1))
    return seconds, peak_kib


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", type=pathlib.Path, default=pathlib.Path("build/bin"))
    parser.add_argument("--folders", type=int, default=3000)
    parser.add_argument("--archives", type=int, default=20)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not GNU_TIME.exists():
        sys.exit("needs GNU time at /usr/bin/time (apt-get install time)")

    env = {k: v for k, v in os.environ.items() if not k.startswith("DEKLUTR_DRIVE_")}
    env.pop("COMSPEC", None)
    with tempfile.TemporaryDirectory(prefix="dkl-walk-bench-") as tmp:
        work = pathlib.Path(tmp)
        program = configure(args.bin.resolve(), work)
        template = work / "template"
        make_drive(template, args.folders, args.archives)
        print(f"{args.folders} folders, {args.archives} archives; median of {args.runs} runs")
        for label, extra in (("walk with the tools", {}), ("walk, no interpreter", {"COMSPEC": ""})):
            times, peaks = [], []
            for run in range(args.runs):
                drive = work / f"drive-{run}"
                shutil.copytree(template, drive, symlinks=True)
                seconds, peak = timed_walk(program, drive, {**env, **extra})
                times.append(seconds)
                peaks.append(peak)
                shutil.rmtree(drive)
            print(f"  {label:22} {statistics.median(times):7.2f} s   "
                  f"peak {max(peaks) / 1024:6.1f} MiB")


if __name__ == "__main__":
    main()
