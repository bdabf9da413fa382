// The virtual machine's screen, keyboard, children, vectors and the rest of its services.
#include "platform/virtual/virtual_machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/table_cases.h"

namespace dkl {
namespace {

using ::testing::ElementsAre;
using testing::ExpectCases;
using testing::ForEachCase;
using ::testing::HasSubstr;
using testing::TestCase;

// --- Screen ---

TEST(VirtualScreen, StartsBlankInTheStartupAttribute) {
  // The video mode and the segment it shows.
  const std::vector<TestCase<int, uint16_t>> cases = {{3, kColourVideoSegment},
                                                      {7, kMonochromeVideoSegment}};
  // The mode picks which segment is on show, so the same checks run against both adapters' memory,
  // with a new machine for each case.
  ForEachCase(cases, [](const auto& c) {
    VirtualOptions options;
    options.video_mode = static_cast<uint8_t>(c.in);
    options.startup_attribute = 0x1E;
    VirtualMachine vm(options);
    EXPECT_EQ(vm.ScreenRow(1), Bytes(80, ' '));
    EXPECT_EQ(vm.ScreenRow(25), Bytes(80, ' '));
    EXPECT_EQ(vm.AttributeAt(1, 1), 0x1E);
    EXPECT_EQ(vm.AttributeAt(80, 25), 0x1E);
    // Offset (24 * 80 + 79) * 2 = 3998 is the last cell of an 80 by 25 screen at two bytes a cell.
    // The word read back has the attribute 0x1E in its high byte and the blank 0x20 in its low
    // one.
    EXPECT_EQ(vm.video().LoadVideoCell(c.out, (24 * 80 + 79) * 2), 0x1E20);
    // Cursor positions count from 0, unlike ScreenRow and AttributeAt, which count from 1.
    EXPECT_EQ(vm.video().GetCursorPosition().column, 0);
    EXPECT_EQ(vm.video().GetCursorPosition().row, 0);
    EXPECT_EQ(vm.video().BiosVideoMode(), c.in);
  });
}

TEST(VirtualScreen, ShowsWhatIsStoredInTheDisplayedSegment) {
  VirtualMachine vm;
  // Zero-based row 2 and column 4, byte offset 328. CharAt and AttributeAt name the same cell (5,
  // 3): column first, both counted from 1.
  vm.video().StoreVideoCell(kColourVideoSegment, (2 * 80 + 4) * 2, 0x4F41);
  const uint16_t cells[] = {0x0742, 0x0743};
  // Two cells from column index 78 end exactly at the last cell of the screen, so this also covers
  // the far edge of a block.
  vm.video().StoreVideoBlock(kColourVideoSegment, (24 * 80 + 78) * 2, cells);
  vm.video().StoreVideoCell(kMonochromeVideoSegment, 0, 0x0758);  // not shown in mode 3
  EXPECT_EQ(vm.CharAt(5, 3), 'A');
  EXPECT_EQ(vm.AttributeAt(5, 3), 0x4F);
  EXPECT_EQ(vm.ScreenRow(25).substr(78), "BC");
  EXPECT_EQ(vm.CharAt(1, 1), ' ');
  // One cell, two from the block and one in the segment that is not shown: a store counts even
  // when it changes nothing visible.
  EXPECT_EQ(vm.video_stores(), 4u);
}

TEST(VirtualScreen, CountsStoresMadeTheSnowFreeWay) {
  // Each step: read the status port, set the interrupt flag, store; the last column says
  // whether that store was snow-safe.
  struct Step {
    int port_reads;
    bool interrupts_disabled;
    int stores;
    // A running total since the machine was made, not a figure for this step alone.
    uint32_t safe_after;
  };
  // The port's toggle carries over from step to step. The reads give 0 1, nothing, 0, 1, then 0 1,
  // so inserting a step with an odd number of reads flips the meaning of the steps after it. The
  // last step stores nothing and only turns interrupts back on for the final check.
  const Step steps[] = {
      {2, true, 1, 1},   // reads 0 then 1 (retrace), interrupts off, one store: safe
      {0, true, 1, 1},   // a second store in the same retrace: not safe
      {1, true, 1, 1},   // the read shows no retrace
      {1, false, 1, 1},  // retrace, but interrupts on
      {2, true, 1, 2},  {0, false, 0, 2},
  };
  VirtualMachine vm;
  uint32_t stores = 0;
  for (const Step& step : steps) {
    for (int i = 0; i < step.port_reads; ++i) vm.video().ReadPort(kCgaStatusPort);
    // The flag is set between the read and the store, and the first step still counts as safe, so
    // changing the flag does not use up the retrace.
    if (step.interrupts_disabled) {
      vm.video().DisableInterrupts();
    } else {
      vm.video().EnableInterrupts();
    }
    for (int i = 0; i < step.stores; ++i) vm.video().StoreVideoCell(kColourVideoSegment, 0, 0x0741);
    stores += static_cast<uint32_t>(step.stores);
    EXPECT_EQ(vm.snow_safe_stores(), step.safe_after) << "after " << stores << " stores";
  }
  EXPECT_EQ(vm.video_stores(), stores);
  EXPECT_TRUE(vm.adapter().interrupts_enabled());
}

TEST(VirtualScreen, ABlockAfterARetraceHasOneSnowFreeStore) {
  // Only its first cell follows the read straight away; the block counts every cell.
  VirtualMachine vm;
  vm.video().ReadPort(kCgaStatusPort);
  // The second read is the one that returns 1. After a single read the block would have no safe
  // store at all.
  vm.video().ReadPort(kCgaStatusPort);  // retrace
  vm.video().DisableInterrupts();
  const uint16_t cells[] = {0x0741, 0x0742, 0x0743};
  vm.video().StoreVideoBlock(kColourVideoSegment, 0, cells);
  vm.video().EnableInterrupts();
  EXPECT_EQ(vm.video_stores(), 3u);
  EXPECT_EQ(vm.snow_safe_stores(), 1u);
}

TEST(VirtualScreen, StatusPortToggles) {
  VirtualMachine vm;
  // Only bit 0 is compared, so the test says nothing about the port's other bits.
  EXPECT_EQ(vm.video().ReadPort(kCgaStatusPort) & 1, 0);
  EXPECT_EQ(vm.video().ReadPort(kCgaStatusPort) & 1, 1);
  EXPECT_EQ(vm.video().ReadPort(kCgaStatusPort) & 1, 0);
  EXPECT_EQ(vm.adapter().status_port_reads(), 3u);
}

TEST(VirtualScreen, FontAndRowsFollowTheAdapter) {
  // The adapter and {rows, character generator rows} with the 8x8 font loaded.
  const std::vector<TestCase<AdapterKind, std::tuple<int, int>>> cases = {
      {AdapterKind::kCga, {25, 0}},
      {AdapterKind::kEga, {43, 42}},
      {AdapterKind::kVga, {50, 49}},
  };
  // On EGA and VGA the character generator value is one less than the screen rows, 42 for 43. CGA
  // stays at 25 rows and gives 0 there, so that value alone cannot tell how tall a CGA screen is.
  ExpectCases(cases, [](AdapterKind adapter) {
    VirtualOptions options;
    options.adapter = adapter;
    VirtualMachine vm(options);
    vm.video().LoadFont8x8();
    return std::tuple<int, int>{vm.video().ScreenRows(), vm.video().CharacterGeneratorRows()};
  });
}

// --- Keyboard ---

TEST(VirtualKeyboard, ReturnsScriptedKeysInOrder) {
  VirtualMachine vm;
  // Each character of the string is one key, so two keys here and the extended one below make
  // three.
  vm.PushKeys("Y\r");
  vm.PushExtendedKey(72);
  EXPECT_EQ(vm.keys_left(), 3u);
  EXPECT_TRUE(vm.keyboard().KeyWaiting());
  EXPECT_EQ(vm.keyboard().ReadKey().character, 'Y');
  EXPECT_EQ(vm.keyboard().ReadKey().character, '\r');
  // An extended key has character 0 and its code in scan, so a reader must look at scan when the
  // character is 0.
  const BiosKey up = vm.keyboard().ReadKey();
  EXPECT_EQ(up.character, 0);
  EXPECT_EQ(up.scan, 72);
  EXPECT_FALSE(vm.keyboard().KeyWaiting());
}

TEST(VirtualKeyboard, AWaitForAnUnscriptedKeyIsStuck) {
  VirtualMachine vm;
  vm.PushKeys("x");
  // This uses up the only key. The next read has nothing to return and throws instead of hanging
  // the test.
  vm.keyboard().ReadKey();
  try {
    vm.keyboard().ReadKey();
    FAIL() << "ReadKey returned without a key";
  } catch (const VirtualMachineStuck& stuck) {
    EXPECT_THAT(stuck.what(), HasSubstr("waits for a key that was not scripted"));
  }
}

TEST(VirtualKeyboard, EndlessPollingIsStuckButPollingBetweenOtherWorkIsNot) {
  VirtualOptions options;
  options.poll_limit = 10;
  VirtualMachine vm(options);
  // Thirty polls in all, three times the limit. They pass because GetTime restarts the count after
  // each ten.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(vm.keyboard().KeyWaiting());
    vm.clock().GetTime();  // any other service ends the run of polls
  }
  for (int i = 0; i < 10; ++i) vm.keyboard().KeyWaiting();
  // The run of empty polls now stands at its limit of 10. With a key queued the next poll returns
  // true instead of throwing, and after the key is read ten more empty polls are allowed.
  vm.PushKeys("k");
  EXPECT_TRUE(vm.keyboard().KeyWaiting());
  vm.keyboard().ReadKey();
  for (int i = 0; i < 10; ++i) vm.keyboard().KeyWaiting();
  try {
    vm.keyboard().KeyWaiting();
    FAIL() << "the eleventh poll in a row was allowed";
  } catch (const VirtualMachineStuck& stuck) {
    EXPECT_THAT(stuck.what(), HasSubstr("polls the keyboard forever"));
  }
}

// --- Children ---

TEST(VirtualChildren, RecordsEveryRunAndFailsForAMissingProgram) {
  VirtualMachine vm;
  // An empty file is enough: Execute asks whether the program exists, not what it holds.
  vm.PutFile("C:\\COMMAND.COM", "");
  vm.MakeDirectory("C:\\GAMES");
  ASSERT_EQ(vm.files().ChangeDirectory("\\GAMES"), dos_error::kNone);
  EXPECT_EQ(vm.children().Execute("C:\\COMMAND.COM", "/C PkZip X.ZIP"), dos_error::kNone);
  EXPECT_EQ(vm.children().Execute("C:\\NONE.COM", "/C x"), dos_error::kFileNotFound);
  EXPECT_EQ(vm.children().Execute("C:\\GAMES", ""), dos_error::kFileNotFound);  // a directory
  // Failed runs are recorded too, so the count is 3 although one program ran.
  ASSERT_EQ(vm.child_runs().size(), 3u);
  EXPECT_EQ(vm.child_runs()[0].program, "C:\\COMMAND.COM");
  EXPECT_EQ(vm.child_runs()[0].tail, "/C PkZip X.ZIP");
  EXPECT_EQ(vm.child_runs()[0].directory, "C:\\GAMES");
  // The list must match whole and in order. A bar parts program from tail and stays when the tail
  // is empty; the set-up calls PutFile and MakeDirectory add no events.
  EXPECT_THAT(vm.events(),
              ElementsAre("ChangeDirectory \\GAMES", "Execute C:\\COMMAND.COM|/C PkZip X.ZIP",
                          "Execute C:\\NONE.COM|/C x", "Execute C:\\GAMES|"));

  vm.set_any_program_runs(true);
  EXPECT_EQ(vm.children().Execute("C:\\NONE.COM", ""), dos_error::kNone);
}

TEST(VirtualChildren, AHookRunsInPlaceOfTheChildAndLeavesTheCurrentDirectory) {
  VirtualMachine vm;
  vm.AddDrive('D');
  vm.PutFile("C:\\GAMES\\X.ZIP", "old");
  ASSERT_EQ(vm.files().ChangeDirectory("\\GAMES"), dos_error::kNone);
  std::vector<ChildRun> seen;
  // The hook holds seen by reference, so seen has to outlive each Execute that may call it.
  vm.SetChildHook([&](VirtualMachine& machine, const ChildRun& run) {
    seen.push_back(run);
    machine.RemoveEntry("C:\\GAMES\\X.ZIP");
    machine.PutFile("C:\\GAMES\\X.ZIP", "new");
    machine.files().ChangeDirectory("\\");
    // Drives count from 0 for A:, so 3 is the D: added above.
    machine.files().SelectDrive(3);
  });
  // The hook makes any program run, named or not.
  EXPECT_EQ(vm.children().Execute("C:\\NONE.COM", "/C PkZip X.ZIP -z"), dos_error::kNone);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].directory, "C:\\GAMES");
  EXPECT_EQ(vm.FileContents("C:\\GAMES\\X.ZIP"), "new");
  // Execute has put back the caller's drive, 2 for C:, and its directory, although the hook left
  // both changed. The file the hook rewrote stays as the hook left it.
  EXPECT_EQ(vm.files().CurrentDrive(), 2);
  // CurrentDirectory gives the path without drive or leading backslash, while ChildRun's directory
  // has both.
  EXPECT_EQ(vm.files().CurrentDirectory(2).value, "GAMES");
}

