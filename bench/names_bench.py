#!/usr/bin/env python3
"""What host names cost a walk: whole /a runs over one folder of small archives whose host names
are all long (so each is seen under an alias, "ARCHIV~123.ZIP"), at two folder sizes, and the
time per archive of each. Aliases are found by reading the folder; the figure shows whether that
grows with the folder (it should not: the per-archive ratio of the large folder to the small
one should stay near 1).

    python3 bench/names_bench.py [--bin build/bin] [--counts 200,2000] [--runs 3] [--dir DIR]

Each run lays out a fresh drive, configures a copy of the program with /i, and times
`deklutr /a d:` with the shipped interpreter and tools. The median of --runs runs is shown. Not a
test: nothing here passes or fails. Build Release first.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

LIST = b"FILE_ID.DIZ\r\nADVERT.TXT\r\n"
COMMENT = b"Cleaned\r\n"


def lay_out(drive, count):
    drive.mkdir()
    (drive / "DEKLUTR.LST").write_bytes(LIST)
    (drive / "DEKLUTR.CMT").write_bytes(COMMENT)
    sample = drive.parent / "sample.zip"
    with zipfile.ZipFile(sample, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in ("README.TXT", "FILE_ID.DIZ", "ADVERT.TXT"):
            archive.writestr(name, (name * 40).encode())
        archive.comment = b"Visit our BBS!"
    folder = drive / "Shareware Collection"
    folder.mkdir()
    for i in range(count):
        shutil.copyfile(sample, folder / f"archive number {i:05d} of the collection.zip")


def copy_programs(bin_dir, target):
    """deklutr and the programs it runs, copied to target; pkzip and nobadge, links to the one
    executable of the tools, stay links, so the interpreter runs them in its own process."""
    for name in ("deklutr", "dos-command", "pkzip", "nobadge"):
        shutil.copy2(bin_dir / name, target / name, follow_symlinks=False)


def one_run(bin_dir, work, count):
    root = pathlib.Path(tempfile.mkdtemp(dir=work))
    try:
        program = root / "deklutr"
        copy_programs(bin_dir, root)
        drive = root / "drive"
        lay_out(drive, count)
        env = {k: v for k, v in os.environ.items() if not k.startswith("DEKLUTR_DRIVE_")}
        env.pop("COMSPEC", None)
        env["DEKLUTR_DRIVE_D"] = str(drive)
        subprocess.run([str(program), "/i"], input=b"Yd:\\\rY", env=env, cwd=root,
                       capture_output=True, check=True)
        start = time.perf_counter()
        done = subprocess.run([str(program), "/a", "d:"], input=b"", env=env, cwd=root,
                              capture_output=True)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"/a ended with {done.returncode}: {done.stdout.decode(errors='replace')}")
        logged = (drive / "DEKLUTR.FLS").read_bytes().count(b"D:\\SHAREW~1\\AR")
        if logged != count:
            sys.exit(f"{logged} of {count} archives logged under aliases")
        return seconds
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default="build/bin", type=pathlib.Path)
    parser.add_argument("--counts", default="200,2000")
    parser.add_argument("--runs", default=3, type=int)
    parser.add_argument("--dir", default=None)
    arguments = parser.parse_args()
    counts = [int(c) for c in arguments.counts.split(",")]
    work = arguments.dir or tempfile.gettempdir()
    per_archive = {}
    print(f"{'archives':>9} {'whole /a':>10} {'per archive':>12}")
    for count in counts:
        seconds = statistics.median(one_run(arguments.bin, work, count)
                                    for _ in range(arguments.runs))
        per_archive[count] = seconds / count
        print(f"{count:>9} {seconds:>9.2f}s {per_archive[count] * 1000:>10.2f}ms")
    small, large = counts[0], counts[-1]
    print(f"per-archive cost, {large} against {small} long-named archives in one folder: "
          f"{per_archive[large] / per_archive[small]:.2f}x (target: at most 1.30x)")


if __name__ == "__main__":
    main()
