/*
 * Runs a HostMachine against a temporary folder tree and compares the DOS-style answers of its
 * services with what the host then holds. Tests build the machine through the base fixture, which
 * mounts the tree as D: by an environment variable. One derived fixture adds a small file that
 * plays the program's executable, for stores that replace it on close; another adds a shell script
 * that records how it was started. The console double writes into a log the fixture owns, so a
 * test can still read it after the machine has taken the console. Process-wide settings that a
 * test changes are put back within it.
 */
#include "platform/host/host_machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/host_fixtures.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

namespace fs = std::filesystem;
using testing::ExpectCases;
using testing::ForEachCase;
using testing::ReadHostFile;
using testing::ScopedEnv;
using testing::TempTree;
using testing::TestCase;

// Drive numbers count from zero at A:, so 2 is C:, 3 is D: and 25 is Z:.
constexpr uint8_t kD = 3;

// A console that records what the machine asks of it.
struct ConsoleLog {
  std::vector<bool> flushes;  // the force flag of each flush
  int other_services = 0;
  int finishes = 0;
  std::deque<BiosKey> keys;  // what PollKey and WaitKey hand out
  // Counts the calls made, including those that found no key, so a test can tell a fresh poll from
  // an answer the machine gave by itself.
  int polls = 0;
  int waits = 0;
};

// The machine owns the console while the fixture owns the log, held here by reference, so the log
// has to outlive the machine. Tests make their machines as locals, which go before the fixture's
// members do.
class RecordingConsole : public HostConsoleIo {
 public:
  explicit RecordingConsole(ConsoleLog& log) : log_(log) {}
  uint8_t StartupVideoMode() const override { return 3; }
  bool ScreenShown() const override { return true; }
  void Flush(const VideoAdapter&, bool force) override { log_.flushes.push_back(force); }
  // The key leaves the queue here, so the machine must hold on to a polled key until it is read; a
  // second poll would return the next one.
  std::optional<BiosKey> PollKey() override {
    ++log_.polls;
    if (log_.keys.empty()) return std::nullopt;
    const BiosKey key = log_.keys.front();
    log_.keys.pop_front();
    return key;
  }
  BiosKey WaitKey() override {
    ++log_.waits;
    // With no keys queued this answers Enter at once, so a test that waits for a key ends instead
    // of blocking.
    if (log_.keys.empty()) return {13, 0x1C};
    const BiosKey key = log_.keys.front();
    log_.keys.pop_front();
    return key;
  }
  void NoteOtherService() override { ++log_.other_services; }
  bool EndRequested() const override { return false; }
  void Finish(const VideoAdapter&) override { ++log_.finishes; }

 private:
  ConsoleLog& log_;
};

// Root passes the host's permission checks whatever the mode bits say, so tests that expect a
// refusal from those bits drop such cases or skip themselves.
bool IsRoot() {
  return ::geteuid() == 0;
}

// D: mounted on a temporary tree, current at its root.
class HostMachineTest : public ::testing::Test {
 protected:
  HostMachineTest() : drive_d_("DEKLUTR_DRIVE_D", tree_.root().native()) {}

  // A working directory set by the test is kept; without one the machine starts at the root of the
  // tree, which makes D: the current drive. Each machine gets its own console, but they share one
  // log, so counts add up if a test makes several.
  std::unique_ptr<HostMachine> MakeMachine(HostOptions options = {},
                                           std::vector<std::string> arguments = {}) {
    if (!options.working_directory) options.working_directory = tree_.root();
    return std::make_unique<HostMachine>(std::move(arguments),
                                         std::make_unique<RecordingConsole>(log_), options);
  }

  // Reads from the handle's current position, not from the start, so callers seek back first when
  // they have written. The loop ends on a read of zero bytes: for the ten bytes of "EXECUTABLE"
  // the reads give 7, 3 and 0. A failed read is noted as a test failure and the text so far is
  // returned, so the loop cannot spin on an error.
  static std::string ReadAll(Machine& machine, FileHandle handle) {
    std::string text;
    std::array<uint8_t, 7> buffer{};  // small, so reads come in pieces
    for (;;) {
      const auto read = machine.files().ReadFile(handle, buffer);
      EXPECT_TRUE(read.ok());
      if (!read.ok() || read.value == 0) return text;
      text.append(reinterpret_cast<const char*>(buffer.data()), read.value);
    }
  }

  // Passes the characters without a terminating zero, so the count in the result equals the text's
  // length when everything was written. Callers look at either the count or the error.
  static DosResult<uint32_t> Write(Machine& machine, FileHandle handle, std::string_view text) {
    return machine.files().WriteFile(
        handle, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }

  // The order of declaration matters: drive_d_ is built from the root of tree_, so the tree has to
  // exist first. Destruction runs the other way, and the variable is put back before the tree
  // goes.
  TempTree tree_;
  ScopedEnv drive_d_;
  ConsoleLog log_;
};

// --- Files by handle ---

TEST_F(HostMachineTest, CreatesWritesSeeksReadsAndTruncates) {
  auto machine = MakeMachine();
  const auto created = machine->files().CreateFile("D:\\NOTES.TXT", 0);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created.value, 5);  // after DOS's own five handles
  EXPECT_EQ(Write(*machine, created.value, "hello, world").value, 12u);
  EXPECT_EQ(machine->files().SeekFile(created.value, 0, SeekOrigin::kEnd).value, 12u);
  // 12 - 5 = 7, which is also where the truncation below cuts, since it takes no length of its own
  // and uses the current position. "world" goes and "hello, " stays.
  EXPECT_EQ(machine->files().SeekFile(created.value, -5, SeekOrigin::kCurrent).value, 7u);
  EXPECT_EQ(machine->files().TruncateFile(created.value), 0);
  EXPECT_EQ(machine->files().SeekFile(created.value, 0, SeekOrigin::kStart).value, 0u);
  EXPECT_EQ(ReadAll(*machine, created.value), "hello, ");
  EXPECT_EQ(machine->files().CloseFile(created.value), 0);
  EXPECT_EQ(ReadHostFile(tree_ / "NOTES.TXT"), "hello, ");

