// Text files: appending at the Ctrl-Z, CR LF lines, misuse and failures.
#include "platform/text_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/byte_file.h"
#include "platform/current_directory.h"
#include "platform/text_file.h"
#include "platform/virtual/virtual_machine.h"
#include "runtime_support.h"
#include "support/byte_span.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::AsBytes;
using ::testing::ElementsAreArray;
using testing::ExpectCases;
using testing::ForEachCase;
using testing::RuntimeTest;
using testing::TestCase;

// --- Text files ---

TEST_F(RuntimeTest, AppendCutsAtTheFirstCtrlZOfTheLast128Bytes) {
  const Bytes ctrl_z(1, '\x1A');
  // With 200 bytes after it, a mark lies outside the last 128 bytes and counts as ordinary data.
  const Bytes filler(200, 'a');
  struct Case {
    std::string name;
    Bytes before;
    Bytes after;  // after appending "NEW"
  };
  // The window starts at the length less 128, or at 0 for a shorter file. "mark far back" is 3 + 1
  // + 200 = 204 bytes, so its window starts at 76 and the mark at 3 is not seen. In the last two
  // cases the mark sits at 172, the window's first byte, and at 171, one byte too early. A cut
  // drops the mark and all that follows it.
  const std::vector<Case> cases = {
      {"no mark", "OLD\r\n", "OLD\r\nNEW"},
      {"empty file", "", "NEW"},
      {"mark at the end", "OLD\r\n" + ctrl_z, "OLD\r\nNEW"},
      {"first of two marks", "OLD" + ctrl_z + ctrl_z + "rest", "OLDNEW"},
      {"mark far back", "OLD" + ctrl_z + filler, "OLD" + ctrl_z + filler + "NEW"},
      {"far mark kept, near mark cut", ctrl_z + filler + ctrl_z + "x", ctrl_z + filler + "NEW"},
      // 300 bytes: the window is bytes 172 to 299.
      {"mark first in the window", Bytes(172, 'a') + ctrl_z + Bytes(127, 'b'),
       Bytes(172, 'a') + "NEW"},
      {"mark just before the window", Bytes(171, 'a') + ctrl_z + Bytes(128, 'b'),
       Bytes(171, 'a') + ctrl_z + Bytes(128, 'b') + "NEW"},
  };
  ForEachCase(cases, [&](const Case& c) {
    vm.PutFile("C:\\LOG.TXT", c.before);
    TextFile log(runtime, "C:\\LOG.TXT");
    log.Append();
    log.Write("NEW");
    log.Close();
    EXPECT_EQ(runtime.TakeIoResult(), dos_error::kNone);
    EXPECT_EQ(vm.FileContents("C:\\LOG.TXT"), c.after);
  });
  // Append has to read the tail to find the mark; whichever way a case goes, no handle may stay
  // open afterwards.
  EXPECT_EQ(vm.open_files(), 0u);
}

TEST_F(RuntimeTest, AppendFailsLikeAnOpen) {
  vm.PutFile("C:\\RO.TXT", "x", attribute::kReadOnly);
  // Append does not create a missing file, unlike Rewrite, and it needs write access, so a
  // read-only file is refused.
  const std::vector<TestCase<std::string, uint16_t>> cases = {
      {"C:\\NONE.TXT", dos_error::kFileNotFound},
      {"C:\\NOPE\\LOG.TXT", dos_error::kPathNotFound},
      {"C:\\RO.TXT", dos_error::kAccessDenied},
  };
  ForEachCase(cases, [&](const auto& c) {
    TextFile log(runtime, c.in);
    log.Append();
    EXPECT_FALSE(log.is_open());
    EXPECT_EQ(runtime.TakeIoResult(), c.out);
  });
  EXPECT_EQ(vm.open_files(), 0u);
}

TEST_F(RuntimeTest, WriteLineEndsLinesWithCrLf) {
  TextFile log(runtime, "C:\\LOG.TXT");
  log.Rewrite();
  log.WriteLine("first");
  // An empty line is still a line and gives a bare CR LF, while Write adds no ending, so the file
  // ends right after "last".
  log.WriteLine("");
  log.Write("last");
  log.Close();
  EXPECT_EQ(vm.FileContents("C:\\LOG.TXT"), "first\r\n\r\nlast");
  EXPECT_EQ(vm.AttributesOf("C:\\LOG.TXT"), attribute::kArchive);
}

TEST_F(RuntimeTest, TextFileMisuseIsReported) {
  vm.PutFile("C:\\IN.TXT", "input");
  struct Case {
    std::string name;
    std::string path;
    // A plain function pointer is enough because the lambdas capture nothing; the file they act on
    // is passed in.
    void (*act)(TextFile&);
    uint16_t error;
  };
  const std::vector<Case> cases = {
      {"close a file never opened", "C:\\OUT.TXT", [](TextFile& f) { f.Close(); },
       runtime_error::kFileNotOpen},
      {"close twice", "C:\\OUT.TXT",
       [](TextFile& f) {
         f.Rewrite();
         f.Close();
         f.Close();
       },
       runtime_error::kFileNotOpen},
      {"write a file never opened", "C:\\OUT.TXT", [](TextFile& f) { f.Write("x"); },
       runtime_error::kFileNotOpen},
      {"write a file opened for reading", "C:\\IN.TXT",
       [](TextFile& f) {
         f.Reset();
         f.WriteLine("x");
       },
       runtime_error::kFileNotOpenForOutput},
  };
  ForEachCase(cases, [&](const Case& c) {
    TextFile file(runtime, c.path);
    c.act(file);
    // The result must be taken in each case: a pending failure is not replaced by a later one and
    // would make the next case's calls do nothing.
    EXPECT_EQ(runtime.TakeIoResult(), c.error);
  });
  EXPECT_EQ(vm.FileContents("C:\\IN.TXT"), "input");
}

TEST_F(RuntimeTest, AShortTextWriteIsAFailure) {
  vm.SetFreeSpace('C', 3);
  TextFile log(runtime, "C:\\LOG.TXT");
  log.Rewrite();
  // The line needs 7 bytes with its CR LF and the disk has room for 3. The failure must show
  // before any Close, and its number is left open here.
  log.WriteLine("12345");
  EXPECT_NE(runtime.TakeIoResult(), dos_error::kNone);
}

TEST_F(RuntimeTest, FilesCloseWhenTheyGoOutOfScope) {
  vm.PutFile("C:\\A", "a");
  {
    TextFile text(runtime, "C:\\A");
    text.Reset();
    ByteFile bytes(runtime, "C:\\B");
    bytes.Rewrite();
    // One handle comes from each class, and neither file is closed by hand, so the count of 0
    // after the block is the work of the destructors.
    EXPECT_EQ(vm.open_files(), 2u);
  }
  EXPECT_EQ(vm.open_files(), 0u);
}

}  // namespace
}  // namespace dkl
