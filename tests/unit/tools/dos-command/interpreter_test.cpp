#include "interpreter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/host_fixtures.h"
#include "support/table_cases.h"

namespace dkl::tools {
namespace {

namespace fs = std::filesystem;
using dkl::testing::ForEachCase;
using dkl::testing::ReadHostFile;
using dkl::testing::ScopedEnv;
using dkl::testing::TempTree;

// The test process's own standard input and output, and its folder, put back after a command
// the interpreter ran in it.
class KeptProcessState {
 public:
  KeptProcessState() : input_(dup(STDIN_FILENO)), output_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
  }
  ~KeptProcessState() {
    std::fflush(stdout);
    dup2(input_, STDIN_FILENO);
    dup2(output_, STDOUT_FILENO);
    close(input_);
    close(output_);
    fs::current_path(folder_);
  }
  KeptProcessState(const KeptProcessState&) = delete;
  KeptProcessState& operator=(const KeptProcessState&) = delete;

 private:
  int input_;
  int output_;
  fs::path folder_ = fs::current_path();
};

// The lowest descriptor number free now: a descriptor the interpreter left open would take it.
int LowestFreeDescriptor() {
  const int probe = dup(STDERR_FILENO);
  close(probe);
  return probe;
}

// What a tool run in the interpreter's process saw.
struct SeenRun {
  std::vector<std::string> argv;
  std::string input;
  int lowest_free = -1;
};

TEST(RunInterpreter, RunsItsOwnExecutableInItsProcessAsTheExecWould) {
  struct Case {
    const char* name;
    const char* command;  // "mytool" is placed in the folder as the case says
    void (*place)(const fs::path& own, const fs::path& tool);
    const char* folder;  // "path" on PATH, "lib" beside the executable's own file
  };
  const std::vector<Case> cases = {
      {"a hard link", "/C MyTool a.zip -z <IN.TXT >OUT.TXT",
       [](const fs::path& own, const fs::path& tool) { fs::create_hard_link(own, tool); }, "path"},
      {"a symbolic link", "/C mytool.exe a.zip -z <IN.TXT >OUT.TXT",
       [](const fs::path& own, const fs::path& tool) { fs::create_symlink(own, tool); }, "path"},
      // Its own folder is that of the file it runs as, not that of the running process.
      {"beside its own file", "/C mytool a.zip -z <IN.TXT >OUT.TXT",
       [](const fs::path& own, const fs::path& tool) { fs::create_symlink(own, tool); }, "lib"},
  };
  ForEachCase(cases, [](const Case& c) {
    const TempTree tree;
    // Were it started instead of run here, it would end the test process with exit code 99.
    const fs::path own = tree.File("lib/own", "#!/bin/sh\nexit 99\n");
    fs::permissions(own, fs::perms::owner_all);
    tree.Directory("path");
    const fs::path tool = tree / c.folder / "mytool";
    c.place(own, tool);
    tree.File("work/IN.TXT", "the comment");
    const ScopedEnv path("PATH", (tree / "path").string());
    const ScopedEnv drive("DEKLUTR_DRIVE_C", std::nullopt);

    SeenRun seen;
    int code = -1;
    int lowest_free_before = -1;
    {
      const KeptProcessState kept;
      fs::current_path(tree / "work");
      lowest_free_before = LowestFreeDescriptor();
      const OwnExecutable executable{own, [&seen](const std::vector<std::string>& argv) {
                                       seen.argv = argv;
                                       char bytes[64];
                                       const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
                                       seen.input.assign(
                                           bytes, static_cast<std::size_t>(got > 0 ? got : 0));
                                       seen.lowest_free = LowestFreeDescriptor();
                                       std::fputs("the tool's line\n", stdout);
                                       return 7;
                                     }};
      code = RunInterpreter({c.command}, executable);
    }
    EXPECT_EQ(code, 7);
    EXPECT_EQ(seen.argv, (std::vector<std::string>{tool.string(), "a.zip", "-z"}));
    EXPECT_EQ(seen.input, "the comment");
    EXPECT_EQ(ReadHostFile(tree / "work" / "OUT.TXT"), "the tool's line\n");
    // None of the interpreter's own descriptors is left open for the tool.
    EXPECT_EQ(seen.lowest_free, lowest_free_before);
  });
}

}  // namespace
}  // namespace dkl::tools
