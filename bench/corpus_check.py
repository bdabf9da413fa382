#!/usr/bin/env python3
"""Runs the tools on copies of archives from elsewhere and reports what each tool did.

    python3 bench/corpus_check.py FOLDER [--verbose]

Every *.zip below FOLDER that two independent readers (Python's zipfile, Info-ZIP `unzip -t`)
read completely is copied to a temporary folder and edited there by `pkzip -d` (one member),
`pkzip -z`, `nobadge` and `deklutr /s`; each result is read back with both readers and its kept
members compared with the original's. The archives themselves are never changed or kept. It is
not a test: the archives belong to other projects, so they stay outside this one.
"""

import argparse
import collections
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zipfile

BIN_DIR = pathlib.Path(os.environ.get(
    "DKL_BIN_DIR", pathlib.Path(__file__).resolve().parents[1] / "build" / "bin"))
COMMENT = b"\xc9\xcd CLEANED \xcd\xbb\r\n"
LIST_NAME = "DEKLUTR.LST"


def raw_name(info):
    return info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")


def zipfile_contents(path):
    """{name: data} and the comments, or the reason zipfile cannot read every member."""
    try:
        with zipfile.ZipFile(path) as archive:
            members = {}
            for info in archive.infolist():
                members[raw_name(info)] = (archive.read(info), info.comment)
            return {"members": members, "comment": archive.comment}, None
    except Exception as error:  # pylint: disable=broad-except
        return None, f"{type(error).__name__}: {error}"


def unzip_reads(path):
    done = subprocess.run(["unzip", "-t", str(path)], capture_output=True, check=False,
                          timeout=120)
    text = (done.stdout + done.stderr).decode("latin-1")
    return done.returncode in (0, 1) and "No errors detected" in text, text


def deletable_name(names):
    """A member name a list file names alone (letters, digits, '_', '-', one '.' at most, a last
    part no other member shares), or None."""
    def last_part(name):
        return name.rsplit(b"/", 1)[-1].upper()
    for name in names:
        part = last_part(name)
        if part and all(chr(c).isalnum() or c in b"_-./" for c in name) and part.count(b".") <= 1 \
                and sum(last_part(other) == part for other in names) == 1:
            return name
    return None


def unzip_totals(path):
    """Info-ZIP's member count and total size: names it shows in its own encoding."""
    done = subprocess.run(["zipinfo", "-t", str(path)], capture_output=True, check=False,
                          timeout=120)
    words = done.stdout.decode("latin-1").replace(",", "").split()
    return (int(words[0]), int(words[2])) if len(words) > 2 and words[0].isdigit() else None


def zipfile_totals(path):
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        return len(infos), sum(info.file_size for info in infos)


