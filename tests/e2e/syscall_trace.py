"""Runs a binary of ours under strace and reads back what it did to its files, in order: which
file each write, cut and sync went to, and each rename. A kill keeps the page cache, so only
this order shows whether an edit would survive a power cut. Our binaries may be linked
statically, so a preload library would see nothing; strace sees the system calls themselves."""

import dataclasses
import os
import re
import shutil
import subprocess
import tempfile

TRACED = ("open", "openat", "creat", "close", "write", "pwrite64", "writev", "pwritev",
          "pwritev2", "copy_file_range", "sendfile", "ftruncate", "fallocate", "fsync",
          "fdatasync", "rename", "renameat", "renameat2", "linkat")
SYNCS = ("fsync", "fdatasync")
WRITES = ("write", "pwrite64", "writev", "pwritev", "pwritev2", "fallocate")

LINE = re.compile(r"^(?P<pid>\d+) +(?P<call>\w+)\((?P<args>.*)\) += (?P<result>-?\d+|\?)"
                  r"(?P<after>.*)$")
FD = re.compile(r"^(?P<fd>-?\d+|AT_FDCWD)<(?P<path>[^>]*)>(?P<deleted>\(deleted\))?")
TEXT = re.compile(r'^"(?P<text>(?:[^"\\]|\\.)*)"')


@dataclasses.dataclass
class Event:
    """One system call on a file: kind is "write" (offset and count when positioned), "cut"
    (size), "sync", "rename" (source and target) or "open"; file is the opened file's number
    within the run, so two descriptors of one file and one descriptor reused stay apart (for a
    rename: the file that had the source name, -1 when the run did not make it)."""
    kind: str
    file: int = -1
    path: str = ""
    offset: int = None
    count: int = None
    size: int = None
    source: str = ""
    target: str = ""


def strace_usable():
    """Why the tests cannot trace here, or None when they can."""
    if shutil.which("strace") is None:
        return "strace is not installed (scripts/install-deps.sh installs it)"
    done = subprocess.run(["strace", "-f", "-o", os.devnull, "true"], capture_output=True,
                          check=False)
    if done.returncode != 0:
        return "strace cannot trace here: " + done.stderr.decode(errors="replace").strip()
    return None


def split_arguments(text):
    """The top-level arguments of a call as strace prints them."""
    parts, depth, quoted, start, at = [], 0, False, 0, 0
    while at < len(text):
        c = text[at]
        if quoted:
            if c == "\\":
                at += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c in "[{<(":
            depth += 1
        elif c in "]}>)":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:at].strip())
            start = at + 1
        at += 1
    if text[start:].strip():
        parts.append(text[start:].strip())
    return parts


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1").decode(
        "utf-8", "surrogateescape")


def join_unfinished(lines):
    """Puts back together the calls that strace split because another process ran between."""
    pending, joined = {}, []
    for line in lines:
        pid = line.split(" ", 1)[0]
        if line.endswith("<unfinished ...>"):
            pending[pid] = line[:-len("<unfinished ...>")].rstrip()
            continue
        resumed = re.match(r"^(\d+) +<\.\.\. \w+ resumed>(.*)$", line)
        if resumed and resumed.group(1) in pending:
            line = pending.pop(resumed.group(1)) + resumed.group(2)
        joined.append(line)
    return joined