  // The closed handle is gone and its number comes round again.
  EXPECT_EQ(machine->files().CloseFile(created.value), 6);
  // Error 6 is DOS's invalid handle. The buffer is empty, so the handle has to be checked even
  // when there is nothing to read.
  EXPECT_EQ(machine->files().ReadFile(created.value, {}).error, 6);
  const auto reopened = machine->files().OpenFile("d:\\notes.txt", FileAccess::kRead);
  ASSERT_TRUE(reopened.ok());
  // The lowest free number is handed out again. The second open of the same file gets 6 and a
  // position of its own, so it does not disturb the read through the first.
  EXPECT_EQ(reopened.value, 5);
  const auto second = machine->files().OpenFile("D:\\NOTES.TXT", FileAccess::kRead);
  EXPECT_EQ(second.value, 6);
  EXPECT_EQ(ReadAll(*machine, reopened.value), "hello, ");
}

// DOS names have no case but host names do. Create has to find the existing old.fls and empty it;
// making OLD.FLS as typed would leave two files that DOS could not tell apart.
TEST_F(HostMachineTest, CreateReplacesTheCaseBlindMatch) {
  tree_.File("GAMES/old.fls", "old contents");
  auto machine = MakeMachine();
  const auto created = machine->files().CreateFile("D:\\GAMES\\OLD.FLS", 0);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(machine->files().CloseFile(created.value), 0);
  EXPECT_EQ(ReadHostFile(tree_ / "GAMES/old.fls"), "");
  EXPECT_FALSE(fs::exists(tree_ / "GAMES/OLD.FLS"));
}

TEST_F(HostMachineTest, CreateHonoursTheUmaskAndTheReadOnlyBit) {
  // A fixed mask keeps the expected modes free of the environment the tests run in: 0666 less 022
  // is 0644, and the read-only file ends as 0444. The mask belongs to the whole process, so it is
  // restored before the assertions, which may leave the test early.
  const mode_t old_mask = ::umask(022);
  auto machine = MakeMachine();
  const auto normal = machine->files().CreateFile("D:\\NORMAL.TXT", 0);
  const auto read_only = machine->files().CreateFile("D:\\LOCKED.TXT", attribute::kReadOnly);
  ::umask(old_mask);
  ASSERT_TRUE(normal.ok());
  ASSERT_TRUE(read_only.ok());
  // The new handle still writes, as DOS allows on the file it has just made read-only.
  EXPECT_EQ(Write(*machine, read_only.value, "x").value, 1u);
  machine->files().CloseFile(normal.value);
  machine->files().CloseFile(read_only.value);
  EXPECT_EQ(fs::status(tree_ / "NORMAL.TXT").permissions(), static_cast<fs::perms>(0644));
  EXPECT_EQ(fs::status(tree_ / "LOCKED.TXT").permissions(), static_cast<fs::perms>(0444));
}

// The numbers are DOS error codes: 2 for a file not found in a folder that exists, 3 for a path
// not found, 5 for access denied and 15 for an invalid drive. A name refused for its characters
// also gives 3.
TEST_F(HostMachineTest, OpenAndCreateFailLikeDos) {
  tree_.File("plain.txt", "p");
  tree_.File("locked.txt", "l");
  fs::permissions(tree_ / "locked.txt", fs::perms::owner_read);
  tree_.Directory("folder");
  ::mkfifo((tree_ / "pipe.zip").c_str(), 0600);
  // {path, whether to create it, the access of an open} and the error.
  std::vector<TestCase<std::tuple<std::string, bool, FileAccess>, uint16_t>> cases = {
      {{"D:\\MISSING.TXT", false, FileAccess::kRead}, 2},
      {{"D:\\NOPE\\MISSING.TXT", false, FileAccess::kRead}, 3},
      {{"D:\\NOPE\\NEW.TXT", true, FileAccess::kReadWrite}, 3},
      {{"D:\\FOLDER", false, FileAccess::kRead}, 5},
      {{"D:\\FOLDER", true, FileAccess::kReadWrite}, 5},
      // A pipe named like an archive is no file: refused at once instead of blocking the run.
      {{"D:\\PIPE.ZIP", false, FileAccess::kRead}, 5},
      {{"D:\\PIPE.ZIP", true, FileAccess::kReadWrite}, 5},
      // A new name that a command line could not carry.
      {{"D:\\A B.TXT", true, FileAccess::kReadWrite}, 3},
      {{"D:\\A;B.TXT", true, FileAccess::kReadWrite}, 3},
      {{"D:\\*.TXT", true, FileAccess::kReadWrite}, 3},
      {{"Q:\\X.TXT", false, FileAccess::kRead}, 15},
      {{"Q:\\X.TXT", true, FileAccess::kReadWrite}, 15},
  };
  // Root could open these for writing despite the mode, so the refusals are expected of other
  // users alone. Create is refused too, because it would empty a read-only file.
  if (!IsRoot()) {
    cases.push_back({{"D:\\LOCKED.TXT", false, FileAccess::kReadWrite}, 5});
    cases.push_back({{"D:\\LOCKED.TXT", false, FileAccess::kWrite}, 5});
    cases.push_back({{"D:\\LOCKED.TXT", true, FileAccess::kReadWrite}, 5});
  }
  auto machine = MakeMachine();
  // The access counts just for an open; the create cases carry one to fill the tuple. Both calls
  // return the same result type, so one expression picks between them.
  ExpectCases(cases, [&](const std::string& path, bool create, FileAccess access) {
    return (create ? machine->files().CreateFile(path, 0) : machine->files().OpenFile(path, access))
        .error;
  });
  // The error alone would not show that the name was refused before the host made a file.
  EXPECT_FALSE(fs::exists(tree_ / "A B.TXT"));
}

// Both handles are open on the same file at once, so each refusal comes from the access its own
// handle was opened with. The contents are compared last because a refused write or truncation
// must not have touched the file.
TEST_F(HostMachineTest, AHandleServesOnlyItsAccess) {
  tree_.File("data.bin", "data");
  auto machine = MakeMachine();
  const auto reader = machine->files().OpenFile("D:\\DATA.BIN", FileAccess::kRead);
  const auto writer = machine->files().OpenFile("D:\\DATA.BIN", FileAccess::kWrite);
  ASSERT_TRUE(reader.ok());
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ(Write(*machine, reader.value, "x").error, 5);
  std::array<uint8_t, 4> buffer{};
  EXPECT_EQ(machine->files().ReadFile(writer.value, buffer).error, 5);
  EXPECT_EQ(machine->files().TruncateFile(reader.value), 5);
  EXPECT_EQ(ReadHostFile(tree_ / "data.bin"), "data");
}