def run(args, cwd, stdin=b"", env=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    done = subprocess.run(args, cwd=cwd, input=stdin, capture_output=True, env=full_env,
                          check=False, timeout=300)
    return done.returncode, (done.stdout + done.stderr).decode("utf-8", "replace").strip()


def check_result(path, before, expect_members, expect_comment, strip_comments):
    """What is wrong with the edited archive, or None."""
    after, why = zipfile_contents(path)
    if after is None:
        return f"result unreadable by zipfile: {why}"
    fine, text = unzip_reads(path)
    if not fine and before["members"] and after["members"]:
        return "result fails unzip -t: " + text.strip().splitlines()[-1]
    if set(after["members"]) != expect_members:
        return "members differ from what the edit asks"
    for name, (data, comment) in after["members"].items():
        old_data, old_comment = before["members"][name]
        if data != old_data:
            return f"member {name!r} changed"
        if comment != (b"" if strip_comments else old_comment):
            return f"member comment of {name!r} wrong"
    if expect_comment is not None and after["comment"] != expect_comment:
        return "archive comment wrong"
    return None


def try_tools(source, work, before):
    """{tool: (outcome, detail)} with outcome 'cleaned', 'unchanged', 'refused' or 'FAULT'."""
    results = {}
    names = set(before["members"])
    # zipfile cuts a name at a NUL byte, so such a name could not be named back.
    blob = source.read_bytes()
    victim = deletable_name(sorted(n for n in names if n + b"\0" not in blob))

    def fresh():
        target = work / "A.ZIP"
        shutil.copyfile(source, target)
        return target

    def outcome(tool, code, output, target, original, problem):
        changed = target.read_bytes() != original
        if code != 0:
            results[tool] = ("refused" if not changed else "FAULT", output.splitlines()[-1:])
            if changed:
                results[tool] = ("FAULT", ["changed although it failed"] + results[tool][1])
        elif problem:
            results[tool] = ("FAULT", problem)
        else:
            results[tool] = ("cleaned" if changed else "unchanged", "")

    original = source.read_bytes()
    if victim is not None:
        target = fresh()
        (work / LIST_NAME).write_bytes(victim + b"\r\n")
        code, output = run([str(BIN_DIR / "pkzip"), "A.ZIP", "-d", "@" + LIST_NAME], work)
        problem = None if code else check_result(target, before, names - {victim},
                                                 before["comment"], False)
        outcome("pkzip -d", code, output, target, original, problem)

    target = fresh()
    code, output = run([str(BIN_DIR / "pkzip"), "A.ZIP", "-z"], work, stdin=COMMENT)
    problem = None if code else check_result(target, before, names, COMMENT, False)
    outcome("pkzip -z", code, output, target, original, problem)

    target = fresh()
    code, output = run([str(BIN_DIR / "nobadge"), "A.ZIP"], work)
    problem = None if code else check_result(target, before, names, before["comment"], True)
    outcome("nobadge", code, output, target, original, problem)

    # /s runs the three commands itself; it reports sizes, so the check is on the result.
    target = fresh()
    (work / LIST_NAME).write_bytes((victim or b"NO-SUCH.MEM") + b"\r\n")
    (work / "DEKLUTR.CMT").write_bytes(COMMENT)
    full_env = {k: v for k, v in os.environ.items()
                if not k.startswith("DEKLUTR_DRIVE_") and k != "COMSPEC"}
    full_env["DEKLUTR_DRIVE_C"] = str(work)
    done = subprocess.run([str(BIN_DIR / "deklutr"), "/s", "A.ZIP"], cwd=work, env=full_env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300, check=False)
    expect = names - {victim} if victim else names
    problem = check_result(target, before, expect, COMMENT, True)
    if done.returncode != 0:
        results["deklutr /s"] = ("FAULT", [f"exit {done.returncode}"])
    elif target.read_bytes() == original or problem == "archive comment wrong":
        results["deklutr /s"] = ("refused", ["archive not cleaned"])
    elif problem:
        results["deklutr /s"] = ("FAULT", problem)
    else:
        results["deklutr /s"] = ("cleaned", "")
    for name in os.listdir(work):
        if name not in ("A.ZIP", LIST_NAME, "DEKLUTR.CMT"):
            results.setdefault("leftovers", ("FAULT", []))[1].append(name)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--verbose", action="store_true")
    options = parser.parse_args()

    archives = sorted(p for p in options.folder.rglob("*") if p.suffix.lower() == ".zip"
                      and p.is_file())
    unreadable = collections.Counter()
    tally = collections.Counter()
    refused = collections.defaultdict(list)
    faults = []
    readable = 0
    for source in archives:
        before, why = zipfile_contents(source)
        fine, _ = unzip_reads(source) if before is not None else (False, "")
        if before is None or not fine:
            unreadable["zipfile" if before is None else "unzip -t"] += 1
            continue
        # Both readers must see the same members (a ZIP inside a comment can fool one of them).
        if unzip_totals(source) != zipfile_totals(source):
            unreadable["disagree"] += 1
            continue
        readable += 1
        with tempfile.TemporaryDirectory(prefix="dkl-corpus-") as folder:
            results = try_tools(source, pathlib.Path(folder), before)
        relative = source.relative_to(options.folder)
        for tool, (result, detail) in results.items():
            tally[(tool, result)] += 1
            if result == "refused":
                refused[str(relative)].append(f"{tool}: {' '.join(detail) or ''}".strip())
            elif result == "FAULT":
                faults.append(f"{relative}: {tool}: {detail}")
        if options.verbose:
            print(relative, {t: r for t, (r, _) in results.items()})

    print(f"{len(archives)} archives, {readable} read completely by zipfile and unzip -t "
          f"({unreadable['zipfile']} not by zipfile, {unreadable['unzip -t']} not by unzip -t, "
          f"{unreadable['disagree']} read differently by the two)")
    for tool in ("pkzip -d", "pkzip -z", "nobadge", "deklutr /s"):
        counts = {r: tally[(tool, r)] for r in ("cleaned", "unchanged", "refused", "FAULT")}
        print(f"  {tool:11} " + ", ".join(f"{n} {r}" for r, n in counts.items()))
    print(f"{len(refused)} archives refused by at least one tool:")
    for name, lines in sorted(refused.items()):
        print(f"  {name}")
        for line in lines:
            print(f"      {line}")
    if faults:
        print(f"{len(faults)} FAULTS:")
        for line in faults:
            print("  " + line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
