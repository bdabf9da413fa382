// The runtime: the runtime error line, the pending I/O result, text and byte files, the capped
// heap, the vector exchange and the current directory helpers.
#include "platform/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/virtual/virtual_machine.h"
#include "support/byte_span.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::AsBytes;
using ::testing::ElementsAreArray;
using testing::ExpectCases;
using testing::ForEachCase;
using testing::TestCase;

class RuntimeTest : public ::testing::Test {
 protected:
  VirtualMachine vm;
  Runtime runtime{vm};
};

// --- The runtime error line ---

TEST(RuntimeErrorLineTest, ShowsTheNumberInThreeDigits) {
  const std::vector<TestCase<std::tuple<uint16_t, std::string>, std::string>> cases = {
      {{103, "CleanArchive"}, "Runtime error 103 at CleanArchive."},
      {{2, "WalkDrive"}, "Runtime error 002 at WalkDrive."},
      {{15, "PrepareLog"}, "Runtime error 015 at PrepareLog."},
      {{152, "CollectDirectories"}, "Runtime error 152 at CollectDirectories."},
  };
  ExpectCases(cases, [](uint16_t number, const std::string& where) {
    return RuntimeErrorLine({number, where});
  });
}

// --- The pending I/O result ---

TEST_F(RuntimeTest, AFailureStaysPendingAndLaterFileOperationsDoNothing) {
  TextFile missing(runtime, "C:\\NONE.TXT");
  missing.Reset();
  EXPECT_EQ(runtime.pending_io(), dos_error::kFileNotFound);

  TextFile log(runtime, "C:\\LOG.TXT");
  log.Rewrite();
  log.WriteLine("lost");
  EXPECT_FALSE(vm.Exists("C:\\LOG.TXT"));

  // A second failure does not replace the first.
  runtime.SetIoResult(dos_error::kAccessDenied);
  EXPECT_EQ(runtime.TakeIoResult(), dos_error::kFileNotFound);
  EXPECT_EQ(runtime.pending_io(), dos_error::kNone);
  EXPECT_EQ(runtime.TakeIoResult(), dos_error::kNone);

  log.Rewrite();
  log.WriteLine("kept");
  log.Close();
  EXPECT_EQ(runtime.TakeIoResult(), dos_error::kNone);
  EXPECT_EQ(vm.FileContents("C:\\LOG.TXT"), "kept\r\n");
}

TEST_F(RuntimeTest, WritesDuringAPendingFailureAreLostEvenOnAnOpenFile) {
  TextFile log(runtime, "C:\\LOG.TXT");
  log.Rewrite();
  log.Write("one ");
  runtime.SetIoResult(dos_error::kAccessDenied);
  log.Write("two ");
  EXPECT_EQ(runtime.TakeIoResult(), dos_error::kAccessDenied);
  log.Write("three");
  log.Close();
  EXPECT_EQ(vm.FileContents("C:\\LOG.TXT"), "one three");
}

TEST_F(RuntimeTest, CheckIoRaisesThePendingFailureAsARuntimeErrorOfTheOperation) {
  runtime.CheckIo();  // nothing pending: nothing happens
  OperationScope outer(runtime, "WalkDrive");
  {
    OperationScope inner(runtime, "CleanArchive");
    ByteFile archive(runtime, "C:\\NONE.ZIP");
    archive.Reset(FileAccess::kRead);
    try {
      runtime.CheckIo();
      FAIL() << "CheckIo returned with a failure pending";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number, dos_error::kFileNotFound);
      EXPECT_EQ(error.where, "CleanArchive");
    }
    EXPECT_EQ(runtime.pending_io(), dos_error::kNone);
  }
  EXPECT_EQ(runtime.operation(), "WalkDrive");
  try {
    runtime.Raise(runtime_error::kRangeCheck);
    FAIL() << "Raise returned";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, runtime_error::kRangeCheck);
    EXPECT_EQ(error.where, "WalkDrive");
  }
}

