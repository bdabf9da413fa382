// Reading and storing the configuration record in the program file of the virtual machine.
#include "config/config_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/date_stamp.h"
#include "config/filler_generator.h"
#include "config/keyed_scramble.h"
#include "platform/virtual/virtual_machine.h"
#include "program/program.h"
#include "screen/text_console.h"
#include "support/table_cases.h"
#include "support/virtual_run.h"

namespace dkl {
namespace {

using testing::ExpectCases;
using testing::ForEachCase;
using ::testing::HasSubstr;
using testing::TestCase;

constexpr const char* kProgramPath = "C:\\UTIL\\DEKLUTR.EXE";
// Counting from 0, the tests rely on this layout of the 184 bytes: signature at 0 to 5, key at 6
// to 11, stamp at 12 to 17, zeros at 18 to 23, directory length at 142, its characters from 143 up
// to 181, and zeros at 182 and 183. What the length and directory leave free between 24 and 181 is
// filler. The scramble covers 12 to 156 only.
constexpr std::size_t kRecord = kConfigRecordSize;

// Stands in for the executable: bytes that never spell the signature.
std::string ProgramImage(std::size_t size) {
  std::string image;
  // Neighbouring bytes differ by 7 modulo 251, so a key copied from a slightly wrong place would
  // not match. At offset 822, where the key of a 1000-byte image starts, the value is 5757 % 251 =
  // 235, followed by 242, 249, 5, 12 and 19.
  for (std::size_t i = 0; i < size; ++i) image += static_cast<char>((i * 7 + 3) % 251);
  return image;
}

uint8_t At(const std::string& file, std::size_t offset) {
  // The cast keeps bytes from 128 up positive where char is signed, so they compare equal to the
  // generator's uint8_t values.
  return static_cast<uint8_t>(file.at(offset));
}

// The last record of a file: record byte n at index n - 1.
std::string LastRecord(const std::string& file) {
  // The file must hold at least one record's worth of bytes; with fewer, the subtraction wraps and
  // substr throws std::out_of_range.
  return file.substr(file.size() - kRecord);
}

std::string SignatureText() {
  return std::string(RecordSignature.begin(), RecordSignature.end());
}

class ConfigRecordTest : public ::testing::Test {
 protected:
  ConfigRecordTest() {
    vm.MakeDirectory("C:\\UTIL");
    // The start directory is the root while the program file lies in C:\UTIL, so code that looked
    // for the file in the start directory would miss it.
    StartConsole(p);
    p.run.StartDirectory = "C:\\";
  }

  void PutProgram(const std::string& contents) { vm.PutFile(kProgramPath, contents); }
  std::string ProgramFile() const { return vm.FileContents(kProgramPath).value(); }

  void Store(std::string_view directory) {
    p.run.ConfigDirectory = directory;
    WriteConfigRecord(p);
  }

  // What a fresh start of the program would read.
  std::string ReadBack() {
    // A second Program on the same machine shares the files but not p's run state, so the
    // directory can only come from the stored record.
    dkl::Program fresh(vm);
    ReadConfigRecord(fresh);
    return fresh.run.ConfigDirectory.str();
  }

