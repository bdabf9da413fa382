"""The program on a real terminal: a pseudo-terminal driven by tmux, 80x25, TERM=xterm-256color,
with the job count users have. The status screen of a drive walk is checked cell by cell and
colour by colour, with a later archive under way beside the first where there are processors for
it, and after every kind of end the terminal must be back in the modes it had, with its cursor
shown and the last screen printed on it as text."""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BIN = pathlib.Path(os.environ.get("DKL_BIN_DIR", "../../build/bin"))
DEKLUTR = BIN / "deklutr"
FIXTURE = pathlib.Path(__file__).resolve().parent.parent / "unit/screen/fixtures/status_screen.txt"

WAIT_SECONDS = 10.0


def status_screen_rows():
    """The 25 character rows of the status screen's fixture."""
    lines = FIXTURE.read_text(encoding="utf-8").splitlines()
    start = lines.index("characters") + 1
    return lines[start:start + 25]


# SGR colour numbers tmux uses for the 16 terminal colours.
FOREGROUND = {**{30 + i: i for i in range(8)}, **{90 + i: 8 + i for i in range(8)}}
BACKGROUND = {**{40 + i: i for i in range(8)}, **{100 + i: 8 + i for i in range(8)}}
BLACK, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8)
BRIGHT = 8


def parse_styled_rows(text):
    """The rows of `capture-pane -e` as lists of (character, foreground, background, blink)."""
    rows = []
    state = {"fg": None, "bg": None, "blink": False}
    for line in text.split("\n"):
        cells = []
        for match in re.finditer(r"\x1b\[([0-9;]*)m|\x1b[^\[]|(.)", line):
            if match.group(2) is not None:
                cells.append((match.group(2), state["fg"], state["bg"], state["blink"]))
                continue
            if match.group(1) is None:
                continue
            codes = [int(c) if c else 0 for c in match.group(1).split(";")]
            i = 0
            while i < len(codes):
                code = codes[i]
                if code == 0:
                    state = {"fg": None, "bg": None, "blink": False}
                elif code == 5:
                    state["blink"] = True
                elif code == 25:
                    state["blink"] = False
                elif code in FOREGROUND:
                    state["fg"] = FOREGROUND[code]
                elif code in BACKGROUND:
                    state["bg"] = BACKGROUND[code]
                elif code == 39:
                    state["fg"] = None
                elif code == 49:
                    state["bg"] = None
                elif code in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                    state["fg" if code == 38 else "bg"] = codes[i + 2]
                    i += 2
                i += 1
        rows.append(cells)
    return rows