// One byte is enough, since a seek may go past the end. As an int32, 3 << 30 is -1073741824, yet
// from the start it has to land at 3221225472. From the end, 1 - 10 would be -9, which is refused.
TEST_F(HostMachineTest, SeekingFromTheStartTakesTheOffsetUnsigned) {
  tree_.File("big.bin", "b");
  auto machine = MakeMachine();
  const auto handle = machine->files().OpenFile("D:\\BIG.BIN", FileAccess::kRead).value;
  // 3 GiB: a negative int32, but from the start DOS reads CX:DX as unsigned.
  const auto offset = static_cast<int32_t>(static_cast<uint32_t>(3) << 30);
  EXPECT_EQ(machine->files().SeekFile(handle, offset, SeekOrigin::kStart).value, 3u << 30);
  // Before the start from anywhere else is an error, not a wrapped position.
  EXPECT_NE(machine->files().SeekFile(handle, -10, SeekOrigin::kEnd).error, 0);
}

// Seeks answer in 32 bits, so the size needs a call of its own. Cut to 32 bits, 5 GiB + 7 would
// come out as 1 GiB + 7.
TEST_F(HostMachineTest, TheSizeOfAFileReachesPast4GiBWhereSeeksStop) {
  const fs::path path = tree_.File("huge.bin", "PK");
  fs::resize_file(path, (uint64_t{5} << 30) + 7);  // sparse: nothing is written
  auto machine = MakeMachine();
  const auto handle = machine->files().OpenFile("D:\\HUGE.BIN", FileAccess::kRead).value;
  // Moves off the start first, so that the later check can tell a position left alone from one
  // that was reset to 0.
  EXPECT_EQ(machine->files().SeekFile(handle, 2, SeekOrigin::kStart).value, 2u);
  EXPECT_EQ(machine->files().FileSize(handle).value, (uint64_t{5} << 30) + 7);
  EXPECT_EQ(machine->files().SeekFile(handle, 0, SeekOrigin::kCurrent).value,
            2u);  // the position stays
  // A handle number that was never given out has no size and reports the invalid handle.
  EXPECT_EQ(machine->files().FileSize(handle + 40).error, dos_error::kInvalidHandle);
}

TEST_F(HostMachineTest, AFullDiskIsAShortWrite) {
  // The file-size limit stands in for a full disk: the host refuses the bytes past it.
  struct sigaction ignore {};
  struct sigaction old_action {};
  // Writing past the limit raises SIGXFSZ, whose default action ends the process. Ignored, the
  // write fails with an error the machine can turn into a short count.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_action);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  auto machine = MakeMachine();
  const auto handle = machine->files().CreateFile("D:\\FULL.TXT", 0).value;
  // Lowers the soft limit and keeps the hard one, because a process without privileges can raise
  // its soft limit again only as far as the hard limit.
  rlimit small = old_limit;
  small.rlim_cur = 10;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The first write has 16 bytes and room for 10. The second starts right at the limit and has
  // room for none. The limit and the signal are restored before any check, so that reporting a
  // failure is not itself held to ten bytes.
  const auto first = Write(*machine, handle, "0123456789abcdef");
  const auto second = Write(*machine, handle, "more");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &old_action, nullptr);

  // DOS reports a full disk as success with a smaller count, even when that count is 0. Callers
  // have to compare the count with what they asked for.
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(first.value, 10u);
  EXPECT_TRUE(second.ok());
  EXPECT_EQ(second.value, 0u);
  machine->files().CloseFile(handle);
  EXPECT_EQ(ReadHostFile(tree_ / "FULL.TXT"), "0123456789");
}

// --- The program's own file ---

class ProgramFileTest : public HostMachineTest {
 protected:
  // The base fixture is complete before this body runs, so the tree can be used here. The mode
  // 0751 is an unusual one: a replacement that took some default mode instead of copying the old
  // one would show.
  ProgramFileTest() {
    program_ = tree_.File("prog/deklutr", "EXECUTABLE");
    fs::permissions(program_, static_cast<fs::perms>(0751));
  }

  // Points the machine at the small text file, so a store replaces that file and not the running
  // test binary.
  std::unique_ptr<HostMachine> MakeProgramMachine() {
    HostOptions options;
    options.program_file_override = program_;
    return MakeMachine(options);
  }

  // Hidden names are listed too, so a temporary copy beside the executable would appear. The sort
  // is needed because a directory iterator gives no fixed order.
  std::vector<std::string> ProgramDirectoryNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(program_.parent_path())) {
      names.push_back(entry.path().filename().native());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Tells a replacement from a write in place: a rename brings a different inode to the path,
  // while writing into the existing file keeps it. Links are followed.
  static ino_t InodeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
  }

  fs::path program_;
};

TEST_F(ProgramFileTest, ReadOnlyOpenReadsTheExecutable) {
  fs::permissions(program_, static_cast<fs::perms>(0555));  // not writable: still readable
  auto machine = MakeProgramMachine();
  const auto opened = machine->files().OpenProgramFile(ProgramFileAccess::kReadOnly);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(ReadAll(*machine, opened.value), "EXECUTABLE");
  // The refusal comes with error 5, the same as for a plain file opened for reading.
  EXPECT_EQ(Write(*machine, opened.value, "x").error, 5);
  EXPECT_EQ(machine->files().CloseFile(opened.value), 0);
  // The path the program is told is the kernel's link to the running binary, even with the
  // override set; the override changes which file is opened.
  EXPECT_EQ(machine->invocation().ProgramPath(), "/proc/self/exe");
}

