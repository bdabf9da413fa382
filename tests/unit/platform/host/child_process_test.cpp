#include "platform/host/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/host_fixtures.h"
#include "support/table_cases.h"

extern char** environ;

namespace dkl {
namespace {

namespace fs = std::filesystem;
using testing::ForEachCase;
using testing::TempTree;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A report's ignored signals without the C library's own two (32 and 33), which no program can
// set (a child keeps them as the test's own process got them) and none but the library sees.
std::string WithoutLibrarySignals(std::string report) {
  const std::string label = "SigIgn:\t";
  const std::size_t at = report.find(label);
  if (at == std::string::npos) return report;
  const std::size_t digits = at + label.size();
  uint64_t ignored = std::stoull(report.substr(digits, 16), nullptr, 16);
  ignored &= ~((uint64_t{1} << 31) | (uint64_t{1} << 32));
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(ignored));
  report.replace(digits, 16, text);
  return report;
}

// The state a run leaves a child to undo, set up in this process and put back afterwards: a
// caught, an ignored and a blocked signal besides the run's own ignored SIGPIPE, a descriptor
// marked close-on-exec and one not, and standard input with bytes read ahead into its buffer.
class RunState {
 public:
  RunState() {
    struct sigaction caught {};
    caught.sa_handler = [](int) {};
    ::sigaction(SIGUSR1, &caught, &old_usr1_);
    old_usr2_ = ::signal(SIGUSR2, SIG_IGN);
    old_pipe_ = ::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &blocked, &old_mask_);
    closed_on_exec_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    inherited_ = ::open("/dev/null", O_RDONLY);
    old_stdin_ = ::dup(STDIN_FILENO);
    int feed[2];
    if (::pipe(feed) != 0) throw std::runtime_error("pipe");
    ::dup2(feed[0], STDIN_FILENO);
    ::close(feed[0]);
    [[maybe_unused]] const auto sent = ::write(feed[1], "abc\n", 4);
    ::close(feed[1]);
    std::fgetc(stdin);  // "bc\n" stays in the buffer
  }
  ~RunState() {
    ::dup2(old_stdin_, STDIN_FILENO);
    ::close(old_stdin_);
    __fpurge(stdin);
    std::clearerr(stdin);
    ::close(closed_on_exec_);
    ::close(inherited_);
    ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    ::signal(SIGPIPE, old_pipe_);
    ::signal(SIGUSR2, old_usr2_);
    ::sigaction(SIGUSR1, &old_usr1_, nullptr);
  }
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  int closed_on_exec() const { return closed_on_exec_; }
  int inherited() const { return inherited_; }

 private:
  struct sigaction old_usr1_ {};
  sighandler_t old_usr2_ = SIG_DFL;
  sighandler_t old_pipe_ = SIG_DFL;
  sigset_t old_mask_{};
  int closed_on_exec_ = -1;
  int inherited_ = -1;
  int old_stdin_ = -1;
};

// Both ways of running a child, for the tests that expect the same of each. Run here, the
// program's code is this process's: it becomes the program, as the tools do when they start a
// program of their own.
ChildOutcome RunEitherWay(bool here, const ChildStart& start) {
  if (!here) return RunChild(start);
  return RunChildHere(start, [](const std::vector<std::string>& argv) {
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    ::execve(words[0], words.data(), environ);
    return 99;
  });
}

