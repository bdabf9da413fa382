// Changing and naming the current drive and directory.
#include "platform/current_directory.h"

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
  // The rows share one machine and build on each other, so their order matters. "c:" gives C:\UTIL
  // because the first row left C: there, and "UTIL" is found at the end because "C:\" has just
  // made the root current.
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

TEST_F(RuntimeTest, ReturnToStartDirectoryMakesItsDriveAndFolderCurrent) {
  vm.MakeDirectory("C:\\UTIL");
  vm.AddDrive('D');
  vm.MakeDirectory("D:\\DATA");
  // Starting on another drive makes the return change both drive and folder; from C: a missing
  // drive change would go unseen.
  ASSERT_EQ(ChangeCurrentDirectory(vm.files(), "D:\\DATA"), dos_error::kNone);
  ReturnToStartDirectory(runtime, "C:\\UTIL");
  EXPECT_EQ(FullCurrentDirectory(vm.files()).value, "C:\\UTIL");
}

TEST_F(RuntimeTest, AStartDirectoryGoneEndsTheProgramWithItsError) {
  vm.AddDrive('D');
  ASSERT_EQ(ChangeCurrentDirectory(vm.files(), "D:\\"), dos_error::kNone);
  // The scope supplies the name that the error carries in `where`, so it has to be open when the
  // call throws.
  const OperationScope scope(runtime, "FatalExit");
  try {
    ReturnToStartDirectory(runtime, "C:\\GONE");
    FAIL() << "returned to a directory that is not there";
  } catch (const RuntimeError& error) {
    // C: itself exists and just the folder is gone, hence the path error and not the one for an
    // invalid drive.
    EXPECT_EQ(error.number, dos_error::kPathNotFound);
    EXPECT_EQ(error.where, "FatalExit");
  }
}

}  // namespace
}  // namespace dkl