class Trace:
    """The file events of one traced run, in the order they happened."""

    def __init__(self, text):
        self.events = []
        self._open = {}      # (pid, descriptor) -> file number
        self._paths = []     # file number -> path as strace showed it when it was opened
        self._named = {}     # path -> the file number last given that name in the run
        for line in join_unfinished(text.splitlines()):
            self._read(line)

    def _file(self, pid, argument):
        """The file number and path of a descriptor argument such as 4</tmp/x/X.ZIP>."""
        match = FD.match(argument)
        if not match:
            return None, ""
        key = (pid, match.group("fd"))
        if key not in self._open:
            self._open[key] = len(self._paths)
            self._paths.append(match.group("path"))
        number = self._open[key]
        return number, self._paths[number]

    @staticmethod
    def _name(directory, name):
        """A path argument made absolute against its directory descriptor."""
        text = TEXT.match(name)
        path = unescape(text.group("text")) if text else name
        if os.path.isabs(path):
            return os.path.normpath(path)
        folder = FD.match(directory)
        return os.path.normpath(os.path.join(folder.group("path") if folder else "", path))

    def _read(self, line):
        match = LINE.match(line)
        if not match or match.group("result") == "?" or int(match.group("result")) < 0:
            return
        pid, call = match.group("pid"), match.group("call")
        args = split_arguments(match.group("args"))
        if call in ("open", "openat", "creat"):
            opened = FD.match(match.group("result") + match.group("after").strip())
            if opened:
                self._open[(pid, opened.group("fd"))] = len(self._paths)
                self._paths.append(opened.group("path"))
                self._named[opened.group("path")] = len(self._paths) - 1
                self.events.append(Event("open", len(self._paths) - 1, opened.group("path")))
            return
        if call == "linkat":
            # An unnamed file gets its name through /proc/self/fd/N.
            own = re.match(r'^"/proc/self/fd/(\d+)"', args[1])
            if own and (pid, own.group(1)) in self._open:
                self._named[self._name(args[2], args[3])] = self._open[(pid, own.group(1))]
            return
        if call == "close":
            closed = FD.match(args[0])
            if closed:
                self._open.pop((pid, closed.group("fd")), None)
            return
        if call in SYNCS:
            number, path = self._file(pid, args[0])
            self.events.append(Event("sync", number, path))
        elif call == "pwrite64":
            number, path = self._file(pid, args[0])
            self.events.append(Event("write", number, path, offset=int(args[3]),
                                     count=int(match.group("result"))))
        elif call == "fallocate" and args[1] == "FALLOC_FL_KEEP_SIZE":
            # Blocks taken ahead for writes to come: no byte a reader sees changes.
            return
        elif call == "fallocate":
            # A range cleared to zeros (a punched hole) is written as far as a reader can tell.
            number, path = self._file(pid, args[0])
            self.events.append(Event("write", number, path, offset=int(args[2]),
                                     count=int(args[3])))
        elif call in WRITES or call == "sendfile":
            number, path = self._file(pid, args[0])
            self.events.append(Event("write", number, path))
        elif call == "copy_file_range":
            number, path = self._file(pid, args[2])
            self.events.append(Event("write", number, path))
        elif call == "ftruncate":
            number, path = self._file(pid, args[0])
            self.events.append(Event("cut", number, path, size=int(args[1])))
        elif call in ("rename", "renameat", "renameat2"):
            names = ["", args[0], "", args[1]] if call == "rename" else args
            source = self._name(names[0], names[1])
            self.events.append(Event("rename", self._named.pop(source, -1), source=source,
                                     target=self._name(names[2], names[3])))

    def of_path(self, path):
        """The writes, cuts and syncs made to the file at `path` through any descriptor."""
        path = os.path.normpath(str(path))
        return [e for e in self.events
                if e.kind in ("write", "cut", "sync") and e.path == path]

    def renames(self):
        return [e for e in self.events if e.kind == "rename"]


def folder_of(path):
    """The folder a file lies in; a file opened unnamed shows as FOLDER/#INODE (deleted)."""
    return os.path.dirname(path)


def traced_run(argv, cwd, stdin=b"", env=None, timeout=60):
    """Runs argv under strace: (the completed process, its Trace)."""
    with tempfile.TemporaryDirectory(prefix="dkl-trace-") as scratch:
        log = os.path.join(scratch, "trace")
        done = subprocess.run(["strace", "-f", "-y", "-s", "0", "-o", log,
                               "-e", "trace=" + ",".join(TRACED), *argv],
                              cwd=cwd, input=stdin, capture_output=True, env=env,
                              timeout=timeout, check=False)
        with open(log, encoding="utf-8", errors="surrogateescape") as f:
            return done, Trace(f.read())
