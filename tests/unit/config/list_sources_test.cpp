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
using testing::TestCase;
using testing::WithTail;

// A drive L: stands for the host folder /mnt/l on the virtual machine.
struct SourceCase {
  std::string name;
  std::map<Bytes, Bytes> environment;
  std::vector<Bytes> list_folders;  // folders on C: given DEKLUTR.LST and DEKLUTR.CMT
  std::string list_path;            // the list path the first command carries
};

const std::vector<SourceCase> kSourceCases = {
    {"nothing set: the current directory", {}, {"C:\\CFG\\DEKLUTR"}, "DEKLUTR.LST"},
    {"DEKLUTR_LISTS",
     {{"DEKLUTR_LISTS", "/mnt/c/lists"}, {"XDG_CONFIG_HOME", "/mnt/c/cfg"}},
     {"C:\\LISTS", "C:\\CFG\\DEKLUTR"},
     "C:\\LISTS\\DEKLUTR.LST"},
    {"DEKLUTR_LISTS set empty counts as unset",
     {{"DEKLUTR_LISTS", ""}, {"XDG_CONFIG_HOME", "/mnt/c/cfg"}},
     {"C:\\CFG\\DEKLUTR"},
     "C:\\CFG\\DEKLUTR\\DEKLUTR.LST"},
    {"the user's config folder",
     {{"XDG_CONFIG_HOME", "/mnt/c/cfg"}},
     {"C:\\CFG\\DEKLUTR"},
     "C:\\CFG\\DEKLUTR\\DEKLUTR.LST"},
    {"~/.config when XDG_CONFIG_HOME is unset",
     {{"HOME", "/mnt/c/home/me"}},
     {"C:\\HOME\\ME\\.config\\deklutr"},
     "C:\\HOME\\ME\\CONFIG~1\\DEKLUTR\\DEKLUTR.LST"},
    {"a relative XDG_CONFIG_HOME is ignored",
     {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/mnt/c/home"}},
     {"C:\\HOME\\.config\\deklutr", "C:\\UTIL\\cfg\\deklutr"},
     "C:\\HOME\\CONFIG~1\\DEKLUTR\\DEKLUTR.LST"},
    {"a user folder without the list gives way to the system's",
     {{"XDG_CONFIG_HOME", "/mnt/c/cfg"}, {"XDG_CONFIG_DIRS", "/mnt/c/none:/mnt/c/etc/xdg"}},
     {"C:\\ETC\\XDG\\DEKLUTR"},
     "C:\\ETC\\XDG\\DEKLUTR\\DEKLUTR.LST"},
    {"the user's folder before the system's",
     {{"XDG_CONFIG_HOME", "/mnt/c/cfg"}, {"XDG_CONFIG_DIRS", "/mnt/c/etc/xdg"}},
     {"C:\\ETC\\XDG\\DEKLUTR", "C:\\CFG\\DEKLUTR"},
     "C:\\CFG\\DEKLUTR\\DEKLUTR.LST"},
};

TEST(ListSourcesTest, TheFirstSourceThatGivesAFolderServesTheCommands) {
  ForEachCase(kSourceCases, [](const SourceCase& c) {
    VirtualOptions options = WithTail("/s x.zip");
    options.current_directory = "\\UTIL";
    options.environment = c.environment;
    options.environment["COMSPEC"] = "C:\\COMMAND.COM";
    auto owned = MachineWith(options);
    VirtualMachine& vm = *owned;
    vm.set_any_program_runs(true);
    vm.PutFile("C:\\UTIL\\DEKLUTR.LST", "X\r\n");
    vm.PutFile("C:\\UTIL\\DEKLUTR.CMT", "X\r\n");
    vm.MakeDirectory("C:\\UTIL\\cfg");
    for (const Bytes& folder : c.list_folders) {
      vm.PutFile(folder + "\\DEKLUTR.LST", "X\r\n");
      vm.PutFile(folder + "\\DEKLUTR.CMT", "X\r\n");
    }
    vm.PutFile("C:\\UTIL\\X.ZIP", "PK");
    EXPECT_EQ(RunProgram(vm), 0);
    ASSERT_EQ(vm.child_runs().size(), 3u);
    EXPECT_EQ(vm.child_runs()[0].tail, "/C PkZip x.zip -d @" + c.list_path + " >nul");
    EXPECT_TRUE(vm.error_lines().empty());
  });
}

TEST(ListSourcesTest, AFolderThatCannotServeEndsWith15NamingIt) {
  // Eleven folders: the list command of an 8.3 archive name would pass a command tail.
  std::string deep = "/mnt/c";
  for (int i = 0; i < 11; ++i) deep += "/folder" + std::to_string(i);
  struct Case {
    std::string name;
    std::map<Bytes, Bytes> environment;
    std::vector<std::string> unreached_files;
    std::string named;  // as the screen names it
    std::string cause;  // in the line on standard error
  };
  const std::vector<Case> cases = {
      {"DEKLUTR_LISTS outside every drive",
       {{"DEKLUTR_LISTS", "/home/me/lists"}},
       {"/home/me/lists/DEKLUTR.LST"},
       "DEKLUTR_LISTS=/home/me/lists",
       "no mounted drive reaches it"},
      {"DEKLUTR_LISTS naming nothing (no fall-through to the user's folder)",
       {{"DEKLUTR_LISTS", "/mnt/c/missing"}, {"XDG_CONFIG_HOME", "/mnt/c/cfg"}},
       {},
       "DEKLUTR_LISTS=/mnt/c/missing",
       "it is no folder"},
      {"a user folder holding the list outside every drive",
       {{"XDG_CONFIG_HOME", "/home/me/.config"}},
       {"/home/me/.config/deklutr/deklutr.lst"},
       "/home/me/.config/deklutr/",
       "no mounted drive reaches it"},
      {"a system folder outside every drive",
       {{"XDG_CONFIG_DIRS", "/etc/xdg"}},
       {"/etc/xdg/deklutr/DEKLUTR.LST"},
       "/etc/xdg/deklutr/",
       "no mounted drive reaches it"},
      {"a DOS path no command line can carry",
       {{"DEKLUTR_LISTS", deep}},
       {},
       "DEKLUTR_LISTS=" + deep,
       "is too long for a command line"},
  };
  ForEachCase(cases, [](const Case& c) {
    VirtualOptions options = WithTail("/s x.zip");
    options.environment = c.environment;
    options.unreached_host_files = c.unreached_files;
    auto owned = MachineWith(options);
    VirtualMachine& vm = *owned;
    vm.PutFile("C:\\DEKLUTR.LST", "X\r\n");
    vm.PutFile("C:\\DEKLUTR.CMT", "X\r\n");
    vm.PutFile("C:\\CFG\\DEKLUTR\\DEKLUTR.LST", "X\r\n");
    vm.PutFile("C:\\CFG\\DEKLUTR\\DEKLUTR.CMT", "X\r\n");
    std::string deep_folder = "C:";
    for (int i = 0; i < 11; ++i) deep_folder += "\\FOLDER" + std::to_string(i);
    vm.PutFile(deep_folder + "\\DEKLUTR.LST", "X");
    vm.PutFile("C:\\X.ZIP", "PK");
    EXPECT_EQ(RunProgram(vm), 15);
    EXPECT_TRUE(testing::ScreenContains(vm, " Lists folder " + c.named + " not usable.  Exiting"));
    ASSERT_EQ(vm.error_lines().size(), 1u);
    EXPECT_NE(vm.error_lines()[0].find(c.named), std::string::npos) << vm.error_lines()[0];
    EXPECT_NE(vm.error_lines()[0].find(c.cause), std::string::npos) << vm.error_lines()[0];
    EXPECT_TRUE(vm.child_runs().empty());
  });
}

TEST(ListSourcesTest, AMissingListNamesThePlacesLookedInAndHowToSetThem) {
  VirtualOptions options = WithTail("/s x.zip");
  options.environment = {{"XDG_CONFIG_HOME", "/mnt/c/cfg"}, {"XDG_CONFIG_DIRS", "/mnt/c/a:/b"}};
  auto owned = MachineWith(options);
  VirtualMachine& vm = *owned;
  vm.MakeDirectory("C:\\CFG\\DEKLUTR");
  vm.PutFile("C:\\X.ZIP", "PK");
  EXPECT_EQ(RunProgram(vm), 15);
  EXPECT_EQ(RowText(vm, 1), " File DEKLUTR.LST not found.  Exiting");
  const std::vector<Bytes> expected = {
      "deklutr: the lists were looked for in: DEKLUTR_LISTS (unset); the folder stored by /i "
      "(none stored); /mnt/c/cfg/deklutr/ (no DEKLUTR.LST); /mnt/c/a/deklutr/ (no DEKLUTR.LST); "
      "/b/deklutr/ (no DEKLUTR.LST); the current directory, C:\\ (/mnt/c)",
      PerUserListsHint()};
  EXPECT_EQ(vm.error_lines(), expected);
}

// Where the user's folder stands among the places a missing list names, by what the environment
// gives for it: a run without HOME (cron, a service) is told so.
TEST(ListSourcesTest, AMissingListSaysWhyThereIsNoUserFolder) {
  using Environment = std::map<Bytes, Bytes>;
  const std::vector<TestCase<Environment, std::string>> cases = {
      {{}, "~/.config/deklutr/ (HOME is unset)"},
      {{{"HOME", ""}}, "~/.config/deklutr/ (HOME is unset)"},
      {{{"HOME", "home/me"}}, "~/.config/deklutr/ (HOME=home/me is no absolute path)"},
      {{{"XDG_CONFIG_HOME", "cfg"}}, "~/.config/deklutr/ (HOME is unset)"},
      {{{"HOME", "/mnt/c/home/me"}}, "/mnt/c/home/me/.config/deklutr/ (no DEKLUTR.LST)"},
      {{{"XDG_CONFIG_HOME", "/mnt/c/cfg"}}, "/mnt/c/cfg/deklutr/ (no DEKLUTR.LST)"},
  };
  ForEachCase(cases, [](const auto& c) {
    VirtualOptions options = WithTail("/s x.zip");
    options.environment = c.in;
    options.environment["XDG_CONFIG_DIRS"] = "/mnt/c/etc/xdg";
    auto owned = MachineWith(options);
    VirtualMachine& vm = *owned;
    vm.PutFile("C:\\X.ZIP", "PK");
    EXPECT_EQ(RunProgram(vm), 15);
    ASSERT_FALSE(vm.error_lines().empty());
    EXPECT_EQ(vm.error_lines()[0],
              "deklutr: the lists were looked for in: DEKLUTR_LISTS (unset); the folder stored by "
              "/i (none stored); " +
                  c.out +
                  "; /mnt/c/etc/xdg/deklutr/ (no DEKLUTR.LST); the current directory, "
                  "C:\\ (/mnt/c)");
  });
}

}  // namespace
}  // namespace dkl