// --- Text files ---

TEST_F(RuntimeTest, AppendCutsAtTheFirstCtrlZOfTheLast128Bytes) {
  const Bytes ctrl_z(1, '\x1A');
  const Bytes filler(200, 'a');
  struct Case {
    std::string name;
    Bytes before;
    Bytes after;  // after appending "NEW"
  };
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
  EXPECT_EQ(vm.open_files(), 0u);
}

TEST_F(RuntimeTest, AppendFailsLikeAnOpen) {
  vm.PutFile("C:\\RO.TXT", "x", attribute::kReadOnly);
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
    EXPECT_EQ(runtime.TakeIoResult(), c.error);
  });
  EXPECT_EQ(vm.FileContents("C:\\IN.TXT"), "input");
}

TEST_F(RuntimeTest, AShortTextWriteIsAFailure) {
  vm.SetFreeSpace('C', 3);
  TextFile log(runtime, "C:\\LOG.TXT");
  log.Rewrite();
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
    EXPECT_EQ(vm.open_files(), 2u);
  }
  EXPECT_EQ(vm.open_files(), 0u);
}

// --- Byte files ---

TEST_F(RuntimeTest, ByteFileSizeSeekAndBlocks) {
  vm.PutFile("C:\\X.ZIP", "0123456789");
  ByteFile file(runtime, "C:\\X.ZIP");
  file.Reset(FileAccess::kReadWrite);
  std::array<uint8_t, 4> buffer{};
  EXPECT_EQ(file.BlockRead(std::span(buffer).first(2)), 2u);
  EXPECT_EQ(file.Size(), 10u);
  // Size keeps the position.
  EXPECT_EQ(file.BlockRead(buffer), 4u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), "2345");
  file.Seek(8);
  EXPECT_EQ(file.BlockRead(buffer), 2u);  // short at the end, no failure
  file.Seek(10);
  EXPECT_EQ(file.BlockWrite(AsBytes("AB")), 2u);
  EXPECT_EQ(file.Size(), 12u);
  file.Close();
  EXPECT_EQ(runtime.TakeIoResult(), dos_error::kNone);
  EXPECT_EQ(vm.FileContents("C:\\X.ZIP"), "0123456789AB");
}

TEST_F(RuntimeTest, ByteFileShortWriteOnAFullDiskIsNoFailure) {
  vm.SetFreeSpace('C', 4);
  ByteFile file(runtime, "C:\\OUT.BIN");
  file.Rewrite();
  EXPECT_EQ(file.BlockWrite(AsBytes("123456")), 4u);
  EXPECT_EQ(file.BlockWrite(AsBytes("7")), 0u);
  EXPECT_EQ(runtime.pending_io(), dos_error::kNone);
  file.Close();
  EXPECT_EQ(vm.FileContents("C:\\OUT.BIN"), "1234");
}

TEST_F(RuntimeTest, ByteFileFailures) {
  vm.PutFile("C:\\RO.BIN", "x", attribute::kReadOnly);
  std::array<uint8_t, 4> buffer{};
  struct Case {
    std::string name;
    std::string path;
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
         f.Reset(FileAccess::kRead);
         f.BlockWrite(AsBytes("x"));
       },
       dos_error::kAccessDenied},
  };
  ForEachCase(cases, [&](const Case& c) {
    ByteFile file(runtime, c.path);
    c.act(file);
    EXPECT_EQ(runtime.TakeIoResult(), c.error);
  });
  EXPECT_EQ(vm.FileContents("C:\\RO.BIN"), "x");
}

