#!/usr/bin/env python3
"""Time and peak memory of a drive walk (deklutr /a) on a generated collection.

The drive holds --folders folders with descriptive names (\\GRAPHICS\\EDITORS\\PCX-042\\1993 and
the like, 30 to a parent) and --archives small archives spread over them, each with the two
members the list file names. Every run walks a fresh copy of that drive through the bundled
interpreter, archiver and companion, non-interactively, as `deklutr /a d:` would from a script.

Reported per run: wall time, and peak memory as GNU time gives it (the largest resident set of
deklutr and the children it waited for). A second figure walks the same drive with no interpreter
(COMSPEC set to nothing): the cost of the collection, the scan and the log alone.

Then a collection as a user keeps one: --collection dirty archives of 8 to 300 KiB (text and
incompressible members, an archive comment, the two listed members at random places) in
--collection-folders folders. The walk of a fresh copy, one archive at a time (DEKLUTR_JOBS=1) and
with its jobs by default, is timed side by side with what a Linux user runs today on a fresh copy
of the same collection: a find loop of Info-ZIP's `zip -d -@` and `zip -z` on every archive, and
the same loop under `xargs -P` with one job a processor; and both loops again with a `sync` of
each archive, as the walk syncs its edits. Each figure comes with the peak memory of the whole
process tree (median and range of the runs), and every archive is checked after (zipfile). The
preview of the same walk (/p /a d:) is timed beside it, and with --against another build's walk
too, in the same run. The ratios are printed beside their targets, with the filesystem and device
that hold the collection: what a sync costs depends on the disk.

Last, one folder of --big-folder files (10 of them archives) at two sizes, walked with no
interpreter: the time per file of the larger against the smaller shows whether a folder's walk
grows faster than its size (target: at most 1.5). Not a test: nothing here passes or fails.

    python3 bench/walk_bench.py [--bin build/bin] [--folders 3000] [--archives 20] [--runs 5]
                                [--collection 240] [--collection-folders 20]
                                [--big-folder 10000,100000] [--against OTHER/bin]

Build Release first (cmake -S . -B build -DCMAKE_BUILD_TYPE=Release).
"""

import argparse
import io
import os
import pathlib
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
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


def dirty_archive_bytes(chance):
    """One archive of 8 to 300 KiB of a typical download: text and incompressible members, an
    archive comment, FILE_ID.DIZ and ADVERT.TXT wherever the distributor put them."""
    target = chance.randint(8 << 10, 300 << 10)
    members = []
    while sum(len(data) for _, data, _ in members) < target:
        n = len(members)
        if chance.random() < 0.5:
            words = b"the quick brown fox jumps over the lazy dog %d " % n
            members.append((f"DOC{n:03}.TXT", words * chance.randint(20, 2000), zipfile.ZIP_DEFLATED))
        else:
            members.append((f"DATA{n:03}.BIN", chance.randbytes(chance.randint(2 << 10, 96 << 10)),
                            zipfile.ZIP_STORED))
    for name, text in (("FILE_ID.DIZ", b"Best game of the year\r\n"),
                       ("ADVERT.TXT", b"Call THE BBS now!\r\n" * 20)):
        members.insert(chance.randint(0, len(members)), (name, text, zipfile.ZIP_DEFLATED))
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as archive:
        for name, content, method in members:
            archive.writestr(name, content, compress_type=method)
        archive.comment = b"Downloaded from THE BBS, 24h, 14400 baud!"
    return data.getvalue()


def make_collection(drive, count, folders):
    chance = random.Random(21)
    drive.mkdir()
    (drive / "DEKLUTR.LST").write_bytes(LIST)
    (drive / "DEKLUTR.CMT").write_bytes(COMMENT)
    made = []
    for i in range(folders):
        folder = drive / ("GAMES", "UTILS", "GRAPHICS", "SOUND")[i % 4] / f"SET{i:02}"
        folder.mkdir(parents=True)
        made.append(folder)
    for n in range(count):
        (made[n % folders] / f"ARC{n:04}.ZIP").write_bytes(dirty_archive_bytes(chance))