TEST_F(ProgramFileTest, AStoreReplacesTheExecutableByRenameKeepingItsMode) {
  const ino_t before = InodeOf(program_);
  auto machine = MakeProgramMachine();
  const auto opened = machine->files().OpenProgramFile(ProgramFileAccess::kUpdate);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(ReadAll(*machine, opened.value), "EXECUTABLE");
  // The write begins after "EXEC" and runs seven bytes, over the six of "UTABLE" and one past the
  // old end, so the store also has to cope with a file that grows.
  EXPECT_EQ(machine->files().SeekFile(opened.value, 4, SeekOrigin::kStart).value, 4u);
  EXPECT_EQ(Write(*machine, opened.value, "-RECORD").value, 7u);
  // Until the close, the executable is as it was.
  EXPECT_EQ(ReadHostFile(program_), "EXECUTABLE");
  // The handle sees its own writes before the close, although a reader of the executable's path
  // does not yet.
  EXPECT_EQ(machine->files().SeekFile(opened.value, 0, SeekOrigin::kStart).value, 0u);
  EXPECT_EQ(ReadAll(*machine, opened.value), "EXEC-RECORD");
  EXPECT_EQ(machine->files().CloseFile(opened.value), 0);

  EXPECT_EQ(ReadHostFile(program_), "EXEC-RECORD");
  // The old file still exists while its copy is being written, so the two cannot share an inode
  // number, and a change here proves the replacement.
  EXPECT_NE(InodeOf(program_), before);
  EXPECT_EQ(fs::status(program_).permissions(), static_cast<fs::perms>(0751));
  EXPECT_EQ(ProgramDirectoryNames(), std::vector<std::string>{"deklutr"});
}

// Opening for update is not enough to replace the file; a write is. With nothing written, close
// still succeeds, drops the copy and leaves the same inode in place.
TEST_F(ProgramFileTest, AnUnwrittenStoreLeavesTheExecutableAlone) {
  const ino_t before = InodeOf(program_);
  auto machine = MakeProgramMachine();
  const auto opened = machine->files().OpenProgramFile(ProgramFileAccess::kUpdate);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(ReadAll(*machine, opened.value), "EXECUTABLE");
  EXPECT_EQ(machine->files().CloseFile(opened.value), 0);
  EXPECT_EQ(InodeOf(program_), before);
  EXPECT_EQ(ProgramDirectoryNames(), std::vector<std::string>{"deklutr"});
}

// A rename onto the link's own path would turn the link into a plain file and leave the real
// executable as it was. The store therefore has to work on the link's target, in the target's
// folder.
TEST_F(ProgramFileTest, AStoreThroughALinkReplacesTheFileAndKeepsTheLink) {
  const fs::path link = tree_ / "link-to-deklutr";
  fs::create_symlink(program_, link);
  HostOptions options;
  options.program_file_override = link;
  auto machine = MakeMachine(options);
  const auto opened = machine->files().OpenProgramFile(ProgramFileAccess::kUpdate);
  ASSERT_TRUE(opened.ok());
  machine->files().SeekFile(opened.value, 0, SeekOrigin::kEnd);
  Write(*machine, opened.value, "+");
  EXPECT_EQ(machine->files().CloseFile(opened.value), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadHostFile(program_), "EXECUTABLE+");
}

TEST_F(ProgramFileTest, AStoreThatCannotCommitLeavesNoCopy) {
  auto machine = MakeProgramMachine();
  const auto opened = machine->files().OpenProgramFile(ProgramFileAccess::kUpdate);
  ASSERT_TRUE(opened.ok());
  Write(*machine, opened.value, "NEW");
  // Something the rename cannot replace has taken the executable's place.
  fs::remove(program_);
  fs::create_directory(program_);
  // A file inside keeps the directory from being removed as an empty one, so the obstacle stays
  // whichever way the commit tries to get past it.
  tree_.File("prog/deklutr/inside");
  // The commit happens in the close, so this is where its failure comes out. A caller that ignored
  // the result would take a lost store for a finished one.
  EXPECT_NE(machine->files().CloseFile(opened.value), 0);
  EXPECT_EQ(ProgramDirectoryNames(), std::vector<std::string>{"deklutr"});
  EXPECT_TRUE(fs::is_directory(program_));
}

TEST_F(ProgramFileTest, AStoreLeftOpenAtTheEndChangesNothing) {
  {
    // The machine lives in an inner scope so that it is destroyed with the handle still open. Its
    // destruction has to discard the written copy, since an unfinished store is not to reach the
    // executable.
    auto machine = MakeProgramMachine();
    const auto opened = machine->files().OpenProgramFile(ProgramFileAccess::kUpdate);
    ASSERT_TRUE(opened.ok());
    Write(*machine, opened.value, "NEW");
  }
  EXPECT_EQ(ReadHostFile(program_), "EXECUTABLE");
  EXPECT_EQ(ProgramDirectoryNames(), std::vector<std::string>{"deklutr"});
}

TEST_F(ProgramFileTest, NoCopyWhereTheDirectoryTakesNoNewFile) {
  if (IsRoot()) GTEST_SKIP() << "root writes into any directory";
  // Replacing by rename needs a new file in this folder, so taking away write permission there
  // stops the store at the open with error 5, before any data is written. The executable's own
  // mode has no part in it.
  fs::permissions(program_.parent_path(), static_cast<fs::perms>(0555));
  auto machine = MakeProgramMachine();
  EXPECT_EQ(machine->files().OpenProgramFile(ProgramFileAccess::kUpdate).error, 5);
  // The read-only open is unaffected.
  EXPECT_TRUE(machine->files().OpenProgramFile(ProgramFileAccess::kReadOnly).ok());
  // Permission is given back before the checks, since files cannot be removed from a folder that
  // is not writable.
  fs::permissions(program_.parent_path(), static_cast<fs::perms>(0755));
  EXPECT_EQ(ProgramDirectoryNames(), std::vector<std::string>{"deklutr"});
  EXPECT_EQ(ReadHostFile(program_), "EXECUTABLE");
}

TEST_F(ProgramFileTest, WhileAStoreWritesItsCopyHasNoName) {
  // So a store killed at any moment leaves nothing behind.
  const int probe = ::open(program_.parent_path().c_str(), O_TMPFILE | O_RDWR, 0600);
  // O_TMPFILE needs support from the filesystem. Where the probe fails, the promise tested here
  // cannot be kept, so the test is skipped.
  if (probe < 0) GTEST_SKIP() << "this filesystem makes no unnamed files";
  ::close(probe);
  auto machine = MakeProgramMachine();
  const auto opened = machine->files().OpenProgramFile(ProgramFileAccess::kUpdate);
  ASSERT_TRUE(opened.ok());
  machine->files().SeekFile(opened.value, 0, SeekOrigin::kEnd);
  Write(*machine, opened.value, "+RECORD");
  // The listing includes hidden names, so one entry means the half-written copy is not in the
  // folder under any name. It gets one during the close.
  EXPECT_EQ(ProgramDirectoryNames(), std::vector<std::string>{"deklutr"});
  EXPECT_EQ(machine->files().CloseFile(opened.value), 0);
  EXPECT_EQ(ProgramDirectoryNames(), std::vector<std::string>{"deklutr"});
  EXPECT_EQ(ReadHostFile(program_), "EXECUTABLE+RECORD");
}