TEST(RunChildHere, TheChildSeesWhatAnExecOfTheProgramWouldGiveIt) {
  const TempTree tree;
  const fs::path work = tree.Directory("work");
  // A program that writes down what it was given: its folder, a variable, its standard input,
  // its open descriptors, and its ignored and blocked signals.
  const fs::path program = tree.File("report.sh",
                                     "#!/bin/sh\n"
                                     "{ pwd; echo \"$CHILD_VALUE\"; echo \"$@\"; cat; echo;\n"
                                     // The shell's own glob: a pipeline's stages would list
                                     // its pipes as they open and close, which races.
                                     "  for f in /proc/$$/fd/*; do printf '%s ' \"${f##*/}\"; done;"
                                     " echo; } >\"$1\"\n"
                                     // Read by a program of what it was started with, not of
                                     // the shell, which blocks signals while it starts others.
                                     "exec grep -E '^Sig(Blk|Ign)' /proc/self/status >>\"$1\"\n");
  ::chmod(program.c_str(), 0755);
  std::vector<std::string> reports;
  {
    const RunState state;
    for (const bool here : {false, true}) {
      const fs::path report = tree / (here ? "here.txt" : "exec.txt");
      const ChildStart start{program, report.native(), work, {"CHILD_VALUE=given"}};
      const ChildOutcome outcome = RunEitherWay(here, start);
      EXPECT_EQ(outcome.start_error, 0);
      EXPECT_EQ(outcome.end.code, 0);
      EXPECT_FALSE(outcome.end.stopped);
      reports.push_back(WithoutLibrarySignals(ReadAll(report)));
      EXPECT_NE(reports.back().find(work.native() + "\ngiven\n"), std::string::npos)
          << reports.back();
    }
  }
  // The same but for the report's own name.
  const std::string exec_report = reports[0];
  std::string here_report = reports[1];
  const std::size_t name = here_report.find("here.txt");
  ASSERT_NE(name, std::string::npos);
  here_report.replace(name, 8, "exec.txt");
  EXPECT_EQ(here_report, exec_report);
  // Nothing blocked; of the run's ignored signals only SIGUSR2 stays, not SIGPIPE.
  EXPECT_NE(exec_report.find("SigBlk:\t0000000000000000\nSigIgn:\t0000000000000800"),
            std::string::npos)
      << exec_report;
}