class Terminal:
    """One tmux server on a private socket with one window (80x25 unless asked) running the
    program through a small script that records the terminal's modes before and after, and the
    exit code. `redirect` is shell text after the program's arguments (`> out`, `< /dev/null`),
    `feed` a shell command whose output is piped into the program."""

    def __init__(self, work, arguments, environment, cwd, program=DEKLUTR, size=(80, 25),
                 redirect="", feed=None):
        self.work = work
        self.socket = f"dkl-terminal-{os.getpid()}-{id(self)}"
        script = work / "run.sh"
        exports = "".join(f"export {name}='{value}'\n" for name, value in environment.items())
        quoted = " ".join(f"'{a}'" for a in arguments)
        script.write_text(
            "#!/bin/sh\n"
            "export TERM=xterm-256color LANG=C.UTF-8\n"
            "unset DEKLUTR_JOBS\n"
            f"{exports}"
            f"cd '{cwd}'\n"
            f"stty -g > '{work}/modes-before'\n"
            + (f"rm -f '{work}/feed'; mkfifo '{work}/feed'; ({feed}) > '{work}/feed' &\n"
               if feed else "") +
            f"'{pathlib.Path(program).resolve()}' {quoted} {redirect}"
            + (f" < '{work}/feed'" if feed else "") + "\n"
            f"echo $? > '{work}/exit-code'\n"
            f"stty -g > '{work}/modes-written' && mv '{work}/modes-written' '{work}/modes-after'\n"
            "exec sleep 600\n")
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "main", "-x", str(size[0]),
                  "-y", str(size[1]), f"sh '{script}'")
        self.rows = size[1]

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-L", self.socket, *arguments], check=True,
                              capture_output=True, text=True).stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "main").split("\n")[:self.rows]

    def styled_screen(self):
        return parse_styled_rows(self.tmux("capture-pane", "-p", "-e", "-t", "main"))

    def pane(self, name):
        return self.tmux("display", "-p", "-t", "main", "#{" + name + "}").strip()

    def send(self, *keys):
        self.tmux("send-keys", "-t", "main", *keys)

    def program_pid(self):
        """The program's process: the child of the window's shell that runs deklutr."""
        shell = self.pane("pane_pid")
        for entry in pathlib.Path("/proc").iterdir():
            try:
                stat = (entry / "stat").read_text()
            except (OSError, ValueError):
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            parent = stat[stat.rindex(")") + 2:].split()[1]
            if name == "deklutr" and parent == shell:
                return int(entry.name)
        raise AssertionError("the program is not running")

    def wait_for(self, what, test):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if test():
                return
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}; screen:\n" + "\n".join(self.screen()))

    def wait_for_text(self, text):
        self.wait_for(repr(text), lambda: any(text in row for row in self.screen()))

    def wait_for_end(self):
        self.wait_for("the end of the run", (self.work / "modes-after").exists)
        return int((self.work / "exit-code").read_text())


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class TerminalScreenTest(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="dkl-terminal-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.drive = self.work / "drive"
        (self.drive / "GAMES").mkdir(parents=True)
        (self.drive / "DEKLUTR.LST").write_bytes(b"README.TXT\r\n")
        (self.drive / "DEKLUTR.CMT").write_bytes(b"cleaned\r\n")
        (self.drive / "GAMES" / "DOOM.ZIP").write_bytes(bytes(12345))
        # Stands in for the command interpreter: each child waits until the test lets it go, so
        # the status screen stays up while the test looks at it.
        self.go = self.work / "go"
        self.comspec = self.work / "comspec.sh"
        # It also notes where its descriptors lead: never to the terminal.
        self.child_fds = self.work / "child-fds"
        # Each archive's first command marks that its archive is under way. A test that fails
        # leaves none waiting: the wait ends with the test's folder too.
        self.comspec.write_text(f"#!/bin/sh\nls -l /proc/$$/fd > '{self.child_fds}'\n"
                                f"[ -e '{self.go}' ] || touch '{self.work}'/under-way-$$\n"
                                f"while [ ! -e '{self.go}' ] && [ -d '{self.work}' ]; do\n"
                                "  sleep 0.02\ndone\n")
        self.comspec.chmod(0o755)

    def add_later_archive(self, folder):
        """An archive the walk reaches after the first, in a folder below `folder`: with several
        jobs it is under way while the first one is, and the screen still shows the first."""
        later = folder / "LATER"
        later.mkdir()
        (later / "LATE.ZIP").write_bytes(bytes(777))

    def wait_until_both_under_way(self, terminal):
        """Where the walk has processors for two jobs, until both archives' commands run."""
        if len(os.sched_getaffinity(0)) < 2:
            return
        terminal.wait_for("both archives under way",
                          lambda: len(list(self.work.glob("under-way-*"))) == 2)

    def start(self, arguments, environment=None, cwd=None, **terminal_options):
        env = {"COMSPEC": str(self.comspec), "DEKLUTR_DRIVE_X": str(self.drive)}
        env.update(environment or {})
        terminal = Terminal(self.work, arguments, env, cwd or self.work, **terminal_options)
        self.addCleanup(terminal.close)
        return terminal

    def assert_terminal_restored(self, terminal):
        self.assertEqual((self.work / "modes-after").read_text(),
                         (self.work / "modes-before").read_text(), "terminal modes changed")
        self.assertEqual(terminal.pane("alternate_on"), "0")
        self.assertEqual(terminal.pane("cursor_flag"), "1")

    def test_status_screen_of_a_walk(self):
        self.add_later_archive(self.drive / "GAMES")
        terminal = self.start(["/a", "x:"])
        terminal.wait_for_text("DOOM.ZIP")
        self.wait_until_both_under_way(terminal)
        expected = status_screen_rows()
        screen = terminal.screen()
        for row in range(25):
            if row + 1 in (8, 13):  # the rows with values in their fields
                continue
            self.assertEqual(screen[row], expected[row], f"row {row + 1}")
        self.assertEqual(screen[7], expected[7][:6] + "X:\\GAMES" + expected[7][14:])
        self.assertEqual(screen[12][9:20], "│  1      │")
        self.assertEqual(screen[12][27:45], "│  DOOM.ZIP      │")
        self.assertEqual(screen[12][52:71], "│ 12,345          │")

        styled = terminal.styled_screen()
        cells = [  # (column, row, character, foreground, background), 1-based
            (1, 1, "█", BLUE, WHITE),                        # backdrop
            (13, 1, "┌", WHITE + BRIGHT, RED),              # title box
            (23, 2, "Z", WHITE + BRIGHT, RED),
            (1, 2, "═", WHITE, BLUE),                        # title rule
            (66, 2, "═", WHITE, BLACK),                      # rule cell in the shadow
            (66, 4, "█", BLACK, BLACK),                      # shadow
            (5, 7, "┌", WHITE + BRIGHT, MAGENTA),            # Current Directory panel
            (7, 8, "X", YELLOW + BRIGHT, MAGENTA),           # its field
            (13, 13, "1", YELLOW + BRIGHT, GREEN),           # Count field
            (28, 12, "┌", WHITE + BRIGHT, GREEN),            # Current File panel
            (14, 17, "┌", WHITE + BRIGHT, CYAN),             # Bytes Before panel
        ]
        for column, row, character, foreground, background in cells:
            cell = styled[row - 1][column - 1]
            self.assertEqual(cell[:3], (character, foreground, background), f"({column}, {row})")
        self.assertEqual(terminal.pane("cursor_flag"), "0")  # hidden during the walk
        self.assertNotIn("/dev/pts", self.child_fds.read_text())

        self.go.touch()
        terminal.wait_for_text("Finished processing - hit any key to exit")

        # A terminal made smaller loses part of the screen; made larger again, it is redrawn.
        before = terminal.screen()
        terminal.tmux("resize-window", "-t", "main", "-x", "60", "-y", "20")
        terminal.wait_for("the smaller window", lambda: len(terminal.screen()[0]) == 60)
        terminal.tmux("resize-window", "-t", "main", "-x", "80", "-y", "25")
        terminal.wait_for("the redrawn screen", lambda: terminal.screen() == before)
        prompt = terminal.styled_screen()[21][18]
        self.assertEqual(prompt, ("F", RED + BRIGHT, BLUE, True))  # blinking light red on blue
        terminal.send("Enter")
        self.assertEqual(terminal.wait_for_end(), 0)
        self.assert_terminal_restored(terminal)

    def test_a_long_host_name_is_shown_by_its_alias_inside_its_panel(self):
        (self.drive / "GAMES" / "DOOM.ZIP").rename(
            self.drive / "GAMES" / "this_is_a_very_long_archive_name_v2.zip")
        self.add_later_archive(self.drive / "GAMES")
        terminal = self.start(["/a", "x:"])
        terminal.wait_for_text("THIS_I~1.ZIP")
        self.wait_until_both_under_way(terminal)
        screen = terminal.screen()
        self.assertEqual(screen[12][27:45], "│  THIS_I~1.ZIP  │")
        self.assertEqual(screen[12][52:71], "│ 12,345          │")
        self.go.touch()
        terminal.wait_for_text("Finished processing - hit any key to exit")
        terminal.send("Enter")
        self.assertEqual(terminal.wait_for_end(), 0)

    def test_a_deep_directory_stays_inside_its_box(self):
        # 22 folders of 8 characters: a Current Directory of 200 characters, drive included.
        deep = self.drive.joinpath(*[f"DEEPER{n:02}" for n in range(1, 23)])
        deep.mkdir(parents=True)
        (deep / "DEEP.ZIP").write_bytes(bytes(10))
        (self.drive / "GAMES" / "DOOM.ZIP").unlink()
        self.add_later_archive(deep)
        terminal = self.start(["/a", "x:"])
        terminal.wait_for_text("DEEP.ZIP")
        self.wait_until_both_under_way(terminal)
        expected = status_screen_rows()
        screen = terminal.screen()
        path = "X:\\" + "\\".join(f"DEEPER{n:02}" for n in range(1, 23))
        self.assertEqual(len(path), 200)
        # The field holds the path's first 68 characters, between the panel's own cells.
        self.assertEqual(screen[7], expected[7][:6] + path[:68] + expected[7][74:])
        for row in range(25):
            if row + 1 not in (8, 13):
                self.assertEqual(screen[row], expected[row], f"row {row + 1}")
        self.go.touch()
        terminal.wait_for_text("Finished processing - hit any key to exit")
        terminal.send("Enter")
        self.assertEqual(terminal.wait_for_end(), 0)

    def test_a_terminal_that_cannot_show_the_screen_gets_lines(self):
        notice = ("deklutr: the screen needs a terminal of at least 80x25 and this one is 70x20; "
                  "writing lines instead")
        cases = [  # (name, window size, environment, the notice on standard error)
            ("too small", (70, 20), {}, notice),
            ("TERM empty", (80, 25), {"TERM": ""}, None),
            ("TERM=dumb", (80, 25), {"TERM": "dumb"}, None),
        ]
        self.go.touch()
        for name, size, environment, told in cases:
            with self.subTest(name):
                for leftover in ("modes-before", "modes-after", "exit-code"):
                    (self.work / leftover).unlink(missing_ok=True)
                terminal = self.start(["/a", "x:"], environment, size=size)
                self.assertEqual(terminal.wait_for_end(), 0)  # no prompt to answer
                rows = terminal.screen()
                screen = "\n".join(rows)
                if told:
                    self.assertIn(told, "".join(rows))
                else:
                    self.assertNotIn("deklutr: the screen needs", screen)
                self.assertIn("X:\\GAMES\\DOOM.ZIP", screen)
                self.assertIn("1 files processed totaling 12,345", screen)
                self.assertNotIn("Current Directory", screen)
                self.assert_terminal_restored(terminal)
                terminal.close()

    def test_the_screen_with_keys_from_elsewhere_never_waits(self):
        # Standard input a pipe that stays open and silent, as in CI: the screen is drawn, and
        # the closing prompt ends the run at once, with nothing typed.
        # Keys that do come are still read: Esc from the pipe aborts, and its prompt passes too.
        for name, feed, code in (("open pipe", "sleep 600", 0),
                                 ("Esc from the pipe", "printf '\\033'; sleep 600", 1)):
            with self.subTest(name):
                for leftover in ("go", "modes-before", "modes-after", "exit-code"):
                    (self.work / leftover).unlink(missing_ok=True)
                terminal = self.start(["/a", "x:"], feed=feed)
                if code == 0:
                    terminal.wait_for_text("Current Directory")
                self.go.touch()
                self.assertEqual(terminal.wait_for_end(), code)
                self.assert_terminal_restored(terminal)
                terminal.close()

    def test_lines_to_a_file_show_progress_on_the_terminal(self):
        out = self.work / "walk.txt"
        self.add_later_archive(self.drive / "GAMES")
        terminal = self.start(["/a", "x:"], redirect=f"> '{out}'")
        progress = "deklutr: 1 archive, 0 bytes saved, X:\\GAMES"
        terminal.wait_for_text(progress)
        self.wait_until_both_under_way(terminal)
        # The first archive's, while it is under way: not the later one's folder.
        self.assertEqual(terminal.screen()[0].rstrip(), progress)
        self.go.touch()
        self.assertEqual(terminal.wait_for_end(), 0)
        # Taken away at the end: nothing of it is left on the terminal.
        terminal.wait_for("the progress line to go",
                          lambda: not any("archive," in row for row in terminal.screen()))
        # The archive's record lines (each begins with a tab) are left out here.
        lines = [line for line in out.read_text().splitlines() if not line.startswith("\t")]
        self.assertEqual(lines[0], f"X:\\GAMES\\DOOM.ZIP\t{self.drive}/GAMES/DOOM.ZIP\t12345\t12345")
        self.assertEqual(lines[1],
                         f"X:\\GAMES\\LATER\\LATE.ZIP\t{self.drive}/GAMES/LATER/LATE.ZIP\t777\t777")
        self.assertTrue(lines[2].startswith("2 files processed totaling 13,122"))
        self.assertEqual(len(lines), 5)

    def test_esc_alone_aborts_the_walk(self):
        self.add_later_archive(self.drive / "GAMES")
        terminal = self.start(["/a", "x:"])
        terminal.wait_for_text("DOOM.ZIP")
        self.wait_until_both_under_way(terminal)
        terminal.send("Escape")
        self.go.touch()
        terminal.wait_for_text("User aborted process - hit any key to exit")
        terminal.send("Enter")
        self.assertEqual(terminal.wait_for_end(), 1)
        self.assert_terminal_restored(terminal)
        terminal.wait_for_text("User aborted processing.")

    def test_monochrome_without_colour(self):
        self.add_later_archive(self.drive / "GAMES")
        terminal = self.start(["/a", "x:"], {"NO_COLOR": "1"})
        terminal.wait_for_text("DOOM.ZIP")
        self.wait_until_both_under_way(terminal)
        screen = terminal.screen()
        self.assertTrue(screen[0].startswith("░░░░░░░░░░░░┌═"))
        self.assertEqual(screen[7][6:15], "X:\\GAMES ")
        self.assertEqual(screen[12][27:45], "│  DOOM.ZIP      │")
        self.go.touch()
        terminal.wait_for_text("Finished processing")
        terminal.send("Enter")
        self.assertEqual(terminal.wait_for_end(), 0)
        self.assert_terminal_restored(terminal)

    def test_every_end_gives_the_terminal_back(self):
        def no_action(terminal):
            self.go.touch()

        def ctrl_c(terminal):
            self.go.touch()
            terminal.wait_for_text("Finished processing")
            terminal.send("C-c")

        def signal_to(number):
            def send(terminal):
                terminal.wait_for_text("DOOM.ZIP")
                os.kill(terminal.program_pid(), number)
                self.go.touch()
            return send

        # A log with no write bit passes the preparation (root too is refused it): the first
        # archive's line ends the walk with runtime error 5.
        log = self.drive / "DEKLUTR.FLS"

        def read_only_log(terminal):
            self.go.touch()

        cases = [
            # (name, arguments, what the test does,
            #  exit code (None: any but 0), a text the last screen shows)
            ("normal end", [], no_action, 0,
             "USAGE: DEKLUTR </i> </a d: or /s filename.ZIP>"),
            ("runtime error", ["/a", "x:"], read_only_log, 5, "Runtime error 005 at"),
            ("Ctrl-C", ["/a", "x:"], ctrl_c, 255,
             "Finished processing - hit any key to exit"),
            ("SIGTERM", ["/a", "x:"], signal_to(signal.SIGTERM), 255, "DOOM.ZIP"),
            ("SIGHUP", ["/a", "x:"], signal_to(signal.SIGHUP), 255, "DOOM.ZIP"),
            ("abort", ["/a", "x:"], signal_to(signal.SIGABRT), 128 + signal.SIGABRT, None),
            # A sanitizer build reports this one itself and exits with its own code.
            ("fault", ["/a", "x:"], signal_to(signal.SIGSEGV), None, None),
        ]
        for name, arguments, action, code, shown in cases:
            with self.subTest(name):
                for leftover in ("go", "modes-before", "modes-after", "exit-code"):
                    (self.work / leftover).unlink(missing_ok=True)
                log.touch()
                log.chmod(0o444 if action is read_only_log else 0o644)
                terminal = self.start(arguments)
                action(terminal)
                exit_code = terminal.wait_for_end()
                if code is None:
                    self.assertNotEqual(exit_code, 0)
                else:
                    self.assertEqual(exit_code, code)
                self.assert_terminal_restored(terminal)
                if shown is not None:
                    # The last screen stays readable on the terminal as text.
                    terminal.wait_for_text(shown)
                terminal.close()


if __name__ == "__main__":
    unittest.main()
