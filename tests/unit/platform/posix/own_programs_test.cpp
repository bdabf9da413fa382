/*
 * Checks three ways to recognise a program file: by a given build ID, as the program now running,
 * and as the very same file. The test binary plays the executable through /proc/self/exe, and
 * Files lays out a copy of it with a symbolic link, a hard link and a script. The copy tells the
 * last two ways apart: it counts as this program but not as the same file.
 */
#include "platform/posix/own_programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/elf_build_id.h"
#include "platform/posix/unique_fd.h"
#include "support/host_fixtures.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

namespace fs = std::filesystem;

using testing::ForEachCase;
using testing::TempTree;

// This test program stands for the tools' executable: it carries a build ID of its own.
std::string OwnBuildId() {
  const UniqueFd self(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  // A missing build ID becomes an empty string, and the test that uses it stops at its assertion
  // before any case runs.
  return ElfBuildId(self.get()).value_or("");
}

struct Files {
  // The tree comes first because the paths after it are initialised from it, in the order of
  // declaration.
  TempTree tree;
  fs::path copy = tree / "copy";
  fs::path link = tree / "link";
  fs::path hard_link = tree / "hard";
  fs::path script = tree.File("script.sh", "#!/bin/sh\nexit 0\n");
  Files() {
    // Copies the executable behind the /proc link, not the link. The copy has to exist before the
    // hard link can be made.
    fs::copy_file("/proc/self/exe", copy);
    fs::create_symlink(copy, link);
    fs::create_hard_link(copy, hard_link);
  }
};

TEST(OwnPrograms, TheInterpreterOfTheToolsBuildIsKnownByItsBuildId) {
  const Files files;
  const std::string id = OwnBuildId();
  ASSERT_FALSE(id.empty());
  struct Case {
    std::string name;
    fs::path file;
    std::string build_id;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"a copy of the executable", files.copy, id, true},
      {"a link to it", files.link, id, true},
      {"a hard link to it", files.hard_link, id, true},
      // An ELF file with a build ID of its own is another build, not ours.
      {"a foreign program with a build ID", "/bin/true", id, false},
      {"a script", files.script, id, false},
      {"no build ID known", files.copy, "", false},
      {"a file that is not there", files.tree / "gone", id, false},
  };
  ForEachCase(cases,
              [](const Case& c) { EXPECT_EQ(HoldsToolsBuild(c.file, c.build_id), c.holds); });
}

TEST(OwnPrograms, ThisProgramIsKnownUnderAnyPathOrAsACopy) {
  const Files files;
  EXPECT_TRUE(IsThisProgram("/proc/self/exe"));
  EXPECT_TRUE(IsThisProgram(files.copy));
  EXPECT_TRUE(IsThisProgram(files.link));
  EXPECT_FALSE(IsThisProgram("/bin/true"));
  EXPECT_FALSE(IsThisProgram(files.script));
}

TEST(OwnPrograms, TheInterpretersOwnFileIsKnownByDeviceAndInode) {
  const Files files;
  struct Case {
    std::string name;
    fs::path other;
    bool same;
  };
  const std::vector<Case> cases = {
      {"the same path", files.copy, true},
      {"a link to it", files.link, true},
      {"a hard link to it", files.hard_link, true},
      // A copy holds the same code but is another file: it is started as any program is.
      {"a copy of it", "/proc/self/exe", false},
      {"a file that is not there", files.tree / "gone", false},
  };
  // The copy is the reference here, so /proc/self/exe takes the part of the other file with equal
  // contents.
  ForEachCase(cases, [&](const Case& c) { EXPECT_EQ(IsSameFile(files.copy, c.other), c.same); });
}

}  // namespace
}  // namespace dkl