// The descriptor a child is handed keeps its number in the child, on both paths, though the run
// holds it close-on-exec; another close-on-exec descriptor still does not reach the child.
TEST(RunChildHere, TheChildInheritsTheDescriptorItIsHandedAndNoOther) {
  const TempTree tree;
  const fs::path work = tree.Directory("work");
  const fs::path program = tree.File("write.sh",
                                     "#!/bin/sh\n"
                                     "echo \"written to $RECORD\" >&$RECORD\n"
                                     "[ -e /proc/$$/fd/$OTHER ] && echo \"other open\" >&$RECORD\n"
                                     "exit 0\n");
  ::chmod(program.c_str(), 0755);
  for (const bool here : {false, true}) {
    const fs::path record_file = tree / (here ? "here.rec" : "exec.rec");
    const int record = ::open(record_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(record, 0);
    ASSERT_GE(other, 0);
    ChildStart start{
        program, "", work, {"RECORD=" + std::to_string(record), "OTHER=" + std::to_string(other)}};
    start.inherited_fd = record;
    const ChildOutcome outcome = RunEitherWay(here, start);
    EXPECT_EQ(outcome.start_error, 0);
    EXPECT_EQ(outcome.end.code, 0);
    // Still close-on-exec in the run.
    EXPECT_EQ(::fcntl(record, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(record);
    ::close(other);
    EXPECT_EQ(ReadAll(record_file), "written to " + std::to_string(record) + "\n") << here;
  }
}

TEST(RunChildHere, TheCodeRunHereStartsAsAFreshProgram) {
  const TempTree tree;
  const fs::path work = tree.Directory("work");
  const RunState state;
  const int closed_on_exec = state.closed_on_exec();
  const int inherited = state.inherited();
  const ChildOutcome outcome = RunChildHere(
      {"/nowhere/tool", "the tail", work, {"CHILD_VALUE=given"}},
      [&](const std::vector<std::string>& argv) {
        // Each check that fails sets its own bit of the exit code.
        int failed = 0;
        if (argv != std::vector<std::string>{"/nowhere/tool", "the tail"}) failed |= 1;
        if (std::fgetc(stdin) != EOF) failed |= 2;  // not the run's buffered input
        struct sigaction action {};
        ::sigaction(SIGUSR1, nullptr, &action);
        if (action.sa_handler != SIG_DFL) failed |= 4;
        ::sigaction(SIGUSR2, nullptr, &action);
        if (action.sa_handler != SIG_IGN) failed |= 8;  // an ignored signal stays ignored
        ::sigaction(SIGPIPE, nullptr, &action);
        if (action.sa_handler != SIG_DFL) failed |= 16;
        sigset_t mask;
        ::sigprocmask(SIG_SETMASK, nullptr, &mask);
        if (sigismember(&mask, SIGTERM) == 1) failed |= 32;
        if (::fcntl(closed_on_exec, F_GETFD) != -1 || ::fcntl(inherited, F_GETFD) == -1) {
          failed |= 64;
        }
        const char* value = std::getenv("CHILD_VALUE");
        std::error_code error;
        if (value == nullptr || std::string(value) != "given" || fs::current_path(error) != work) {
          failed |= 128;
        }
        return failed;
      });
  EXPECT_EQ(outcome.start_error, 0);
  EXPECT_EQ(outcome.end.code, 0) << "bits of the checks that failed";
  EXPECT_FALSE(outcome.end.stopped);
  // The run's own state is as it was.
  EXPECT_EQ(std::fgetc(stdin), 'b');
  struct sigaction action {};
  ::sigaction(SIGUSR2, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_IGN);
}

TEST(RunChildHere, EndsAsAProgramOfItsOwnWould) {
  struct Case {
    const char* name;
    int (*code)();
    bool directory_exists;
    ChildOutcome expected;
  };
  const std::vector<Case> cases = {
      {"an exit code", [] { return 7; }, true, {0, {7, false}}},
      {"only its low byte", [] { return 300; }, true, {0, {44, false}}},
      {"an exception no one catches",
       []() -> int { throw std::runtime_error("out of the tool"); },
       true,
       {0, {0, true}}},
      {"a signal", [] { return ::raise(SIGKILL); }, true, {0, {0, true}}},
      {"a folder that is gone", [] { return 0; }, false, {2, {0, false}}},
  };
  ForEachCase(cases, [](const Case& c) {
    const TempTree tree;
    const fs::path ran = tree / "ran";
    const fs::path folder = c.directory_exists ? tree.Directory("work") : tree / "gone";
    const ChildOutcome outcome =
        RunChildHere({"/nowhere/tool", "", folder, {}}, [&](const std::vector<std::string>&) {
          std::ofstream(ran) << "ran";
          return c.code();
        });
    EXPECT_EQ(outcome.start_error, c.expected.start_error);
    EXPECT_EQ(outcome.end.code, c.expected.end.code);
    EXPECT_EQ(outcome.end.stopped, c.expected.end.stopped);
    // A child that could not be set up runs nothing.
    EXPECT_EQ(fs::exists(ran), c.directory_exists);
  });
}

TEST(RunChild, AChildWhoseEndCannotBeLearnedIsNeverTakenForASuccess) {
  const TempTree tree;
  const fs::path work = tree.Directory("work");
  const fs::path program = tree.File("true.sh", "#!/bin/sh\nexit 0\n");
  ::chmod(program.c_str(), 0755);
  for (const bool here : {false, true}) {
    SCOPED_TRACE(here ? "run here" : "spawned");
    // Ignored SIGCHLD: the kernel reaps the child itself, and the wait finds none.
    const sighandler_t before = ::signal(SIGCHLD, SIG_IGN);
    const ChildOutcome outcome = RunEitherWay(here, {program, "", work, {}});
    ::signal(SIGCHLD, before);
    EXPECT_EQ(outcome.start_error, 0);
    EXPECT_TRUE(outcome.end.unknown);
    // Without it the same child's end is known.
    const ChildOutcome known = RunEitherWay(here, {program, "", work, {}});
    EXPECT_FALSE(known.end.unknown);
    EXPECT_EQ(known.end.code, 0);
  }
}

TEST(RunChild, TheChildLeadsAProcessGroupOfItsOwnAndRunsOnlyWhereItWasSent) {
  const TempTree tree;
  const fs::path work = tree.Directory("work");
  // Exit 0 when the process leads its group and runs in `work`; 1 or 2 when not.
  const fs::path program =
      tree.File("group.sh",
                "#!/bin/sh\n[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = \"$$\" ] || exit 1\n"
                "[ \"$(pwd)\" = \"" +
                    work.native() + "\" ] || exit 2\n");
  ::chmod(program.c_str(), 0755);
  for (const bool here : {false, true}) {
    SCOPED_TRACE(here ? "run here" : "spawned");
    const ChildOutcome outcome = RunEitherWay(here, {program, "", work, {}});
    EXPECT_EQ(outcome.start_error, 0);
    EXPECT_EQ(outcome.end.code, 0) << "1: not its own group; 2: another folder";
    // A folder that cannot be entered is a failed start, not a run elsewhere.
    const ChildOutcome gone = RunEitherWay(here, {program, "", tree / "gone", {}});
    EXPECT_EQ(gone.start_error, 2);
  }
}

// A child that cannot be set up or loaded ran nothing, and says so as a start error: never an
// end, which an exit code 0 would make a success.
TEST(RunChild, AChildThatCannotBeStartedIsAStartError) {
  const TempTree tree;
  const fs::path work = tree.Directory("work");
  const fs::path ran = tree / "ran";
  struct Case {
    const char* name;
    std::string program_text;  // the program's file, made executable; none when empty
    bool folder_exists;
    int inherited_fd;
  };
  const std::string runs = "#!/bin/sh\ntouch '" + ran.native() + "'\n";
  const std::vector<Case> cases = {
      {"an interpreter that is not there", "#!/nowhere/sh\ntouch '" + ran.native() + "'\n", true,
       -1},
      {"a file of no format a program has", "\x01\x02 not a program\n", true, -1},
      {"no file at all", "", true, -1},
      {"a folder to start in that is gone", runs, false, -1},
      {"a descriptor to hand down that is not open", runs, true, 987},
  };
  ForEachCase(cases, [&](const Case& c) {
    const fs::path program = tree / "program";
    fs::remove(program);
    if (!c.program_text.empty()) {
      std::ofstream(program) << c.program_text;
      ::chmod(program.c_str(), 0755);
    }
    ChildStart start{program, "", c.folder_exists ? work : tree / "gone", {}};
    start.inherited_fd = c.inherited_fd;
    const ChildOutcome outcome = RunChild(start);
    EXPECT_EQ(outcome.start_error, 2);
    EXPECT_FALSE(fs::exists(ran));
  });
}

TEST(RunChildHere, TheCodeRunHereStartsInTheCLocale) {
  const TempTree tree;
  const fs::path work = tree.Directory("work");
  // The run's terminal set a locale of its own; a program that was exec'd starts in C.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const ChildOutcome outcome =
      RunChildHere({"/nowhere/tool", "", work, {}}, [](const std::vector<std::string>&) {
        return std::string(std::setlocale(LC_CTYPE, nullptr)) == "C" ? 0 : 1;
      });
  std::setlocale(LC_CTYPE, before.c_str());
  EXPECT_EQ(outcome.start_error, 0);
  EXPECT_EQ(outcome.end.code, 0) << "the copy kept the run's locale";
}

TEST(RunChildHere, AProcessOfMoreThanOneThreadStartsTheProgramsFileInstead) {
  const TempTree tree;
  const fs::path work = tree.Directory("work");
  // The file ends with 3, the code run here with 4: the code tells which ran.
  const fs::path program = tree.File("three.sh", "#!/bin/sh\nexit 3\n");
  ::chmod(program.c_str(), 0755);
  const auto run = [&] {
    return RunChildHere({program, "", work, {}}, [](const std::vector<std::string>&) { return 4; });
  };
  std::mutex lock;
  std::condition_variable told;
  bool done = false;
  std::thread other([&] {
    std::unique_lock held(lock);
    told.wait(held, [&] { return done; });
  });
  const ChildOutcome with_two = run();
  {
    const std::lock_guard held(lock);
    done = true;
  }
  told.notify_one();
  other.join();
  EXPECT_EQ(with_two.end.code, 3) << "a process of two threads was copied";
  EXPECT_EQ(run().end.code, 4) << "a process of one thread was not copied";
}

}  // namespace
}  // namespace dkl
