"""The installed layout: `cmake --install` into a temporary DESTDIR, then /s and /a run from it
with the installed interpreter and tools (nothing of the build folder on the way), and the manual
pages rendered by man."""

import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

BIN = pathlib.Path(os.environ.get("DKL_BIN_DIR", "../../build/bin")).resolve()
BUILD = BIN.parent
PREFIX = "/usr"
SOURCE = pathlib.Path(__file__).resolve().parent.parent.parent


def readme_install_options():
    """The -D options of the configure command in the README's Install section."""
    readme = (SOURCE / "README.md").read_text()
    section = readme[readme.index("## Install"):]
    block = section[section.index("```sh"):section.index("```", section.index("```sh") + 5)]
    configure = next(line for line in block.splitlines() if line.startswith("cmake -S"))
    return re.findall(r"-D\S+", configure)


def readme_package_command():
    """The cpack command of the README's Install section, as arguments."""
    readme = (SOURCE / "README.md").read_text()
    line = next(line for line in readme[readme.index("## Install"):].splitlines()
                if "cpack" in line)
    return re.search(r"\((cd \S+ && )?(cpack[^)]*)\)", line).group(2).split()


# Lines of lintian that are neither errors nor warnings: notes, information, pedantry, and
# tags overridden with their reason in the package.
LINTIAN_QUIET = ("N:", "I:", "P:", "X:", "O:")