TEST(VirtualChildren, RootDirectoryIsNamedWithItsBackslash) {
  VirtualMachine vm;
  vm.set_any_program_runs(true);
  vm.children().Execute("C:\\COMMAND.COM", "");
  // In DOS "C:" alone means the drive's current directory, so the root has to keep its backslash
  // to be a full path.
  EXPECT_EQ(vm.child_runs().at(0).directory, "C:\\");
}

// --- Vectors, environment, clock, the program's own file ---

TEST(VirtualVectors, StartDistinctAndRecordEverySet) {
  VirtualMachine vm;
  // Each starting value holds its own vector number in the low byte, so a vector restored into the
  // wrong slot shows up in a comparison.
  EXPECT_EQ(vm.video().GetVector(0x00), 0xF0000000u);
  EXPECT_EQ(vm.video().GetVector(0x21), 0xF0000021u);
  EXPECT_EQ(vm.video().GetVector(0xFF), 0xF00000FFu);
  vm.video().SetVector(0x21, 0x1234ABCD);
  vm.video().SetVector(0x0A, 0);
  EXPECT_EQ(vm.GetVectorValue(0x21), 0x1234ABCDu);
  EXPECT_EQ(vm.video().GetVector(0x0A), 0u);
  // Events are written in upper case hexadecimal, padded to two digits for the number and eight
  // for the value. A vector set to 0 is recorded like any other.
  EXPECT_THAT(vm.events(), ElementsAre("SetVector 21 1234ABCD", "SetVector 0A 00000000"));
}

