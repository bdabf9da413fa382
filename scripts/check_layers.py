#!/usr/bin/env python3
"""Fails on an include that runs up or across the layers of src/, or out of what a tool may use,
and on a source, a test source or an end-to-end suite that no CMakeLists.txt lists.

The layers, lowest first; a file may include its own layer and the layers it stands on:

    platform  <  state  <  screen  <  program  <  config
                 state  <  cleaning
    cleaning, program  <  report  <  control  <  main.cpp

What a run holds (the machine, the run state, the totals) lives in state/; the work in cleaning/
(an archive's clean, the drive walk and its ordered queue) takes it alone and tells one report
interface what happened: it includes neither report/, nor program/, nor screen/, so an output
form is added in report/ (and chosen in control/) without touching the work. What the screen
holds (the console, the colours) is in screen/, whose procedures take it alone; program/ joins the
two for the procedures that need both (the ends that write on the screen, the configuration
screen); report/ holds the report's forms over the work and the screen (status screen, plain
lines, the preview, one archive alone, the log, the final report, the closing lines). cleaning
and config do not include each other. The two machines stand on platform: platform/host and
platform/virtual include platform and not each other, and above platform only main.cpp includes
the host machine (the tests choose their own). platform/posix, what the host machine and the
tools share of POSIX, is for them alone; so is platform/hostfs, the host's file system (drives
over host folders, host paths), which the virtual machine and the neutral platform never
include. Above platform no file includes a host header. The
tools in tools/ stand on platform and platform/posix, and among themselves:

    ziplib  <  pkzip, nobadge;   dos-command alone;   multicall over dos-command, pkzip, nobadge

The archiver and the companion share the ZIP library; the interpreter includes nothing of them or
of it (it runs them through what multicall/, the one executable of the three, hands it). Of src/,
only main.cpp takes multicall's entry points, to hand them to the host machine.

    scripts/check_layers.py [ROOT]
"""

import pathlib
import re
import sys