class InstallCommandsTest(unittest.TestCase):
    def test_the_product_configures_without_the_test_stack_and_packages_cleanly(self):
        # With GoogleTest, pkg-config (libzip) and Python made unfindable, the configure step
        # fails if any of them is looked for.
        with tempfile.TemporaryDirectory() as build:
            done = subprocess.run(
                ["cmake", "-S", str(SOURCE), "-B", build, *readme_install_options(),
                 "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                 "-DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON",
                 "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"],
                capture_output=True, timeout=300)
            self.assertEqual(done.returncode, 0, done.stdout.decode() + done.stderr.decode())
            cache = (pathlib.Path(build) / "CMakeCache.txt").read_text()
            self.assertNotIn("GTest_DIR", cache)
            self.assertNotIn("LIBZIP", cache)
            targets = subprocess.run(["cmake", "--build", build, "--target", "help"],
                                     capture_output=True, text=True, timeout=120).stdout
            self.assertIn("deklutr", targets)
            self.assertNotIn("_tests", targets)

            # The package as the README builds it, and what Debian's checker says of it.
            for command in (["cmake", "--build", build, "-j8"], readme_package_command()):
                done = subprocess.run(command, cwd=build, capture_output=True, timeout=900)
                self.assertEqual(done.returncode, 0, done.stdout.decode() + done.stderr.decode())
            packages = list(pathlib.Path(build).glob("deklutr_*.deb"))
            self.assertEqual(len(packages), 1, packages)
            done = subprocess.run(["lintian", str(packages[0])], capture_output=True, text=True,
                                  timeout=300)
            complaints = [line for line in done.stdout.splitlines()
                          if not line.startswith(LINTIAN_QUIET)]
            self.assertEqual(complaints, [], done.stdout + done.stderr)
            self.assertIn(packages[0].name, (SOURCE / "README.md").read_text())


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.destdir = pathlib.Path(cls.tmp.name) / "root"
        done = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", PREFIX],
                              env=dict(os.environ, DESTDIR=str(cls.destdir)),
                              capture_output=True, timeout=120)
        if done.returncode != 0:
            raise AssertionError(done.stdout.decode() + done.stderr.decode())
        cls.usr = cls.destdir / PREFIX.lstrip("/")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp.name))
        self.drive = self.work / "drive"
        doc = self.usr / "share/doc/deklutr"
        shutil.copytree(doc / "drive", self.drive)
        for name in ("DEKLUTR.LST", "DEKLUTR.CMT"):
            shutil.copy(doc / name, self.drive / name)
        self.env = {k: v for k, v in os.environ.items()
                    if (not k.startswith("DEKLUTR_") or k == "DEKLUTR_JOBS") and k != "COMSPEC"}
        self.env["PATH"] = "/usr/bin:/bin"  # nothing of the build on it
        self.env["DEKLUTR_DRIVE_D"] = str(self.drive)

    def run_installed(self, args, keys=b"", cwd=None):
        return subprocess.run([str(self.usr / "bin/deklutr"), *args], cwd=cwd or self.work,
                              env=self.env, input=keys, capture_output=True, timeout=120)

    def test_the_layout(self):
        expected = ["bin/deklutr", "libexec/deklutr/dos-command", "libexec/deklutr/pkzip",
                    "libexec/deklutr/nobadge", "share/man/man1/deklutr.1.gz",
                    "share/man/man1/deklutr-tools.1.gz", "share/doc/deklutr/DEKLUTR.LST",
                    "share/doc/deklutr/DEKLUTR.CMT", "share/doc/deklutr/DESKTOP.LST",
                    "share/doc/deklutr/drive/BBSTOOLS.ZIP", "share/doc/deklutr/copyright",
                    "share/doc/deklutr/changelog.Debian.gz", "share/lintian/overrides/deklutr"]
        for relative in expected:
            self.assertTrue((self.usr / relative).is_file(), relative)
        for relative in expected[:4]:
            self.assertTrue(os.access(self.usr / relative, os.X_OK), relative)
        # The interpreter and the tools are one executable under three names.
        tools = self.usr / "libexec/deklutr"
        for name in ("pkzip", "nobadge"):
            self.assertTrue(os.path.samefile(tools / name, tools / "dos-command"), name)

    def test_no_test_hook_is_installed_from_a_build_with_the_tests(self):
        # The kill and race tests' hook is linked into the copies in test-bin/ alone: nothing in
        # an installed program's environment can make it stop itself.
        installed = [self.usr / "bin/deklutr", self.usr / "libexec/deklutr/dos-command"]
        for program in installed:
            self.assertNotIn(b"DKL_TEST", program.read_bytes(), program)
        test_copies = BUILD / "test-bin"
        if test_copies.is_dir():
            for name in ("deklutr", "dos-command"):
                self.assertIn(b"DKL_TEST_KILL_AFTER_TAIL_STEP", (test_copies / name).read_bytes())

    def test_a_walk_and_one_archive_with_the_installed_tools(self):
        # The setting lives in the executable, which this DESTDIR lets the test write.
        self.assertEqual(self.run_installed(["/i"], b"Yd:\\\rY").returncode, 0)
        comment = (self.drive / "DEKLUTR.CMT").read_bytes()
        done = self.run_installed(["/a", "d:"])
        self.assertEqual(done.returncode, 0, done.stdout.decode(errors="replace"))
        log = (self.drive / "DEKLUTR.FLS").read_bytes()
        self.assertIn(b"D:\\GAMES\\", log)
        with zipfile.ZipFile(self.drive / "BBSTOOLS.ZIP") as archive:
            self.assertEqual(archive.comment, comment)

        one = self.drive / "GAMES" / "TETRIX.ZIP"
        shutil.copy(self.usr / "share/doc/deklutr/drive/GAMES/TETRIX.ZIP", one)
        done = self.run_installed(["/s", "D:\\GAMES\\TETRIX"], cwd=self.drive)
        self.assertEqual(done.returncode, 0, done.stdout.decode(errors="replace"))
        self.assertIn("Saving", done.stdout.decode())
        with zipfile.ZipFile(one) as archive:
            self.assertEqual(archive.comment, comment)

    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_the_manual_pages_render_without_warnings(self):
        for page in ("deklutr.1.gz", "deklutr-tools.1.gz"):
            with self.subTest(page=page):
                done = subprocess.run(
                    ["man", "--warnings", "-E", "UTF-8", "-l", str(self.usr / "share/man/man1" / page)],
                    env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat",
                             PAGER="cat"),
                    capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"")
                self.assertIn(b"deklutr", done.stdout)


if __name__ == "__main__":
    unittest.main()