TEST(VirtualEnvironment, LooksNamesUpCaseBlind) {
  VirtualOptions options;
  options.environment = {{"COMSPEC", "C:\\COMMAND.COM"}};
  VirtualMachine vm(options);
  EXPECT_EQ(vm.invocation().GetEnvironment("comspec"), "C:\\COMMAND.COM");
  EXPECT_EQ(vm.invocation().GetEnvironment("COMSPEC"), "C:\\COMMAND.COM");
  EXPECT_EQ(vm.invocation().GetEnvironment("PATH"), std::nullopt);
  // A name must match in full; the first six letters of COMSPEC find nothing.
  EXPECT_EQ(vm.invocation().GetEnvironment("COMSPE"), std::nullopt);
}

TEST(VirtualClock, IsFixedUntilSet) {
  VirtualMachine vm;
  EXPECT_EQ(vm.clock().GetDate().year, 1992);
  EXPECT_EQ(vm.clock().GetTime().minute, 45);
  // The day and the hundredths differ from the other fields given, so a value put in the wrong
  // field would be noticed.
  vm.SetDate({2001, 2, 3});
  vm.SetTime({4, 5, 6, 7});
  EXPECT_EQ(vm.clock().GetDate().day, 3);
  EXPECT_EQ(vm.clock().GetTime().hundredths, 7);
}