  // The machine must be declared before p, which is constructed from it and has to be destroyed
  // first.
  VirtualMachine vm;
  dkl::Program p{vm};
};

TEST_F(ConfigRecordTest, FileWithoutRecordReadsEmptyAndStaysUnchanged) {
  const std::string image = ProgramImage(1000);
  PutProgram(image);
  // The old value shows that reading a file without a record clears the directory instead of
  // leaving it alone.
  p.run.ConfigDirectory = "C:\\OLD\\";
  ReadConfigRecord(p);
  EXPECT_TRUE(p.run.ConfigDirectory.empty());
  EXPECT_EQ(ProgramFile(), image);
  EXPECT_EQ(vm.open_files(), 0u);
}

TEST_F(ConfigRecordTest, FirstStoreAppendsARecordKeyedByTheExecutablesTail) {
  const std::string image = ProgramImage(1000);
  PutProgram(image);
  Store("C:\\TOOLS\\");

  const std::string file = ProgramFile();
  ASSERT_EQ(file.size(), image.size() + kRecord);
  EXPECT_EQ(file.substr(0, image.size()), image);
  const std::string record = LastRecord(file);
  EXPECT_EQ(record.substr(0, 6), SignatureText());
  // The key is taken from offset 6 of the file's last 184 bytes before the store, hence 184 - 6 =
  // 178 bytes before the old end.
  EXPECT_EQ(record.substr(6, 6), image.substr(image.size() - 178, 6));
  EXPECT_EQ(record.substr(182, 2), std::string(2, '\0'));
  EXPECT_EQ(vm.open_files(), 0u);
  EXPECT_EQ(ReadBack(), "C:\\TOOLS\\");
}

TEST_F(ConfigRecordTest, LaterStoresOverwriteInPlaceAndKeepTheKey) {
  PutProgram(ProgramImage(1000));
  Store("C:\\FIRST\\");
  const std::string first = ProgramFile();

  // The clock has to move between the stores, or both records could carry the same stamp and the
  // comparison of bytes 12 to 17 would fail.
  vm.SetTime({9, 10, 11, 12});
  Store("D:\\SECOND\\");
  const std::string second = ProgramFile();
  ASSERT_EQ(second.size(), first.size());
  // The image, the 6 signature bytes and the 6 key bytes stay the same; the key is not taken anew
  // from the tail, which is now the record itself.
  EXPECT_EQ(second.substr(0, 1000 + 12), first.substr(0, 1000 + 12));
  // A new stamp and new filler: the scrambled span changes beyond the directory too.
  EXPECT_NE(LastRecord(second).substr(12, 6), LastRecord(first).substr(12, 6));
  EXPECT_EQ(ReadBack(), "D:\\SECOND\\");

  Store("");
  EXPECT_EQ(ProgramFile().size(), first.size());
  EXPECT_EQ(ReadBack(), "");
}

TEST_F(ConfigRecordTest, DirectoriesOfEveryLengthReadBackWhole) {
  const std::string thirty_nine = "C:\\A-DIRECTORY-NAME\\THAT-FILLS-THE-FIEL";
  ASSERT_EQ(thirty_nine.size(), 39u);
  // Lengths 13, 14 and 15 straddle the end of the scramble: 14 characters end at index 156, the
  // last scrambled byte, and the fifteenth is the first plain one. Lengths 38 and 39 test the end
  // of the field.
  const std::vector<std::string> directories = {
      "\\",
      "C:\\",
      "C:\\UTIL\\ZIPS\\",
      "C:\\UTIL\\ZIPS\\X",
      "C:\\UTIL\\ZIPS\\XY",
      thirty_nine.substr(0, 38),
      thirty_nine,
      std::string("C:\\\x82T\xC9\\\0\xFF\\", 10),  // code page 437 and odd bytes stay as they are
  };
  // The image is put once, so every store after the first must find the record and overwrite it;
  // the final size allows for just one record.
  PutProgram(ProgramImage(600));
  for (const std::string& directory : directories) {
    Store(directory);
    EXPECT_EQ(ReadBack(), directory);
    // Characters 15 to 39 stand in plain at record bytes 158 to 182.
    const std::string record = LastRecord(ProgramFile());
    if (directory.size() > 14) {
      EXPECT_EQ(record.substr(157, directory.size() - 14), directory.substr(14)) << directory;
    }
  }
  EXPECT_EQ(ProgramFile().size(), 600 + kRecord);
}

TEST_F(ConfigRecordTest, ZeroKeyLeavesThePayloadPlainInTheFile) {
  std::string image = ProgramImage(500);
  // These six bytes are where the first store picks up its key, so zeros here become the record's
  // key.
  image.replace(image.size() - 178, 6, std::string(6, '\0'));
  PutProgram(image);
  Store("C:\\DATA\\");

  const std::string record = LastRecord(ProgramFile());
  const DateTimeStamp stamp = {0x01, 0x80, 0xCF, 0x6D, 0xAF, 0x37};  // 15 June 1992, 13:45:30.55
  EXPECT_EQ(record.substr(12, 6), std::string(stamp.begin(), stamp.end()));
  EXPECT_EQ(record.substr(18, 6), std::string(6, '\0'));
  EXPECT_EQ(At(record, 142), 8);
  EXPECT_EQ(record.substr(143, 8), "C:\\DATA\\");
  EXPECT_EQ(record.substr(182, 2), std::string(2, '\0'));

  // Filler is drawn from byte 25 to byte 182 in order, from a generator seeded at the store.
  dkl::Program reference(vm);
  // The reference program shares the machine's clock, so seeding it here repeats the sequence the
  // store used, provided the clock has not moved since.
  SeedFromClock(reference);
  for (std::size_t offset = 24; offset < 182; ++offset) {
    const uint8_t filler = DrawRandomByte(reference);
    // The skip comes after the draw because the store also spends a random byte on these nine
    // positions. Skipping first would shift every later expected value.
    if (offset >= 142 && offset < 151) continue;  // the length and the directory
    EXPECT_EQ(At(record, offset), filler) << "record byte " << offset + 1;
  }
}

// Builds a record by hand: signature, key, and a payload scrambled with that key.
std::string HandMadeRecord(uint8_t length, const std::string& characters) {
  const ScrambleKey key = {0x11, 0x9A, 0x03, 0xF0, 0x42, 0x77};
  std::string record(kRecord, '\0');
  record.replace(0, 6, SignatureText());
  record.replace(6, 6, std::string(key.begin(), key.end()));
  record[142] = static_cast<char>(length);
  record.replace(143, characters.size(), characters);
  // 145 bytes from offset 12 cover the stamp area, the length and the first 14 characters. The
  // other 25 characters stay plain, as in a stored record.
  const Text<> scrambled = KeyedScramble(Text<>(record.substr(12, 145)), key);
  record.replace(12, 145, scrambled.str());
  return record;
}

TEST_F(ConfigRecordTest, StoredLengthByteDecidesWhatIsRead) {
  const std::string characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$";  // bytes 144 to 182
  ASSERT_EQ(characters.size(), 39u);
  // The stored length byte and the directory read back.
  const std::vector<TestCase<int, std::string>> cases = {
      {0, ""},          {5, "ABCDE"},     {14, characters.substr(0, 14)},
      {39, characters}, {40, characters}, {255, characters},
  };
  ExpectCases(cases, [&](int length) {
    PutProgram(ProgramImage(300) + HandMadeRecord(static_cast<uint8_t>(length), characters));
    return ReadBack();
  });
}

TEST_F(ConfigRecordTest, DataAppendedBehindARecordHidesIt) {
  PutProgram(ProgramImage(700));
  Store("C:\\TOOLS\\");
  // The 233 added bytes are more than a record's 184, so the last 184 bytes of the file hold
  // nothing of the old record and its signature is not found.
  const std::string appended = ProgramFile() + ProgramImage(250).substr(17);
  PutProgram(appended);
  EXPECT_EQ(ReadBack(), "");

  Store("C:\\NEW\\");
  const std::string file = ProgramFile();
  ASSERT_EQ(file.size(), appended.size() + kRecord);
  EXPECT_EQ(file.substr(0, appended.size()), appended);
  // The new key comes from the appended data, at offset 1117 - 178 = 939, and not from the hidden
  // record.
  EXPECT_EQ(LastRecord(file).substr(6, 6), appended.substr(appended.size() - 178, 6));
  EXPECT_EQ(ReadBack(), "C:\\NEW\\");
}

TEST_F(ConfigRecordTest, ShortReadSaysSoAndStillAppends) {
  // 100 bytes are fewer than the 184 read from the end of the file, so looking for an existing
  // record falls short.
  const std::string image = ProgramImage(100);
  PutProgram(image);
  Store("C:\\TINY\\");
  EXPECT_EQ(testing::RowText(vm, 1), "Errors reading in current data");
  const std::string file = ProgramFile();
  ASSERT_EQ(file.size(), image.size() + kRecord);
  EXPECT_EQ(file.substr(0, image.size()), image);
  EXPECT_EQ(ReadBack(), "C:\\TINY\\");
}

TEST_F(ConfigRecordTest, ShortWriteSaysSoAndGoesOn) {
  const std::string image = ProgramImage(1000);
  PutProgram(image);
  // The limit is set once the image is in place, so the store gets 100 of the 184 bytes it needs.
  vm.SetFreeSpace('C', 100);
  Store("C:\\FULL\\");
  EXPECT_EQ(testing::RowText(vm, 1), "Error writing data.");
  const std::string file = ProgramFile();
  EXPECT_EQ(file.size(), image.size() + 100);  // what reached the file stays there
  EXPECT_EQ(file.substr(0, image.size()), image);
  EXPECT_EQ(vm.open_files(), 0u);
}

TEST_F(ConfigRecordTest, FileThatCannotBeOpenedForStoringEndsWith200AndStaysUnchanged) {
  PutProgram(ProgramImage(1000));
  Store("C:\\KEPT\\");
  const std::string before = ProgramFile();
  // The error is set after the first store, which needs to update the file; only the second store
  // meets it.
  vm.SetProgramUpdateError(dos_error::kAccessDenied);

  p.run.ConfigDirectory = "C:\\LOST\\";
  try {
    WriteConfigRecord(p);
    FAIL() << "the store went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, 200);
  }
  EXPECT_THAT(testing::ScreenLines(vm), ::testing::Contains(kCannotStoreMessage));
  EXPECT_EQ(ProgramFile(), before);
  EXPECT_EQ(vm.open_files(), 0u);
  // Reading needs no write access.
  EXPECT_EQ(ReadBack(), "C:\\KEPT\\");
}

TEST_F(ConfigRecordTest, ReadOnlyProgramFileStillReads) {
  PutProgram(ProgramImage(1000));
  Store("C:\\TOOLS\\");
  vm.SetAttributes(kProgramPath, attribute::kReadOnly | attribute::kArchive);
  EXPECT_EQ(ReadBack(), "C:\\TOOLS\\");
}

TEST_F(ConfigRecordTest, FailuresOfTheProgramFileAreRuntimeErrorsOfTheOperation) {
  struct Case {
    std::string name;
    // Lambdas without captures convert to plain function pointers, so the cases can hold them
    // beside ReadConfigRecord itself.
    void (*arrange)(VirtualMachine&);
    void (*run)(dkl::Program&);
    uint16_t number;
    std::string where;
  };
  const std::vector<Case> cases = {
      {"missing file read", [](VirtualMachine&) {}, ReadConfigRecord, dos_error::kFileNotFound,
       "ReadConfigRecord"},
      {"drive not ready on read",
       [](VirtualMachine& vm) {
         vm.PutFile(kProgramPath, ProgramImage(400));
         vm.SetDriveFault('C', DiskFault::kNotReady);
       },
       ReadConfigRecord, dos_error::kDriveNotReady, "ReadConfigRecord"},
  };
  ForEachCase(cases, [](const Case& c) {
    // Each case gets its own machine instead of the fixture's, so a drive fault cannot carry over
    // into another case.
    VirtualMachine machine;
    machine.MakeDirectory("C:\\UTIL");
    c.arrange(machine);
    dkl::Program program(machine);
    try {
      c.run(program);
      ADD_FAILURE() << "no runtime error";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number, c.number);
      EXPECT_EQ(error.where, c.where);
    }
    // The file must also be closed when the error leaves by exception.
    EXPECT_EQ(machine.open_files(), 0u);
  });
}

}  // namespace
}  // namespace dkl