// A leftover copy is known by its form: a dot, the program's name, a dot and six letters or
// digits. Each of the other names breaks that in one way: too short, a hyphen among the six, no
// leading dot, another program's name, seven characters, or a tilde for the second dot. Those may
// belong to someone else and have to stay.
TEST_F(ProgramFileTest, AStoreRemovesTheCopiesAKilledStoreLeftAndNothingElse) {
  const std::vector<std::string> others = {".deklutr.abc",  ".deklutr.ab-de1",  "deklutr.Ab12Cd",
                                           ".other.Ab12Cd", ".deklutr.Ab12Cde", ".deklutr~Ab12Cd"};
  tree_.File("prog/.deklutr.Ab12Cd", "half a copy");
  tree_.File("prog/.deklutr.zzzzzz", "another");
  for (const std::string& name : others) tree_.File("prog/" + name, "not ours");
  auto machine = MakeProgramMachine();
  const auto opened = machine->files().OpenProgramFile(ProgramFileAccess::kUpdate);
  ASSERT_TRUE(opened.ok());
  Write(*machine, opened.value, "NEW");
  EXPECT_EQ(machine->files().CloseFile(opened.value), 0);
  // The files that must survive plus the executable itself, sorted the way ProgramDirectoryNames
  // sorts.
  std::vector<std::string> expected = others;
  expected.push_back("deklutr");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ProgramDirectoryNames(), expected);
}

// --- Children ---

class ExecuteTest : public HostMachineTest {
 protected:
  // Children inherit the variable, which tells the script where to write. The script reads its
  // stream links before it redirects anything. Its first echo truncates the record and the rest
  // append, so the record describes the latest run alone.
  ExecuteTest() : record_env_("DKL_TEST_RECORD", (tree_ / "record.txt").native()) {
    // Records its arguments, where it ran and what its standard streams are.
    script_ = tree_.File("bin/Record.sh",
                         "#!/bin/sh\n"
                         "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                         "out=\"$DKL_TEST_RECORD\"\n"
                         "echo \"$#\" > \"$out\"\n"
                         "for a in \"$@\"; do echo \"[$a]\" >> \"$out\"; done\n"
                         "pwd >> \"$out\"\n"
                         "echo \"$streams\" >> \"$out\"\n");
    fs::permissions(script_, static_cast<fs::perms>(0755));
    // The mixed case lets tests enter the folder as D:\games\old and check that the child runs in
    // the host's own spelling of it.
    tree_.Directory("GAMES/Old");
  }

  std::string Record() const { return ReadHostFile(tree_ / "record.txt"); }

  // Builds the record of a run with exactly one argument. An empty tail still counts as one,
  // giving "1" and "[]". The three last lines mean that standard input, output and error are all
  // on /dev/null, so a child can neither take keys nor write over the screen.
  std::string Expected(const std::string& argument, const fs::path& directory) const {
    return "1\n[" + argument + "]\n" + directory.native() + "\n/dev/null\n/dev/null\n/dev/null\n";
  }

  ScopedEnv record_env_;
  fs::path script_;
};

TEST_F(ExecuteTest, RunsAHostProgramWithTheTailAsOneArgument) {
  auto machine = MakeMachine();
  ASSERT_EQ(machine->files().ChangeDirectory("D:\\games\\old"), 0);
  // Spaces, backslashes and the redirection all have to arrive as plain text in one argument. No
  // host shell may split the tail or act on ">nul".
  const Bytes tail = "/C PkZip X.ZIP -d @C:\\CFG\\DEKLUTR.LST >nul";
  EXPECT_EQ(machine->children().Execute(script_.native(), tail), 0);
  EXPECT_EQ(Record(), Expected(tail, tree_ / "GAMES/Old"));
}

TEST_F(ExecuteTest, RunsADosPathAndConvertsTheTail) {
  auto machine = MakeMachine();
  // In code page 437, 0x82 is é and 0xC9 is a double-line corner. The child receives both as
  // UTF-8.
  EXPECT_EQ(machine->children().Execute("D:\\BIN\\RECORD.SH", "caf\x82 \xC9"), 0);
  EXPECT_EQ(Record(), Expected("caf\u00E9 \u2554", tree_.root()));
  ASSERT_EQ(machine->files().ChangeDirectory("D:\\BIN"), 0);
  EXPECT_EQ(machine->children().Execute("record.sh", ""), 0);  // relative to the current directory
  EXPECT_EQ(Record(), Expected("", tree_ / "bin"));
}

TEST_F(ExecuteTest, CutsADosPathAt79ButNeverAHostPathAndTheTailAt126) {
  // A DOS path of exactly 79 characters, then text that must not count.
  const std::string folder(79 - std::string("D:\\\\R.SH").size(), 'd');
  fs::copy_file(script_, tree_.Directory(folder) / "r.sh");
  // The fixed parts, "D:\" and "\R.SH", take 8 characters, so the folder name gets 71 to reach 79.
  const Bytes dos_program = "D:\\" + folder + "\\R.SH";
  ASSERT_EQ(dos_program.size(), 79u);
  auto machine = MakeMachine();
  const Bytes tail(200, 'x');
  // With "IGNORED" added the path has 86 characters. Cut at 79 it names the script again, while
  // uncut it would name nothing. Of the 200 characters in the tail, 126 arrive.
  EXPECT_EQ(machine->children().Execute(dos_program + "IGNORED", tail), 0);
  EXPECT_EQ(Record(), Expected(std::string(126, 'x'), tree_.root()));

  // A host path is taken whole: cut, it would name another file or none.
  fs::remove(tree_ / "record.txt");
  // Ninety characters in one folder name take the path past 79 however short the temporary root
  // is. The old record was removed first, so it cannot pass for this run's.
  const fs::path deep = tree_.Directory(std::string(90, 'h'));
  fs::copy_file(script_, deep / "r.sh");
  ASSERT_GT((deep / "r.sh").native().size(), 79u);
  EXPECT_EQ(machine->children().Execute((deep / "r.sh").native(), "/C y"), 0);
  EXPECT_EQ(Record(), Expected("/C y", tree_.root()));
}