def fresh_copy(template, drive):
    """A copy of the collection already on the disk, as archives that have waited there are."""
    shutil.copytree(template, drive, symlinks=True)
    subprocess.run(["sync"], check=True)


INFO_ZIP_LOOP = ('find "$1" -iname "*.zip" -type f | while IFS= read -r f; do '
                 'zip -q -d "$f" -@ <"$1/DEKLUTR.LST"; zip -q -z "$f" <"$1/DEKLUTR.CMT"; eval "$3"; done')
# The same two commands an archive, one job a processor, as a user would run them side by side.
INFO_ZIP_PARALLEL = ('find "$1" -iname "*.zip" -type f -print0 | xargs -0 -r -n 1 -P "$2" '
                     'sh -c \'zip -q -d "$1" -@ <"$0/DEKLUTR.LST"; zip -q -z "$1" <"$0/DEKLUTR.CMT"; '
                     '\'"$3" "$1"')
# What the loops run after each archive: nothing, or a sync of it, as the walk syncs its edits.
NO_SYNC = ":"
SYNC_EACH = 'sync "$f"'
SYNC_EACH_PARALLEL = 'sync "$1"'


def processors():
    return len(os.sched_getaffinity(0))


class TreeMemory:
    """The peak memory of a command's whole process tree, summed: a control group of its own
    where this process may make one (root; cgroup v2's memory.peak, or the v1 memory
    controller's memory.max_usage_in_bytes, both of which count the page cache the tree filled
    too), else the largest resident set among the waited-for processes (RUSAGE_CHILDREN), which
    undercounts a tree of several at once."""

    def __init__(self):
        self.group = None
        self.peak_file = None
        root = pathlib.Path("/sys/fs/cgroup")
        for parent, peak_file in ((root, "memory.peak"),
                                  (root / "memory", "memory.max_usage_in_bytes")):
            if os.geteuid() != 0 or not (parent / "cgroup.procs").exists():
                continue
            group = parent / f"dkl-walk-bench-{os.getpid()}"
            try:
                group.mkdir(exist_ok=True)
                if (group / peak_file).exists():
                    self.group, self.peak_file = group, peak_file
                    break
                group.rmdir()
            except OSError:
                continue

    @property
    def kind(self):
        return f"cgroup {self.peak_file}" if self.group else "largest maxrss of the tree"

    def run(self, argv, **kwargs):
        """Runs argv; gives its seconds and the tree's peak in KiB."""
        if self.group:
            # A fresh group a run, so each peak is its own.
            group = self.group / f"run-{time.monotonic_ns()}"
            group.mkdir()
            wrapped = ["sh", "-c", f'echo $$ > {group}/cgroup.procs && exec "$@"', "run", *argv]
            started = time.perf_counter()
            done = subprocess.run(wrapped, **kwargs)
            seconds = time.perf_counter() - started
            peak = int((group / self.peak_file).read_text()) >> 10
            group.rmdir()
            return done, seconds, peak
        wrapped = [sys.executable, "-c", "import resource, subprocess, sys; "
                   "done = subprocess.run(sys.argv[1:]); "
                   "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=sys.stderr); "
                   "sys.exit(done.returncode)", *argv]
        kwargs = dict(kwargs, stderr=subprocess.PIPE)
        started = time.perf_counter()
        done = subprocess.run(wrapped, **kwargs)
        seconds = time.perf_counter() - started
        peak = int(done.stderr.decode().strip().splitlines()[-1])
        return done, seconds, peak

    def close(self):
        if self.group:
            self.group.rmdir()


def check_archives(drive):
    """Every archive opens and reads back whole, and holds no listed member."""
    for path in drive.rglob("*.ZIP"):
        with zipfile.ZipFile(path) as archive:
            if archive.testzip() is not None or "FILE_ID.DIZ" in archive.namelist():
                sys.exit(f"{path} is damaged or not cleaned")