TEST_F(RuntimeTest, ProgramFileOpensThroughTheMachine) {
  vm.PutFile("C:\\UTIL\\DEKLUTR.EXE", "MZ..");
  vm.SetProgramUpdateError(dos_error::kAccessDenied);
  ByteFile self(runtime, "");
  self.ResetProgramFile(ProgramFileAccess::kReadOnly);
  EXPECT_EQ(self.Size(), 4u);
  self.ResetProgramFile(ProgramFileAccess::kUpdate);
  EXPECT_EQ(runtime.TakeIoResult(), dos_error::kAccessDenied);
  EXPECT_FALSE(self.is_open());
  EXPECT_EQ(vm.open_files(), 0u);
}

// --- The heap ---

TEST(HeapTest, RoundsBlocksToEightBytes) {
  // {node, text} and the bytes used after allocating both.
  const std::vector<TestCase<std::tuple<uint32_t, uint32_t>, uint32_t>> cases = {
      {{8, 2}, 16},   // the root entry: a node and the text "\" with its length byte
      {{8, 13}, 24},  // a node and a 12-character path
      {{8, 8}, 16},  {{8, 9}, 24}, {{0, 1}, 8},
  };
  ForEachCase(cases, [](const auto& c) {
    const auto [node_size, text_size] = c.in;
    Heap heap;
    ASSERT_TRUE(heap.Allocate(node_size));
    const auto text = heap.Allocate(text_size);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, node_size);
    EXPECT_EQ(heap.used(), c.out);
  });
}

TEST(HeapTest, RefusesWhatDoesNotFit) {
  Heap heap;
  ASSERT_TRUE(heap.Allocate(4000));
  EXPECT_FALSE(heap.Allocate(97));
  EXPECT_TRUE(heap.Allocate(96));
  EXPECT_EQ(heap.used(), Heap::kDosCapacity);
  EXPECT_FALSE(heap.Allocate(1));
  // Sizes that would wrap around when rounded are refused, not handed out as nothing.
  Heap empty;
  EXPECT_FALSE(empty.Allocate(std::numeric_limits<uint32_t>::max()));
  EXPECT_FALSE(empty.Allocate(Heap::kDosCapacity + 1));
  EXPECT_EQ(empty.used(), 0u);
}

TEST_F(RuntimeTest, HeapOverflowIsRuntimeError203AndReleaseGoesBackToTheMark) {
  OperationScope scope(runtime, "CollectDirectories");
  runtime.Allocate(16);
  const uint32_t mark = runtime.heap().Mark();
  for (int i = 0; i < 255; ++i) runtime.Allocate(16);
  EXPECT_EQ(runtime.heap().used(), Heap::kDosCapacity);
  try {
    runtime.Allocate(1);
    FAIL() << "an allocation past 4,096 bytes succeeded";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, runtime_error::kHeapOverflow);
    EXPECT_EQ(error.where, "CollectDirectories");
  }
  runtime.heap().Release(mark);
  EXPECT_EQ(runtime.heap().used(), 16u);
  EXPECT_EQ(runtime.Allocate(8), 16);
}

TEST(HeapTest, BlocksKeepTheirBytes) {
  Heap heap;
  const uint32_t first = *heap.Allocate(3);
  const uint32_t second = *heap.Allocate(3);
  std::ranges::fill(heap.Block(first, 3), uint8_t{1});
  std::ranges::fill(heap.Block(second, 3), uint8_t{2});
  EXPECT_THAT(heap.Block(first, 3), ElementsAreArray({1, 1, 1}));
  EXPECT_THAT(heap.Block(second, 3), ElementsAreArray({2, 2, 2}));
}

TEST(HeapTest, ALargerCapFillsPast64KiBWithTheSameAccounting) {
  constexpr uint32_t kCap = 16 * 1024 * 1024;
  Heap heap(kCap);
  ASSERT_TRUE(heap.Allocate(70000));
  const auto far = heap.Allocate(3);
  ASSERT_TRUE(far);
  EXPECT_EQ(*far, 70000u);
  std::ranges::fill(heap.Block(*far, 3), uint8_t{7});
  ASSERT_TRUE(heap.Allocate(kCap - 70008 - 5));  // rounded up to the last 8 bytes
  EXPECT_EQ(heap.used(), kCap);
  EXPECT_FALSE(heap.Allocate(1));
  EXPECT_THAT(heap.Block(*far, 3), ElementsAreArray({7, 7, 7}));
}