TEST_F(ExecuteTest, AProgramThatCannotRunIsNotFound) {
  tree_.File("bin/plain.txt", "not a program");
  auto machine = MakeMachine();
  // Every way of failing to start gives the one answer 2, also for a folder that does not exist or
  // a drive that is not mounted, where opening a file would answer 3 or 15.
  const std::vector<Bytes> cases = {
      "",
      (tree_ / "bin/missing").native(),
      (tree_ / "bin/plain.txt").native(),
      (tree_ / "bin").native(),
      "D:\\BIN\\MISSING.EXE",
      "D:\\NOPE\\X.EXE",
      "Q:\\COMMAND.COM",
  };
  ForEachCase(cases, [&](const Bytes& program) {
    EXPECT_EQ(machine->children().Execute(program, "/C x"), 2);
  });
  EXPECT_FALSE(fs::exists(tree_ / "record.txt"));
}

// A job's worker is a copy of the program, made only while the program runs one thread (a copy
// holds only the forking thread, and a lock another held stays taken in it). A program of more
// threads runs the job's commands itself, before Start returns, and hands back the same ends.
TEST_F(ExecuteTest, AJobRunsInAWorkerOnlyWhileTheProgramRunsOneThread) {
  const fs::path three = tree_.File("bin/three.sh", "#!/bin/sh\nexit 3\n");
  fs::permissions(three, static_cast<fs::perms>(0755));
  HostOptions options;
  options.jobs = 2;
  auto machine = MakeMachine(options);
  CommandJobs* jobs = machine->children().Jobs();
  ASSERT_NE(jobs, nullptr);
  for (const bool more_threads : {false, true}) {
    SCOPED_TRACE(more_threads ? "two threads" : "one thread");
    std::mutex lock;
    std::condition_variable told;
    bool done = false;
    // Left empty in the first pass, so that no second thread exists while the job starts.
    std::optional<std::thread> other;
    if (more_threads) {
      // The thread does nothing but exist. It sleeps until the flag is set, which keeps the
      // process at two threads for as long as the job runs.
      other.emplace([&] {
        std::unique_lock held(lock);
        told.wait(held, [&] { return done; });
      });
    }
    // The first command exits with 3 and the second still has to run, so a failing command does
    // not end its job. The second one writes the record, which is why the record's presence means
    // both are done.
    jobs->Start("X.ZIP", {{three.native(), ""}, {script_.native(), "second"}});
    // Run in the program, the commands are done when Start returns.
    const bool done_at_start = fs::exists(tree_ / "record.txt");
    // WaitForEnd comes back empty once no job is left, which ends the loop. One job was started,
    // so the last end kept is its end.
    std::optional<JobEnd> end;
    while (const std::optional<EndedJob> ended = jobs->WaitForEnd()) end = ended->end;
    EXPECT_FALSE(jobs->UnderWay());
    if (other) {
      {
        // The thread is released and joined before the first ASSERT after it starts, because
        // returning from the test with a joinable thread would end the whole process.
        const std::lock_guard held(lock);
        done = true;
      }
      told.notify_one();
      other->join();
    }
    // Checked in this pass alone: with a worker, the record may or may not exist by the time Start
    // returns, depending on how fast the worker gets on.
    if (more_threads) {
      EXPECT_TRUE(done_at_start);
    }
    ASSERT_TRUE(end.has_value());
    ASSERT_EQ(end->commands.size(), 2u);
    EXPECT_EQ(end->commands[0].start_error, 0);
    EXPECT_EQ(end->commands[0].end.code, 3);
    EXPECT_EQ(end->commands[1].end.code, 0);
    EXPECT_EQ(Record(), Expected("second", tree_.root()));
    // Otherwise the next pass would find this record and take it for its own.
    fs::remove(tree_ / "record.txt");
  }
}

// A job's commands of one program find it and open their folder once; each still runs with its
// own tail, in order, in that folder, and a program that cannot be found fails for each command
// that names it.
TEST_F(ExecuteTest, AJobsCommandsOfOneProgramEachRunWithTheirOwnTail) {
  const fs::path three = tree_.File("bin/three.sh", "#!/bin/sh\nexit 3\n");
  // Appends instead of truncating, so the record keeps the order of the runs. Its exit code is the
  // number of arguments, which is 1 when the tail arrives whole.
  const fs::path append = tree_.File(
      "bin/append.sh", "#!/bin/sh\necho \"[$1] $(pwd)\" >> \"$DKL_TEST_RECORD\"\nexit $#\n");
  for (const fs::path& file : {three, append}) {
    fs::permissions(file, static_cast<fs::perms>(0755));
  }
  HostOptions options;
  options.jobs = 2;
  auto machine = MakeMachine(options);
  ASSERT_EQ(machine->files().ChangeDirectory("D:\\games\\old"), 0);
  CommandJobs* jobs = machine->children().Jobs();
  ASSERT_NE(jobs, nullptr);
  // The programs are interleaved, so what was found for one must not be used for the next, and the
  // repeated names check that a remembered answer, found or not, serves again.
  jobs->Start("X.ZIP", {{append.native(), "one"},
                        {"D:\\NOPE.EXE", ""},
                        {three.native(), ""},
                        {append.native(), "two"},
                        {"D:\\NOPE.EXE", ""},
                        {append.native(), "three"}});
  std::optional<JobEnd> end;
  while (const std::optional<EndedJob> ended = jobs->WaitForEnd()) end = ended->end;
  ASSERT_TRUE(end.has_value());
  ASSERT_EQ(end->commands.size(), 6u);
  // Pairs of start error and exit code. {0, 1} is append.sh with one argument, {0, 3} is three.sh
  // and {2, 0} is a program not found, whose exit code is not compared since nothing ran.
  const std::vector<std::pair<uint16_t, uint8_t>> expected = {{0, 1}, {2, 0}, {0, 3},
                                                              {0, 1}, {2, 0}, {0, 1}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(end->commands[i].start_error, expected[i].first);
    if (expected[i].first == 0) {
      EXPECT_EQ(end->commands[i].end.code, expected[i].second);
    }
  }
  const std::string folder = (tree_ / "GAMES/Old").native();
  // Three lines in the order given show that the commands ran one after another and that neither
  // the failed starts nor the exit code 3 stopped the job.
  EXPECT_EQ(Record(), "[one] " + folder + "\n[two] " + folder + "\n[three] " + folder + "\n");
}