def timed_loop(memory, script, work, *words):
    done, seconds, peak = memory.run(["bash", "-c", script, "loop", *words], cwd=work,
                                     stdout=subprocess.DEVNULL)
    if done.returncode != 0:
        sys.exit(f"the loop ended with {done.returncode}")
    return seconds, peak


def filesystem_of(folder):
    """The filesystem and device that hold folder, as findmnt names them."""
    done = subprocess.run(["findmnt", "-n", "-o", "FSTYPE,SOURCE", "-T", str(folder)],
                          capture_output=True, text=True, check=False)
    return " on ".join(done.stdout.split()) if done.returncode == 0 else "unknown"


def compare_collection(program, work, env, count, folders, runs, against=None):
    template = work / "collection"
    make_collection(template, count, folders)
    total = sum(p.stat().st_size for p in template.rglob("*.ZIP"))
    memory = TreeMemory()
    jobs = processors()
    print(f"{count} dirty archives ({total >> 10} KiB) in {folders} folders; median and range of"
          f" {runs} runs; {jobs} processors; {filesystem_of(work)}; peak memory: {memory.kind}")
    walk_env = {k: v for k, v in env.items() if k != "DEKLUTR_JOBS"}
    methods = {
        "/a d:, DEKLUTR_JOBS=1": ("walk", program, {**walk_env, "DEKLUTR_JOBS": "1"}),
        "/a d:, jobs by default": ("walk", program, walk_env),
        "/p /a d:, jobs by default": ("preview", program, walk_env),
    }
    if against is not None:
        methods[f"/a d:, jobs by default (--against build)"] = ("walk", against, walk_env)
    methods.update({
        "find + zip -d + zip -z loop": ("loop", None, (INFO_ZIP_LOOP, NO_SYNC)),
        f"the same loop under xargs -P{jobs}": ("parallel", None, (INFO_ZIP_PARALLEL, NO_SYNC)),
        "the loop, each archive synced": ("loop", None, (INFO_ZIP_LOOP, SYNC_EACH)),
        f"xargs -P{jobs}, each archive synced": ("parallel", None,
                                                 (INFO_ZIP_PARALLEL, SYNC_EACH_PARALLEL)),
    })
    figures = {label: ([], []) for label in methods}
    for run in range(runs):
        for label, (kind, walker, how) in methods.items():
            drive = work / f"collection-{run}"
            fresh_copy(template, drive)
            if kind in ("walk", "preview"):
                words = ["/p", "/a", "d:"] if kind == "preview" else ["/a", "d:"]
                done, seconds, peak = memory.run(
                    [str(walker), *words], cwd=work, input=b"", stdout=subprocess.PIPE,
                    env={**how, "DEKLUTR_DRIVE_D": str(drive)})
                if done.returncode != 0:
                    sys.exit(f"the walk ended with {done.returncode}:\n{done.stdout.decode()}")
            elif kind == "loop":
                seconds, peak = timed_loop(memory, how[0], work, str(drive), "1", how[1])
            else:
                seconds, peak = timed_loop(memory, how[0], work, str(drive), str(jobs), how[1])
            if kind != "preview":
                check_archives(drive)
            figures[label][0].append(seconds)
            figures[label][1].append(peak)
            shutil.rmtree(drive)
    memory.close()
    medians = {label: statistics.median(times) for label, (times, _) in figures.items()}
    for label, (times, peaks) in figures.items():
        print(f"  {label:40} {medians[label] * 1000:8.0f} ms"
              f" ({min(times) * 1000:4.0f}-{max(times) * 1000:4.0f})   peak {max(peaks) / 1024:6.1f} MiB")
    walk = medians["/a d:, jobs by default"]
    one = medians["/a d:, DEKLUTR_JOBS=1"]
    loop = medians["find + zip -d + zip -z loop"]
    parallel = medians[f"the same loop under xargs -P{jobs}"]
    synced = medians[f"xargs -P{jobs}, each archive synced"]
    print(f"  jobs / synced xargs -P: {walk / synced:5.2f} (target: at most 0.8)   "
          f"jobs / xargs -P: {walk / parallel:5.2f} (target: at most 1.0)")
    print(f"  preview / walk: {medians['/p /a d:, jobs by default'] / walk:5.2f} (target: at most 1.2)"
          f"   DEKLUTR_JOBS=1 / loop: {one / loop:5.2f}   jobs / DEKLUTR_JOBS=1: {walk / one:5.2f}")
    if against is not None:
        other = medians[f"/a d:, jobs by default (--against build)"]
        print(f"  --against build: jobs / synced xargs -P: {other / synced:5.2f}   "
              f"jobs / xargs -P: {other / parallel:5.2f}   this build / --against build: "
              f"{walk / other:5.2f}")


