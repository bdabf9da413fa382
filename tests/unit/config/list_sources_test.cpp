/*
 * Runs the whole program on a virtual machine to check which folder supplies DEKLUTR.LST and
 * DEKLUTR.CMT. DEKLUTR_LISTS comes first, then the folders of settings in the order given, then
 * the current directory. Each test sets up environment, folders and files before RunProgram, then
 * looks at the exit code, the screen, standard error and the child commands. One group of cases
 * expects a folder to serve, another expects exit code 15 for a folder that was chosen but cannot
 * be used, and the last two tests check the report when no list is found.
 */
#include "config/list_sources.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "control/run_program.h"
#include "support/table_cases.h"
#include "support/virtual_run.h"

namespace dkl {
namespace {

using testing::ForEachCase;
using testing::MachineWith;
using testing::RowText;
using testing::WithTail;

// A drive L: stands for the host folder /mnt/l on the virtual machine. The host's folders of
// settings are given as its rules would give them (platform/host tests those rules).
struct SourceCase {
  std::string name;
  std::map<Bytes, Bytes> environment;
  std::vector<ConfigFolder> config_folders;
  std::vector<Bytes> list_folders;  // folders on C: given DEKLUTR.LST and DEKLUTR.CMT
  std::string list_path;            // the list path the first command carries
};

// The flag is true for the user's own folder and false for a system one. The path is the parent:
// the program looks in its deklutr subfolder, here C:\CFG\DEKLUTR.
const ConfigFolder kUserCfg{true, "/mnt/c/cfg/"};

// The first case puts lists in C:\CFG\DEKLUTR without naming that folder as a source, so they must
// be ignored. The last creates the system's folder before the user's, so the order of creation
// cannot explain the result.
const std::vector<SourceCase> kSourceCases = {
    {"nothing set: the current directory", {}, {}, {"C:\\CFG\\DEKLUTR"}, "DEKLUTR.LST"},
    {"DEKLUTR_LISTS",
     {{"DEKLUTR_LISTS", "/mnt/c/lists"}},
     {kUserCfg},
     {"C:\\LISTS", "C:\\CFG\\DEKLUTR"},
     "C:\\LISTS\\DEKLUTR.LST"},
    {"DEKLUTR_LISTS set empty counts as unset",
     {{"DEKLUTR_LISTS", ""}},
     {kUserCfg},
     {"C:\\CFG\\DEKLUTR"},
     "C:\\CFG\\DEKLUTR\\DEKLUTR.LST"},
    {"the user's config folder",
     {},
     {kUserCfg},
     {"C:\\CFG\\DEKLUTR"},
     "C:\\CFG\\DEKLUTR\\DEKLUTR.LST"},
    {"a dotted folder of settings, by its DOS alias",
     {},
     {{true, "/mnt/c/home/me/.config/"}},
     {"C:\\HOME\\ME\\.config\\deklutr"},
     "C:\\HOME\\ME\\CONFIG~1\\DEKLUTR\\DEKLUTR.LST"},
    {"a user folder without the list gives way to the system's",
     {},
     {kUserCfg, {false, "/mnt/c/none/"}, {false, "/mnt/c/etc/xdg/"}},
     {"C:\\ETC\\XDG\\DEKLUTR"},
     "C:\\ETC\\XDG\\DEKLUTR\\DEKLUTR.LST"},
    {"the user's folder before the system's",
     {},
     {kUserCfg, {false, "/mnt/c/etc/xdg/"}},
     {"C:\\ETC\\XDG\\DEKLUTR", "C:\\CFG\\DEKLUTR"},
     "C:\\CFG\\DEKLUTR\\DEKLUTR.LST"},
};

TEST(ListSourcesTest, TheFirstSourceThatGivesAFolderServesTheCommands) {
  ForEachCase(kSourceCases, [](const SourceCase& c) {
    VirtualOptions options = WithTail("/s x.zip");
    options.current_directory = "\\UTIL";
    options.environment = c.environment;
    // This follows the copy of the case's environment, since that assignment replaces the whole
    // map and would drop COMSPEC.
    options.environment["COMSPEC"] = "C:\\COMMAND.COM";
    options.config_folders = c.config_folders;
    auto owned = MachineWith(options);
    VirtualMachine& vm = *owned;
    vm.set_any_program_runs(true);
    // The current directory always holds usable lists, so a source wrongly passed over shows up as
    // the bare name DEKLUTR.LST in the command, not as a failed run.
    vm.PutFile("C:\\UTIL\\DEKLUTR.LST", "X\r\n");
    vm.PutFile("C:\\UTIL\\DEKLUTR.CMT", "X\r\n");
    vm.MakeDirectory("C:\\UTIL\\cfg");
    for (const Bytes& folder : c.list_folders) {
      vm.PutFile(folder + "\\DEKLUTR.LST", "X\r\n");
      vm.PutFile(folder + "\\DEKLUTR.CMT", "X\r\n");
    }
    vm.PutFile("C:\\UTIL\\X.ZIP", "PK");
    EXPECT_EQ(RunProgram(vm), 0);
    // An assertion, because the next line indexes the runs. Only the first command is compared,
    // for example "/C PkZip x.zip -d @C:\LISTS\DEKLUTR.LST >nul".
    ASSERT_EQ(vm.child_runs().size(), 3u);
    EXPECT_EQ(vm.child_runs()[0].tail, "/C PkZip x.zip -d @" + c.list_path + " >nul");
    EXPECT_TRUE(vm.error_lines().empty());
  });
}

TEST(ListSourcesTest, AFolderThatCannotServeEndsWith15NamingIt) {
  // Eleven folders: the list command of an 8.3 archive name would pass a command tail.
  std::string deep = "/mnt/c";
  // The DOS form has 91 characters, or 103 with \DEKLUTR.LST. Around it the command adds 19
  // characters and an archive name of up to 12, which makes 134, while a DOS command tail holds
  // 126. Each name has at most 8 characters, so no shorter alias comes into play.
  for (int i = 0; i < 11; ++i) deep += "/folder" + std::to_string(i);
  struct Case {
    std::string name;
    std::map<Bytes, Bytes> environment;
    std::vector<ConfigFolder> config_folders;
    // Files that exist on the host but lie on no drive. They let a folder of settings be found to
    // hold the list although no DOS path leads to it.
    std::vector<std::string> unreached_files;
    std::string named;  // as the screen names it
    std::string cause;  // in the line on standard error
  };
  // A folder named by DEKLUTR_LISTS ends the search even when it does not exist, whereas a folder
  // of settings is chosen only if it holds the list. The user folder's case spells the file name
  // in lower case, which must count as well.
  const std::vector<Case> cases = {
      {"DEKLUTR_LISTS outside every drive",
       {{"DEKLUTR_LISTS", "/home/me/lists"}},
       {},
       {"/home/me/lists/DEKLUTR.LST"},
       "DEKLUTR_LISTS=/home/me/lists",
       "no mounted drive reaches it"},
      {"DEKLUTR_LISTS naming nothing (no fall-through to the user's folder)",
       {{"DEKLUTR_LISTS", "/mnt/c/missing"}},
       {{true, "/mnt/c/cfg/"}},
       {},
       "DEKLUTR_LISTS=/mnt/c/missing",
       "it is no folder"},
      {"a user folder holding the list outside every drive",
       {},
       {{true, "/home/me/.config/"}},
       {"/home/me/.config/deklutr/deklutr.lst"},
       "/home/me/.config/deklutr/",
       "no mounted drive reaches it"},
      {"a system folder outside every drive",
       {},
       {{false, "/etc/xdg/"}},
       {"/etc/xdg/deklutr/DEKLUTR.LST"},
       "/etc/xdg/deklutr/",
       "no mounted drive reaches it"},
      {"a DOS path no command line can carry",
       {{"DEKLUTR_LISTS", deep}},
       {},
       {},
       "DEKLUTR_LISTS=" + deep,
       "is too long for a command line"},
  };
  ForEachCase(cases, [](const Case& c) {
    VirtualOptions options = WithTail("/s x.zip");
    options.environment = c.environment;
    options.config_folders = c.config_folders;
    options.unreached_host_files = c.unreached_files;
    auto owned = MachineWith(options);
    VirtualMachine& vm = *owned;
    // Usable lists lie in the current directory and in C:\CFG\DEKLUTR, so ending with 15 shows
    // that the program does not quietly turn to another source.
    vm.PutFile("C:\\DEKLUTR.LST", "X\r\n");
    vm.PutFile("C:\\DEKLUTR.CMT", "X\r\n");
    vm.PutFile("C:\\CFG\\DEKLUTR\\DEKLUTR.LST", "X\r\n");
    vm.PutFile("C:\\CFG\\DEKLUTR\\DEKLUTR.CMT", "X\r\n");
    std::string deep_folder = "C:";
    for (int i = 0; i < 11; ++i) deep_folder += "\\FOLDER" + std::to_string(i);
    // The deep folder exists and has its list, which leaves the length of its path as the only
    // reason to refuse it.
    vm.PutFile(deep_folder + "\\DEKLUTR.LST", "X");
    vm.PutFile("C:\\X.ZIP", "PK");
    EXPECT_EQ(RunProgram(vm), 15);
    EXPECT_TRUE(testing::ScreenContains(vm, " Lists folder " + c.named + " not usable.  Exiting"));
    ASSERT_EQ(vm.error_lines().size(), 1u);
    EXPECT_NE(vm.error_lines()[0].find(c.named), std::string::npos) << vm.error_lines()[0];
    EXPECT_NE(vm.error_lines()[0].find(c.cause), std::string::npos) << vm.error_lines()[0];
    // The folder is refused before any command starts, so the archive is not touched.
    EXPECT_TRUE(vm.child_runs().empty());
  });
}

TEST(ListSourcesTest, AMissingListNamesThePlacesLookedInAndHowToSetThem) {
  VirtualOptions options = WithTail("/s x.zip");
  // The first folder exists but is empty, the second does not exist and the third lies on no
  // drive. All three are passed over with the same remark; being out of reach ends the run only
  // for a folder that holds the list.
  options.config_folders = {{true, "/mnt/c/cfg/"}, {false, "/mnt/c/a/"}, {false, "/b/"}};
  auto owned = MachineWith(options);
  VirtualMachine& vm = *owned;
  vm.MakeDirectory("C:\\CFG\\DEKLUTR");
  vm.PutFile("C:\\X.ZIP", "PK");
  EXPECT_EQ(RunProgram(vm), 15);
  EXPECT_EQ(RowText(vm, 1), " File DEKLUTR.LST not found.  Exiting");
  // The places appear in the order they are searched, followed by the hint as a line of its own.
  // The whole vector is compared, so an extra line would fail too.
  const std::vector<Bytes> expected = {
      "deklutr: the lists were looked for in: DEKLUTR_LISTS (unset); the folder stored by /i "
      "(none stored); /mnt/c/cfg/deklutr/ (no DEKLUTR.LST); /mnt/c/a/deklutr/ (no DEKLUTR.LST); "
      "/b/deklutr/ (no DEKLUTR.LST); the current directory, C:\\ (/mnt/c)",
      PerUserListsHint()};
  EXPECT_EQ(vm.error_lines(), expected);
}

// A folder of settings the host cannot find (no HOME under cron) is named among the places a
// missing list was looked in, with why.
TEST(ListSourcesTest, AMissingListSaysWhyTheUsersFolderIsMissing) {
  VirtualOptions options = WithTail("/s x.zip");
  // The third member gives the reason the folder cannot be located. It replaces the usual "no
  // DEKLUTR.LST" remark, and the search still goes on to the system's folder.
  options.config_folders = {{true, "~/.config/", "HOME is unset"}, {false, "/mnt/c/etc/xdg/"}};
  auto owned = MachineWith(options);
  VirtualMachine& vm = *owned;
  // The archive exists, so the missing list is what ends the run.
  vm.PutFile("C:\\X.ZIP", "PK");
  EXPECT_EQ(RunProgram(vm), 15);
  ASSERT_FALSE(vm.error_lines().empty());
  EXPECT_EQ(vm.error_lines()[0],
            "deklutr: the lists were looked for in: DEKLUTR_LISTS (unset); the folder stored by /i "
            "(none stored); ~/.config/deklutr/ (HOME is unset); /mnt/c/etc/xdg/deklutr/ (no "
            "DEKLUTR.LST); the current directory, C:\\ (/mnt/c)");
}

}  // namespace
}  // namespace dkl