// In a preview each job's commands find their own working folder made, and it is gone once the
// job has ended: removed by its worker, or by the program when the worker was killed.
TEST_F(ExecuteTest, APreviewJobsWorkingFolderIsThereForItsCommandsAndGoneAfter) {
  const TempTree temp;  // outside the walked drive
  // The preview makes its folders under TMPDIR, so giving it an empty tree of its own lets the
  // test list exactly what is left behind.
  const ScopedEnv tmpdir("TMPDIR", temp.root().native());
  // Exits with 9 if the folder is not there, then puts a file in it, so the removal has to handle
  // a folder with contents. With "die" it kills its parent, which is the job's worker because the
  // program runs one thread here; were the command run in the program itself, the test process
  // would be the parent.
  const fs::path look = tree_.File("bin/look.sh",
                                   "#!/bin/sh\n"
                                   "[ -d \"$DEKLUTR_PREVIEW_DIR\" ] || exit 9\n"
                                   "echo copy > \"$DEKLUTR_PREVIEW_DIR/$1\"\n"
                                   "[ \"$1\" = die ] && kill -9 $PPID\n"
                                   "exit 0\n");
  fs::permissions(look, static_cast<fs::perms>(0755));
  HostOptions options;
  options.jobs = 2;
  auto machine = MakeMachine(options);
  ASSERT_TRUE(machine->children().BeginPreview("D:\\"));
  CommandJobs* jobs = machine->children().Jobs();
  ASSERT_NE(jobs, nullptr);
  const JobId lives = jobs->Start("A.ZIP", {{look.native(), "live"}, {look.native(), "again"}});
  const JobId dies = jobs->Start("B.ZIP", {{look.native(), "die"}});
  // Two jobs may run at once and end in either order, so the ends are kept by id.
  std::map<JobId, JobEnd> ends;
  while (std::optional<EndedJob> ended = jobs->WaitForEnd()) ends[ended->id] = ended->end;
  ASSERT_EQ(ends.size(), 2u);
  for (const JobCommandEnd& end : ends[lives].commands) {
    EXPECT_EQ(end.start_error, 0);
    EXPECT_EQ(end.end.code, 0);
  }
  // The worker died before it could report, so the exit code is not known. The command still has
  // its entry, marked unknown, and is not dropped or counted as a success.
  EXPECT_TRUE(ends[dies].commands.at(0).end.unknown);
  std::vector<fs::path> left;
  // Goes through subfolders as well, so a job's folder or a file in it would be counted along with
  // the preview's own.
  for (const auto& entry : fs::recursive_directory_iterator(temp.root())) left.push_back(entry);
  ASSERT_EQ(left.size(), 1u);  // the preview's own folder, still held
  EXPECT_TRUE(fs::is_directory(left[0]));
  machine->children().EndPreview();
  EXPECT_TRUE(fs::is_empty(temp.root()));
}

TEST_F(ExecuteTest, TheScreenIsShownBeforeTheChildRuns) {
  auto machine = MakeMachine();
  machine->children().Execute(script_.native(), "");
  ASSERT_FALSE(log_.flushes.empty());
  // The last flush has to be a forced one, as an unforced one leaves it to the display whether to
  // draw now.
  EXPECT_TRUE(log_.flushes.back());
}

// --- Command line, environment, keys, clock ---

TEST_F(HostMachineTest, TheCommandTailIsTheArgumentsInCodePage437) {
  // The arguments are joined with single spaces, with no space in front and no quotes around an
  // argument that contains one. Characters are converted from UTF-8: é becomes 0x82, and one that
  // code page 437 lacks becomes a question mark.
  const std::vector<TestCase<std::vector<std::string>, Bytes>> cases = {
      {{}, ""},
      {{"/s", "GAMES.ZIP"}, "/s GAMES.ZIP"},
      {{"/a", "d:"}, "/a d:"},
      {{"/s", "caf\u00E9.zip"}, "/s caf\x82.zip"},
      {{"/s", "\u65E5.zip"}, "/s ?.zip"},
      {{"two words"}, "two words"},
  };
  ExpectCases(cases, [&](const std::vector<std::string>& arguments) {
    return MakeMachine({}, arguments)->invocation().CommandTail();
  });
}

TEST_F(HostMachineTest, ComspecDefaultsToTheBundledInterpreter) {
  // The default lies beside the running binary, which here is the test program, so the expected
  // path is worked out in the same process.
  const fs::path own_directory = fs::read_symlink("/proc/self/exe").parent_path();
  // COMSPEC as the host has it and as the program sees it.
  const std::vector<TestCase<std::optional<std::string>, std::optional<Bytes>>> cases = {
      {std::nullopt, Bytes((own_directory / "dos-command").native())},
      {"", ""},  // set to nothing means none
      {"C:\\COMMAND.COM", "C:\\COMMAND.COM"},
      {"/opt/caf\u00E9/sh", "/opt/caf\x82/sh"},
  };
  auto machine = MakeMachine();
  ExpectCases(cases, [&](const std::optional<std::string>& host) {
    // The machine was made before this variable was set, so the answer has to come from the
    // environment at the time of the call, not from a copy taken at the start.
    const ScopedEnv comspec("COMSPEC", host);
    return machine->invocation().GetEnvironment("COMSPEC");
  });
  const ScopedEnv other("DKL_TEST_UNSET", std::nullopt);
  // The fallback belongs to COMSPEC. Another variable that is unset stays unset, which is
  // different from set to nothing.
  EXPECT_EQ(machine->invocation().GetEnvironment("DKL_TEST_UNSET"), std::nullopt);
}