def make_big_folder(drive, files):
    drive.mkdir()
    (drive / "DEKLUTR.LST").write_bytes(LIST)
    (drive / "DEKLUTR.CMT").write_bytes(COMMENT)
    folder = drive / "MIRROR"
    folder.mkdir()
    data = archive_bytes()
    for n in range(files):
        if n % (files // 10) == 0:
            (folder / f"ARC{n:06}.ZIP").write_bytes(data)
        else:
            (folder / f"file{n:06}.txt").touch()


def compare_folder_sizes(program, work, env, sizes, runs):
    """The time per file of a walk of one folder of each size, with no interpreter."""
    per_file = []
    for files in sizes:
        drive = work / f"big-{files}"
        make_big_folder(drive, files)
        times = [timed_walk(program, drive, {**env, "COMSPEC": ""})[0] for _ in range(runs)]
        shutil.rmtree(drive)
        per_file.append(statistics.median(times) / files)
        print(f"  one folder of {files:7} files, no interpreter: {statistics.median(times):7.3f} s"
              f"   {per_file[-1] * 1e6:6.1f} us a file")
    print(f"  per file, {sizes[-1]} against {sizes[0]}: {per_file[-1] / per_file[0]:5.2f}"
          "   (target: at most 1.5)")


def copy_programs(bin_dir, target):
    """deklutr and the programs it runs, copied to target; pkzip and nobadge, links to the one
    executable of the tools, stay links, so the interpreter runs them in its own process."""
    for name in ("deklutr", "dos-command", "pkzip", "nobadge"):
        shutil.copy2(bin_dir / name, target / name, follow_symlinks=False)


def configure(bin_dir, work):
    """A copy of the program whose list and comment files are in the root of drive D:."""
    copy = work / "bin"
    copy.mkdir()
    copy_programs(bin_dir, copy)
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
    parser.add_argument("--collection", type=int, default=240)
    parser.add_argument("--collection-folders", type=int, default=20)
    parser.add_argument("--against", type=pathlib.Path, default=None,
                        help="another build's bin folder, whose walk of the collection is timed "
                             "in the same run")
    parser.add_argument("--big-folder", default="10000,100000",
                        help="the two folder sizes, comma-separated; empty leaves it out")
    args = parser.parse_args()
    if not GNU_TIME.exists():
        sys.exit("needs GNU time at /usr/bin/time (apt-get install time)")

    env = {k: v for k, v in os.environ.items() if not k.startswith("DEKLUTR_DRIVE_")}
    env.pop("COMSPEC", None)
    with tempfile.TemporaryDirectory(prefix="dkl-walk-bench-") as tmp:
        work = pathlib.Path(tmp)
        program = configure(args.bin.resolve(), work)
        against = None
        if args.against is not None:
            (work / "against").mkdir()
            against = configure(args.against.resolve(), work / "against")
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
        shutil.rmtree(template)
        if args.collection > 0:
            compare_collection(program, work, env, args.collection, args.collection_folders,
                               args.runs, against)
        if args.big_folder:
            compare_folder_sizes(program, work, env,
                                 [int(n) for n in args.big_folder.split(",")], args.runs)


if __name__ == "__main__":
    main()
