// Byte files: size, seek and blocks, short writes, failures, the program's own file.
#include "platform/byte_file.h"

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

// --- Byte files ---

TEST_F(RuntimeTest, ByteFileSizeSeekAndBlocks) {
  vm.PutFile("C:\\X.ZIP", "0123456789");
  ByteFile file(runtime, "C:\\X.ZIP");
  file.Reset(FileAccess::kReadWrite);
  std::array<uint8_t, 4> buffer{};
  // Reads "01" and leaves the position at 2, so the next block shows whether Size moved it.
  EXPECT_EQ(file.BlockRead(std::span(buffer).first(2)), 2u);
  EXPECT_EQ(file.Size(), 10u);
  // Size keeps the position.
  EXPECT_EQ(file.BlockRead(buffer), 4u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), "2345");
  file.Seek(8);
  EXPECT_EQ(file.BlockRead(buffer), 2u);  // short at the end, no failure
  file.Seek(10);
  // Position 10 is the end of the file, so the write extends it from 10 to 12 bytes.
  EXPECT_EQ(file.BlockWrite(AsBytes("AB")), 2u);
  EXPECT_EQ(file.Size(), 12u);
  file.Close();
  EXPECT_EQ(runtime.TakeIoResult(), dos_error::kNone);
  EXPECT_EQ(vm.FileContents("C:\\X.ZIP"), "0123456789AB");
}

TEST_F(RuntimeTest, ByteFileShortWriteOnAFullDiskIsNoFailure) {
  // Room for four bytes: the first write stores four of its six, and the next one stores none.
  vm.SetFreeSpace('C', 4);
  ByteFile file(runtime, "C:\\OUT.BIN");
  file.Rewrite();
  EXPECT_EQ(file.BlockWrite(AsBytes("123456")), 4u);
  EXPECT_EQ(file.BlockWrite(AsBytes("7")), 0u);
  // A full disk shows only in the returned count, so a caller has to compare it with the length it
  // asked for.
  EXPECT_EQ(runtime.pending_io(), dos_error::kNone);
  file.Close();
  EXPECT_EQ(vm.FileContents("C:\\OUT.BIN"), "1234");
}

TEST_F(RuntimeTest, ByteFileFailures) {
  // One read-only file serves every case but the missing one, so its contents can be checked once
  // at the end.
  vm.PutFile("C:\\RO.BIN", "x", attribute::kReadOnly);
  std::array<uint8_t, 4> buffer{};
  struct Case {
    std::string name;
    std::string path;
    // The step under test; where a call returns a count, most steps also check that it is 0.
    std::function<void(ByteFile&)> act;
    uint16_t error;
  };
  const std::vector<Case> cases = {
      {"missing", "C:\\NONE.BIN", [](ByteFile& f) { f.Reset(FileAccess::kRead); },
       dos_error::kFileNotFound},
      {"read-only for writing", "C:\\RO.BIN", [](ByteFile& f) { f.Reset(FileAccess::kWrite); },
       dos_error::kAccessDenied},
      {"size of a closed file", "C:\\RO.BIN", [](ByteFile& f) { EXPECT_EQ(f.Size(), 0u); },
       runtime_error::kFileNotOpen},
      {"seek in a closed file", "C:\\RO.BIN", [](ByteFile& f) { f.Seek(1); },
       runtime_error::kFileNotOpen},
      {"read a closed file", "C:\\RO.BIN", [&](ByteFile& f) { EXPECT_EQ(f.BlockRead(buffer), 0u); },
       runtime_error::kFileNotOpen},
      {"write a closed file", "C:\\RO.BIN",
       [](ByteFile& f) { EXPECT_EQ(f.BlockWrite(AsBytes("x")), 0u); }, runtime_error::kFileNotOpen},
      {"close a closed file", "C:\\RO.BIN", [](ByteFile& f) { f.Close(); },
       runtime_error::kFileNotOpen},
      {"write to a read handle", "C:\\RO.BIN",
       [](ByteFile& f) {
         // Opening a read-only file for reading succeeds, so the access error comes from the write
         // that follows.
         f.Reset(FileAccess::kRead);
         f.BlockWrite(AsBytes("x"));
       },
       dos_error::kAccessDenied},
  };
  ForEachCase(cases, [&](const Case& c) {
    // Constructing the object does not open the file, so the cases that never call Reset act on a
    // closed one.
    ByteFile file(runtime, c.path);
    c.act(file);
    // The reason for a failure comes from the runtime, not from the call. Taking it here, once per
    // case, matters because all cases share that runtime.
    EXPECT_EQ(runtime.TakeIoResult(), c.error);
  });
  // Neither the refused open nor the refused writes may have changed the file.
  EXPECT_EQ(vm.FileContents("C:\\RO.BIN"), "x");
}

TEST_F(RuntimeTest, ProgramFileOpensThroughTheMachine) {
  vm.PutFile("C:\\UTIL\\DEKLUTR.EXE", "MZ..");
  // Set before both opens, yet the read-only one must still succeed: the error applies to updating
  // alone.
  vm.SetProgramUpdateError(dos_error::kAccessDenied);
  ByteFile self(runtime, "");
  self.ResetProgramFile(ProgramFileAccess::kReadOnly);
  EXPECT_EQ(self.Size(), 4u);
  // The object is still open from the read-only reset. The failed second reset must leave it
  // closed and also release the first handle, which the count of open files confirms.
  self.ResetProgramFile(ProgramFileAccess::kUpdate);
  EXPECT_EQ(runtime.TakeIoResult(), dos_error::kAccessDenied);
  EXPECT_FALSE(self.is_open());
  EXPECT_EQ(vm.open_files(), 0u);
}

}  // namespace
}  // namespace dkl
