"""The configuration screen on a real terminal (tmux, 80x25): a copy of the program is
configured by typing at its questions, then started again to see the stored directory used."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from test_terminal_screen import Terminal

BIN = pathlib.Path(os.environ.get("DKL_BIN_DIR", "../../build/bin"))
FIXTURE = (pathlib.Path(__file__).resolve().parent.parent /
           "unit/config/fixtures/first_question.txt")


def first_question_rows():
    lines = FIXTURE.read_text(encoding="utf-8").splitlines()
    start = lines.index("characters") + 1
    return lines[start:start + 25]


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class TerminalConfigTest(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="dkl-config-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.program = self.work / "deklutr"
        shutil.copy2(BIN / "deklutr", self.program)

    def test_configure_by_typing_then_restart(self):
        # The copy is configured: the record is stored into its own executable.
        terminal = Terminal(self.work, ["/i"], {}, self.work, program=self.program)
        self.addCleanup(terminal.close)

        terminal.wait_for_text("Do you wish to change anything : :")
        self.assertEqual(terminal.screen(), first_question_rows())
        self.assertEqual(terminal.pane("cursor_x"), "54")
        self.assertEqual(terminal.pane("cursor_y"), "14")

        terminal.send("y")
        terminal.wait_for_text("Drive & Directory")
        terminal.send("-l", "c:\\tools")
        terminal.wait_for_text("C:\\TOOLS")
        terminal.send("Enter")
        terminal.wait_for_text("Is all data correct Y/N/Q : :")
        terminal.send("Y")
        terminal.wait_for_text("Hit any key")
        screen = terminal.screen()
        self.assertEqual(screen[11][35:44], "┌═══════┐")  # no caption: one unbroken edge
        self.assertEqual(screen[12][35:44], "│ Done  │")
        self.assertEqual(screen[13][35:44], "└═══════┘")
        self.assertEqual(screen[19][33:44], "Hit any key")
        terminal.send("x")
        self.assertEqual(terminal.wait_for_end(), 0)
        self.assertIn(" Initilization complete.", terminal.screen())

        again = subprocess.run([str(self.program), "/s", "x.zip"], cwd=self.work,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(again.returncode, 15)
        self.assertEqual(again.stdout.decode().split("\n")[0],
                         " File C:\\TOOLS\\DEKLUTR.LST not found.  Exiting")


if __name__ == "__main__":
    unittest.main()