// Of the five calls, the two tests for a key flush unforced, the two reads flush forced, and the
// last test flushes unforced again. The first read forces a flush even though its key is already
// at hand.
TEST_F(HostMachineTest, KeysPassThroughTheConsoleWithTheScreenShownFirst) {
  log_.keys = {{'a', 0}, {0, 0x48}};
  auto machine = MakeMachine();
  EXPECT_TRUE(machine->keyboard().KeyWaiting());
  EXPECT_TRUE(machine->keyboard().KeyWaiting());  // the key stays until it is read
  // The second test was answered from the key the first one had taken. Another poll would have
  // pulled the second key from the queue and lost one of them.
  EXPECT_EQ(log_.polls, 1);
  EXPECT_EQ(machine->keyboard().ReadKey().character, 'a');
  // The first read used up the held key and did not need to wait. The next one finds none held and
  // goes to the console.
  EXPECT_EQ(log_.waits, 0);
  // A key without a character has 0 there and is known by its scan code; 0x48 is the up arrow.
  const BiosKey up = machine->keyboard().ReadKey();
  EXPECT_EQ(up.character, 0);
  EXPECT_EQ(up.scan, 0x48);
  EXPECT_EQ(log_.waits, 1);
  EXPECT_FALSE(machine->keyboard().KeyWaiting());
  // Polls flush when the display likes; a wait always shows the screen first.
  EXPECT_EQ(log_.flushes, (std::vector<bool>{false, false, true, true, false}));
}

TEST_F(HostMachineTest, OnlyTheKeyTestLeavesTheStuckPollWatchRunning) {
  auto machine = MakeMachine();
  // A program that does nothing but test for keys is the case the watch looks for, so these calls
  // must not count as other work.
  for (int i = 0; i < 3; ++i) machine->keyboard().KeyWaiting();
  EXPECT_EQ(log_.other_services, 0);
  machine->video().StoreVideoCell(kColourVideoSegment, 0, 0x0741);
  machine->clock().GetTime();
  machine->files().CurrentDrive();
  // One each for the video, clock and file call.
  EXPECT_EQ(log_.other_services, 3);
}

TEST_F(HostMachineTest, FinishShowsAndPrintsTheScreenOnce) {
  auto machine = MakeMachine();
  // The cell holds the attribute 07 in its high byte and the character 41, "A", in its low byte.
  // Offset 0 in the segment is the top left corner.
  machine->video().StoreVideoCell(kColourVideoSegment, 0, 0x0741);
  EXPECT_EQ(machine->adapter().CellAt(0, 0), 0x0741);
  machine->Finish();
  machine->Finish();
  EXPECT_EQ(log_.finishes, 1);
  // One forced flush in all: storing the cell did not flush, and the second Finish did nothing.
  EXPECT_EQ(log_.flushes, std::vector<bool>{true});
}

TEST_F(HostMachineTest, OnlyTheHostsRootNotMountedByNameIsRefusedAWalk) {
  // {DEKLUTR_DRIVE_C, the drive to walk} and whether the walk is refused.
  const std::vector<TestCase<std::tuple<std::optional<std::string>, int>, bool>> cases = {
      {{std::nullopt, 2}, true},                                            // C: on "/" by default
      {{std::string(), 2}, true},          {{std::string("/"), 2}, false},  // asked for by name
      {{tree_.root().native(), 2}, false}, {{std::nullopt, kD}, false},     // a folder
      {{std::nullopt, 25}, false},  // not mounted: no drive to refuse
  };
  ForEachCase(cases, [&](const auto& c) {
    const auto& [drive_c_value, drive] = c.in;
    // In place before the machine is made and until the case ends. An empty value counts as unset,
    // so C: on the root is still refused, while "/" written out is taken as consent.
    const ScopedEnv drive_c("DEKLUTR_DRIVE_C", drive_c_value);
    auto machine = MakeMachine();
    EXPECT_EQ(machine->files().RefuseDriveWalk(static_cast<uint8_t>(drive)), c.out);
    ::testing::internal::CaptureStderr();
    // The capture starts after the refusal, so a note found in it was printed by Finish and does
    // not get lost under the screen.
    machine->Finish();
    const std::string note = ::testing::internal::GetCapturedStderr();
    // The first line break being the last character means the note is a single line. A walk that
    // was not refused has to leave standard error empty.
    if (c.out) {
      // One line, after the last screen: why, and how to mount the folder to walk.
      EXPECT_EQ(note.find('\n'), note.size() - 1) << note;
      EXPECT_NE(note.find("C:"), std::string::npos) << note;
      EXPECT_NE(note.find("DEKLUTR_DRIVE_C=/"), std::string::npos) << note;
      EXPECT_NE(note.find("DEKLUTR_DRIVE_D=~/archives deklutr /a d:"), std::string::npos) << note;
    } else {
      EXPECT_EQ(note, "");
    }
  });
}

TEST_F(HostMachineTest, TheVideoIsAVgaInTheConsolesMode) {
  auto machine = MakeMachine();
  EXPECT_EQ(machine->video().BiosVideoMode(), 3);
  EXPECT_EQ(machine->video().CharacterGeneratorRows(), 24);  // EGA/VGA answer: no CGA snow
  machine->video().LoadFont8x8();
  // An 8x8 font halves the height of a row, so 25 rows become 50. This call gives the number of
  // rows, while the 24 above is one less than it.
  EXPECT_EQ(machine->video().ScreenRows(), 50);
}

TEST_F(HostMachineTest, TheDrivesStartAtTheWorkingDirectory) {
  tree_.Directory("GAMES");
  HostOptions options;
  // MakeMachine leaves a directory that is already set alone. The host folder is turned back into
  // a drive and a path through the mount, so D: becomes current.
  options.working_directory = tree_ / "GAMES";
  auto machine = MakeMachine(options);
  EXPECT_EQ(machine->files().CurrentDrive(), kD);
  // The directory comes without a drive letter or a leading backslash.
  EXPECT_EQ(machine->files().CurrentDirectory(kD).value, "GAMES");
}

TEST_F(HostMachineTest, TheClockIsLocalTime) {
  auto machine = MakeMachine();
  // The host's time is taken on both sides of the machine's, because a minute, or even the day,
  // may turn between the calls. Matching either moment is enough.
  const time_t before = ::time(nullptr);
  const DosDate date = machine->clock().GetDate();
  const DosTime time = machine->clock().GetTime();
  const time_t after = ::time(nullptr);
  bool matched = false;
  for (const time_t moment : {before, after}) {
    struct tm local {};
    ::localtime_r(&moment, &local);
    matched = matched || (date.year == local.tm_year + 1900 && date.month == local.tm_mon + 1 &&
                          date.day == local.tm_mday && time.hour == local.tm_hour &&
                          time.minute == local.tm_min);
  }
  EXPECT_TRUE(matched);
  // The second can differ from both host readings, so it and the hundredths are checked for their
  // range alone.
  EXPECT_LT(time.second, 60);
  EXPECT_LT(time.hundredths, 100);
}

}  // namespace
}  // namespace dkl
