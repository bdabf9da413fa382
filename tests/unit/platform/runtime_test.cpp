// The runtime: the runtime error line, the pending I/O result and the vector exchange.
#include "platform/runtime.h"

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
  // No such file exists, so Reset leaves kFileNotFound pending. pending_io looks at the result
  // without clearing it, and the steps below depend on it still being there.
  TextFile missing(runtime, "C:\\NONE.TXT");
  missing.Reset();
  EXPECT_EQ(runtime.pending_io(), dos_error::kFileNotFound);

  TextFile log(runtime, "C:\\LOG.TXT");
  log.Rewrite();
  log.WriteLine("lost");
  EXPECT_FALSE(vm.Exists("C:\\LOG.TXT"));

  // A second failure does not replace the first.
  runtime.SetIoResult(dos_error::kAccessDenied);
  // Taking the result returns the first failure and clears it, so the second take gives kNone.
  EXPECT_EQ(runtime.TakeIoResult(), dos_error::kFileNotFound);
  EXPECT_EQ(runtime.pending_io(), dos_error::kNone);
  EXPECT_EQ(runtime.TakeIoResult(), dos_error::kNone);

  // The same TextFile works once the failure is taken: the Rewrite skipped earlier left nothing
  // behind that stops this one.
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
  // The file is open and could take these bytes, but the pending failure drops them. Nothing is
  // queued for later either: after the result is taken, "three" follows "one " directly.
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
    // Scopes nest. An error carries the name of the innermost live scope, and leaving the block
    // gives the outer name back, which the checks after it rely on.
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
    // CheckIo clears the pending result as it throws, so a handler that goes on can use files
    // again without taking the result first.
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

// --- Vectors ---

TEST_F(RuntimeTest, SwapVectorsExchangesExactlyTheRuntimesVectorsAndBack) {
  // These are the 19 vectors that InstallVectors must change. The set is compared whole, so a
  // vector too many fails the test as surely as one missing.
  const std::set<uint8_t> expected = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
                                      0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};
  std::array<uint32_t, 256> original{};
  for (int n = 0; n < 256; ++n) original[n] = vm.video().GetVector(static_cast<uint8_t>(n));

  runtime.InstallVectors();
  std::array<uint32_t, 256> installed{};
  std::set<uint8_t> taken;
  for (int n = 0; n < 256; ++n) {
    installed[n] = vm.GetVectorValue(static_cast<uint8_t>(n));
    // A vector counts as taken when its value changed, so the runtime has to install something
    // different from what stood there before.
    if (installed[n] != original[n]) taken.insert(static_cast<uint8_t>(n));
  }
  EXPECT_EQ(taken, expected);

  // Counted after the install, so the difference covers one SwapVectors call alone: one event for
  // each exchanged vector, 19 in all.
  const std::size_t events_before = vm.events().size();
  runtime.SwapVectors();
  EXPECT_EQ(vm.events().size() - events_before, expected.size());
  for (int n = 0; n < 256; ++n) {
    EXPECT_EQ(vm.GetVectorValue(static_cast<uint8_t>(n)), original[n]) << n;
  }
  // The second swap must restore the installed values exactly, which shows that the first one
  // saved them and did not just put the originals back.
  runtime.SwapVectors();
  for (int n = 0; n < 256; ++n) {
    EXPECT_EQ(vm.GetVectorValue(static_cast<uint8_t>(n)), installed[n]) << n;
  }
}

TEST_F(RuntimeTest, SwapVectorsKeepsWhatTheChildSet) {
  runtime.InstallVectors();
  runtime.SwapVectors();
  // The first swap has put the original vectors in place, so this write changes the child's side.
  // The next swap stores 0x12345678 and brings the runtime's own vector back; the one after it
  // exchanges them again, and the child's value returns rather than the original.
  vm.video().SetVector(0x21, 0x12345678);  // what a child left behind
  runtime.SwapVectors();
  runtime.SwapVectors();
  EXPECT_EQ(vm.GetVectorValue(0x21), 0x12345678u);
}

}  // namespace
}  // namespace dkl