TEST(HeapTest, TheCapIsTheMachines) {
  VirtualMachine dos;
  EXPECT_EQ(Runtime(dos).heap().capacity(), Heap::kDosCapacity);
  VirtualOptions options;
  options.dynamic_memory_bytes = 65536;
  VirtualMachine larger(options);
  EXPECT_EQ(Runtime(larger).heap().capacity(), 65536u);
}

// --- Vectors ---

TEST_F(RuntimeTest, SwapVectorsExchangesExactlyTheRuntimesVectorsAndBack) {
  const std::set<uint8_t> expected = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
                                      0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};
  std::array<uint32_t, 256> original{};
  for (int n = 0; n < 256; ++n) original[n] = vm.video().GetVector(static_cast<uint8_t>(n));

  runtime.InstallVectors();
  std::array<uint32_t, 256> installed{};
  std::set<uint8_t> taken;
  for (int n = 0; n < 256; ++n) {
    installed[n] = vm.GetVectorValue(static_cast<uint8_t>(n));
    if (installed[n] != original[n]) taken.insert(static_cast<uint8_t>(n));
  }
  EXPECT_EQ(taken, expected);

  const std::size_t events_before = vm.events().size();
  runtime.SwapVectors();
  EXPECT_EQ(vm.events().size() - events_before, expected.size());
  for (int n = 0; n < 256; ++n) {
    EXPECT_EQ(vm.GetVectorValue(static_cast<uint8_t>(n)), original[n]) << n;
  }
  runtime.SwapVectors();
  for (int n = 0; n < 256; ++n) {
    EXPECT_EQ(vm.GetVectorValue(static_cast<uint8_t>(n)), installed[n]) << n;
  }
}

TEST_F(RuntimeTest, SwapVectorsKeepsWhatTheChildSet) {
  runtime.InstallVectors();
  runtime.SwapVectors();
  vm.video().SetVector(0x21, 0x12345678);  // what a child left behind
  runtime.SwapVectors();
  runtime.SwapVectors();
  EXPECT_EQ(vm.GetVectorValue(0x21), 0x12345678u);
}

// --- Current directory ---

TEST_F(RuntimeTest, ChangeCurrentDirectorySelectsTheDriveOfThePath) {
  vm.MakeDirectory("C:\\UTIL");
  vm.AddDrive('D');
  vm.MakeDirectory("D:\\DATA");
  struct Case {
    std::string in;
    uint16_t error;
    std::string full;  // the current drive and directory afterwards
  };
  const std::vector<Case> cases = {
      {"C:\\UTIL", dos_error::kNone, "C:\\UTIL"},   {"D:\\DATA", dos_error::kNone, "D:\\DATA"},
      {"c:", dos_error::kNone, "C:\\UTIL"},         {"d:\\", dos_error::kNone, "D:\\"},
      {"Q:\\", dos_error::kInvalidDrive, "D:\\"},   {"1:\\", dos_error::kInvalidDrive, "D:\\"},
      {":", dos_error::kPathNotFound, "D:\\"},      {"C:\\", dos_error::kNone, "C:\\"},
      {"\\NOPE", dos_error::kPathNotFound, "C:\\"}, {"UTIL", dos_error::kNone, "C:\\UTIL"},
  };
  ForEachCase(cases, [&](const Case& c) {
    EXPECT_EQ(ChangeCurrentDirectory(vm.files(), c.in), c.error);
    const auto full = FullCurrentDirectory(vm.files());
    EXPECT_TRUE(full.ok());
    EXPECT_EQ(full.value, c.full);
  });
}

}  // namespace
}  // namespace dkl