# What each layer may include besides itself.
STANDS_ON = {
    "platform": set(),
    "state": {"platform"},
    "screen": {"platform", "state"},
    "program": {"platform", "state", "screen"},
    "config": {"platform", "state", "screen", "program"},
    "cleaning": {"platform", "state"},
    "report": {"platform", "state", "screen", "program", "cleaning"},
    "control": {"platform", "state", "screen", "program", "config", "cleaning", "report"},
    "main": {"platform", "state", "screen", "program", "config", "cleaning", "report", "control"},
}
HOST_HEADERS = re.compile(r"^(unistd|fcntl|dirent|spawn|termios|signal|curses|ncurses|zip)\.h$|^sys/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def may_include(layer, target_layer):
    return target_layer == layer or target_layer in STANDS_ON[layer]


def layer_of_source(relative):
    """The layer of a file under src/, and its machine folder if it is in one."""
    parts = relative.parts
    if len(parts) == 1:
        return "main", None
    if parts[0] == "platform" and len(parts) > 2:
        return "platform", parts[1]
    return parts[0], None


def layer_of_include(target):
    """The layer an include of the project ("screen/furniture.h") names, and its machine."""
    parts = pathlib.PurePosixPath(target).parts
    if len(parts) == 1:
        return None, None
    if parts[0] == "platform" and len(parts) > 2:
        return "platform", parts[1]
    return parts[0], None


def check_source(root, path, problems):
    relative = path.relative_to(root / "src")
    layer, machine = layer_of_source(relative)
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        found = INCLUDE.match(line)
        if not found:
            continue
        kind, target = found.groups()
        where = f"src/{relative}:{number}: {target}"
        if kind == "<":
            if layer != "platform" and layer != "main" and HOST_HEADERS.search(target):
                problems.append(f"{where}: a host header above platform")
            continue
        target_layer, target_machine = layer_of_include(target)
        if target_layer is None:
            continue
        if target_layer not in STANDS_ON or not may_include(layer, target_layer):
            problems.append(f"{where}: {layer} may not include {target_layer}")
        elif target_machine == "posix":
            if machine not in ("host", "posix", "hostfs"):
                problems.append(f"{where}: platform/posix is for the host machine and the tools")
        elif target_machine == "hostfs":
            if machine not in ("host", "hostfs"):
                problems.append(f"{where}: platform/hostfs is the host's file system, for the host "
                                "machine and the tools alone")
        elif target_machine is not None and target_machine != machine and not (
                layer == "main" and target_machine == "host"):
            problems.append(f"{where}: only main.cpp chooses a machine, and machines do not "
                            "include each other")


# The folders of tools/ whose headers a folder may include, besides its own; a folder not named
# here stands on ziplib.
TOOL_INCLUDES = {
    "ziplib": set(),
    "pkzip": {"ziplib"},
    "nobadge": {"ziplib"},
    "dos-command": set(),
    "multicall": {"dos-command", "pkzip", "nobadge"},
}


def tool_headers(root, problems):
    """The folder of tools/ that holds each header name (the tools include them by name)."""
    folders = {}
    for path in sorted((root / "tools").rglob("*.h")):
        folder = path.relative_to(root / "tools").parts[0]
        if folders.setdefault(path.name, folder) != folder:
            problems.append(f"tools/{folder}/{path.name}: a header name tools/{folders[path.name]}"
                            " has too, so an include of it cannot be told apart")
    return folders


def check_tool(root, path, headers, problems):
    relative = path.relative_to(root)
    folder = path.relative_to(root / "tools").parts[0]
    allowed = {folder} | TOOL_INCLUDES.get(folder, {"ziplib"})
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        found = INCLUDE.match(line)
        if not found or found.group(1) != '"':
            continue
        target_layer, target_machine = layer_of_include(found.group(2))
        if target_layer is not None and (target_layer != "platform" or
                                         target_machine not in (None, "posix", "hostfs")):
            problems.append(f"{relative}:{number}: {found.group(2)}: a tool stands on platform, "
                            "platform/posix and platform/hostfs alone")
        owner = headers.get(pathlib.PurePosixPath(found.group(2)).name)
        if target_layer is None and owner is not None and owner not in allowed:
            problems.append(f"{relative}:{number}: {found.group(2)}: tools/{folder} may not "
                            f"include tools/{owner}")


def check_listed(root, problems):
    """Every source of src/ and tools/ is named in the CMakeLists.txt that builds its folder, and
    every test source and end-to-end suite in tests/CMakeLists.txt."""
    for top in ("src", "tools"):
        for path in sorted((root / top).rglob("*.cpp")):
            folder = path.parent
            while not (folder / "CMakeLists.txt").exists() and folder != root / top:
                folder = folder.parent
            listing = (folder / "CMakeLists.txt").read_text()
            name = path.relative_to(folder).as_posix()
            if not re.search(r"(^|[\s(])" + re.escape(name) + r"($|[\s)])", listing, re.M):
                problems.append(f"{path.relative_to(root)}: not listed in "
                                f"{(folder / 'CMakeLists.txt').relative_to(root)}")
    # The tests' sources and suites, by name, in tests/CMakeLists.txt.
    listing = (root / "tests" / "CMakeLists.txt").read_text()
    tests = sorted((root / "tests" / "unit").rglob("*.cpp")) + \
        sorted((root / "tests" / "e2e").glob("test_*.py"))
    for path in tests:
        name = path.stem if path.suffix == ".py" else path.name
        if not re.search(r"(^|\s)" + re.escape(name) + r"($|[\s)])", listing, re.M):
            problems.append(f"{path.relative_to(root)}: not listed in tests/CMakeLists.txt")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    problems = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix in (".h", ".cpp"):
            check_source(root, path, problems)
    check_listed(root, problems)
    headers = tool_headers(root, problems)
    for path in sorted((root / "tools").rglob("*")):
        if path.suffix in (".h", ".cpp"):
            check_tool(root, path, headers, problems)
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} problem(s) with the layer order or the source lists",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