TEST(VirtualProgramFile, OpensForReadingOrUpdate) {
  VirtualOptions options;
  options.command_tail = " /s x.zip";
  VirtualMachine vm(options);
  EXPECT_EQ(vm.invocation().ProgramPath(), "C:\\UTIL\\DEKLUTR.EXE");
  EXPECT_EQ(vm.invocation().CommandTail(), " /s x.zip");
  // Nothing has made C:\UTIL yet, hence a path error and not a file error. PutFile below makes the
  // directory along with the file.
  EXPECT_EQ(vm.files().OpenProgramFile(ProgramFileAccess::kReadOnly).error,
            dos_error::kPathNotFound);
  vm.PutFile("C:\\UTIL\\DEKLUTR.EXE", "MZ");

  const auto reading = vm.files().OpenProgramFile(ProgramFileAccess::kReadOnly);
  ASSERT_TRUE(reading.ok());
  const uint8_t byte = 'x';
  // The access chosen at opening stays with the handle, so the write is refused even though the
  // file itself can be updated.
  EXPECT_EQ(vm.files().WriteFile(reading.value, {&byte, 1}).error, dos_error::kAccessDenied);

  const auto updating = vm.files().OpenProgramFile(ProgramFileAccess::kUpdate);
  ASSERT_TRUE(updating.ok());
  // A newly opened file is positioned at its start. Without this seek the byte would replace the
  // "M" instead of following "MZ".
  ASSERT_TRUE(vm.files().SeekFile(updating.value, 0, SeekOrigin::kEnd).ok());
  EXPECT_EQ(vm.files().WriteFile(updating.value, {&byte, 1}).value, 1u);
  EXPECT_EQ(vm.FileContents("C:\\UTIL\\DEKLUTR.EXE"), "MZx");

  // The error set here applies to opening for update only; opening for reading still works.
  vm.SetProgramUpdateError(dos_error::kAccessDenied);
  EXPECT_EQ(vm.files().OpenProgramFile(ProgramFileAccess::kUpdate).error, dos_error::kAccessDenied);
  EXPECT_TRUE(vm.files().OpenProgramFile(ProgramFileAccess::kReadOnly).ok());
}

TEST(VirtualSetUp, RefusesPathsThatCannotBeMade) {
  VirtualMachine vm;
  // This plain file serves two cases below: as a parent that is not a directory, and as a name
  // already taken when a directory is to be made.
  vm.PutFile("C:\\FILE", "");
  EXPECT_THROW(vm.PutFile("Q:\\X", ""), std::invalid_argument);
  EXPECT_THROW(vm.PutFile("C:\\FILE\\X", ""), std::invalid_argument);
  EXPECT_THROW(vm.MakeDirectory("C:\\FILE"), std::invalid_argument);
  EXPECT_THROW(vm.SetAttributes("C:\\NONE", 0), std::invalid_argument);
  EXPECT_THROW(vm.SetDriveFault('Q', DiskFault::kNotReady), std::invalid_argument);
}

}  // namespace
}  // namespace dkl
